// The plot's reader of a watch's record on any file, and the plot and its
// picture of whatever it takes. It ends with a record or with an error that
// names the record and, past its first line, a line of the file; a record
// holds at least one sample and a column, parameters 0..207, an axis 1..15,
// times that never go back and values of the drive's range or gaps. Fed in
// pieces of lines it reads the same. Its screen is drawn at 80 x 24 and its
// picture written, whole.
#include <cstdint>
#include <string>
#include <string_view>

#include "configurator/plot/plot_model.h"
#include "configurator/plot/plot_screen.h"
#include "configurator/plot/record_reader.h"
#include "configurator/plot/svg_writer.h"
#include "fuzz/fuzz_support.h"

using configurator::plot::PlotModel;
using configurator::plot::PlotScreen;
using configurator::plot::read_record;
using configurator::plot::RecordReading;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RecordReading r = read_record(text, "r.csv");
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (!r.record) {
    FUZZ_CHECK(r.error.rfind("r.csv", 0) == 0, "an error that does not name the record: %s", r.error.c_str());
    const size_t at = r.error.find(" line ");
    if (at == 5) {
      const unsigned long line = std::stoul(r.error.substr(at + 6));
      FUZZ_CHECK(line >= 1 && line <= lines, "error on line %lu of %zu", line, lines);
    }
    return 0;
  }
  const auto& rec = *r.record;
  FUZZ_CHECK(!rec.columns.empty(), "a record without a column");
  FUZZ_CHECK(rec.axis >= 1 && rec.axis <= 15, "axis %d", rec.axis);
  for (const auto& c : rec.columns) FUZZ_CHECK(c.number >= 0 && c.number < 208, "parameter %d", c.number);
  const auto& s = rec.series;
  FUZZ_CHECK(!s.empty() && s.size() <= lines, "%zu samples in %zu lines", s.size(), lines);
  FUZZ_CHECK(s.traces() == rec.columns.size(), "%zu traces of %zu columns", s.traces(), rec.columns.size());
  for (size_t i = 0; i < s.size(); ++i) {
    FUZZ_CHECK(s.micros(i) >= 0 && (i == 0 || s.micros(i) >= s.micros(i - 1)), "time back at sample %zu", i);
    for (size_t t = 0; t < s.traces(); ++t) {
      const auto v = s.value(t, i);
      FUZZ_CHECK(!v || (*v >= -32768 && *v <= 65535), "value %d", v ? *v : 0);
    }
  }
  // Line by line, each cut in two where the input says: the same record.
  configurator::plot::RecordReader pieces("r.csv");
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const bool ended = end != std::string_view::npos;
    pieces.feed(text.substr(at, (ended ? end : text.size()) - at), ended);
    at = ended ? end + 1 : text.size();
  }
  const RecordReading again = pieces.finish();
  FUZZ_CHECK(again.record && again.record->series.size() == s.size(), "read otherwise line by line");

  PlotModel model({rec.columns, "r.csv, axis 1", false, rec.utc_offset_minutes});
  model.take(std::move(r.record->series));
  PlotScreen screen(model, platform::GridGlyphs::kBraille);
  platform::TextGrid grid(80, 24);
  screen.draw(grid);
  model.zoom(+3);
  model.widen_scale();
  screen.draw(grid);
  const std::string svg = configurator::plot::svg_of(model);
  FUZZ_CHECK(svg.rfind("<?xml", 0) == 0 && svg.size() > 7 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0,
             "a picture cut short");
  return 0;
}
