// The progress line of a job: its text, redrawn in place on a terminal, a
// line at each tenth in a log, nothing when quiet.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flashprog/jobs/progress.h"

namespace {

using flashprog::jobs::Progress;

// Checks the progress display in two layers: the static line(), which makes the text from counts,
// bytes and elapsed ticks, and a Progress object, which decides when that text is written. The
// object tests call begin(), update() and end() in that order, with a clock moved by hand and a
// writer that collects the output in a string, so timing is exact.
struct LineCase {
  int done, total;
  uint64_t bytes, total_bytes;
  int32_t ticks;
  std::string expected;
};

TEST(ProgressLine, SaysBlocksBytesShareRateAndTimeLeft) {
  for (const LineCase& c : {
           LineCase{0, 10, 0, 1280, 0, "programming: 0/10 blocks, 0/1280 bytes, 0%, -- B/s, --:-- left"},
           // 182 ticks are 9.9965 s.
           LineCase{5, 10, 640, 1280, 182, "programming: 5/10 blocks, 640/1280 bytes, 50%, 64 B/s, 0:10 left"},
           LineCase{1, 600, 128, 76800, 2, "programming: 1/600 blocks, 128/76800 bytes, 0%, 1165 B/s, 1:06 left"},
           LineCase{600, 600, 76800, 76800, 1500, "programming: 600/600 blocks, 76800/76800 bytes, 100%, 932 B/s, 0:00 left"},
       }) {
    // In the third row 2 ticks are about 0.11 s, so 128 bytes give 1165 B/s and the other 76672
    // bytes need 65.8 s, shown as 1:06. With no ticks elapsed there is no rate, hence the dashes.
    EXPECT_EQ(Progress::line("programming", c.done, c.total, c.bytes, c.total_bytes, c.ticks), c.expected);
  }
}

struct Written {
  std::string text;
  Progress::Writer writer() {
    // The lambda holds a pointer to this Written, which must stay in place and outlive the
    // Progress that writes through it.
    return [this](std::string_view s) { text += s; };
  }
};

TEST(Progress, LogGetsALineAtEachTenthOnly) {
  platform::ManualTickClock clock;
  Written w;
  Progress p(Progress::Mode::kLog, w.writer(), clock);
  // 37 does not divide by ten, so the tenths fall between blocks: block 3 is at 8%, block 4 at
  // 10.8% and gives the first line, shown as 10%.
  p.begin("verifying", 37, 37 * 128);
  for (int i = 1; i <= 37; ++i) {
    clock.advance(1);
    p.update(i, static_cast<uint64_t>(i) * 128);
  }
  p.end();
  std::vector<std::string> lines;
  // Only text closed by a newline counts as a line.
  for (size_t at = 0, nl; (nl = w.text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(w.text.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 10u) << w.text;
  // rfind with position 0 is a prefix test; the rate and time left that follow are not compared.
  EXPECT_EQ(lines.front().rfind("verifying: 4/37 blocks, 512/4736 bytes, 10%", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back().rfind("verifying: 37/37 blocks, 4736/4736 bytes, 100%", 0), 0u) << lines.back();
  EXPECT_EQ(w.text.find('\r'), std::string::npos);
}

TEST(Progress, TerminalLineIsRedrawnInPlaceAndEndedOnce) {
  platform::ManualTickClock clock;
  Written w;
  Progress p(Progress::Mode::kTerminal, w.writer(), clock);
  p.begin("reading", 1000, 128000);
  EXPECT_EQ(w.text, "\r" + Progress::line("reading", 0, 1000, 0, 128000, 0));
  w.text.clear();
  clock.advance(1);
  p.update(781, 100000);
  const std::string fast = Progress::line("reading", 781, 1000, 100000, 128000, 1);
  ASSERT_EQ(w.text, "\r" + fast);
  w.text.clear();
  // A slower rate makes a shorter line: blanks cover the rest of the longer one.
  clock.advance(99999);
  p.update(782, 100128);
  const std::string slow = Progress::line("reading", 782, 1000, 100128, 128000, 100000);
  // The rate falls from seven digits to two, which outweighs the longer time left. The assertion
  // also keeps the unsigned subtraction below from wrapping.
  ASSERT_LT(slow.size(), fast.size());
  EXPECT_EQ(w.text, "\r" + slow + std::string(fast.size() - slow.size(), ' '));
  w.text.clear();
  p.update(1000, 128000);
  p.end();
  // The second end() must not add another newline.
  p.end();
  EXPECT_EQ(std::count(w.text.begin(), w.text.end(), '\n'), 1) << w.text;
  EXPECT_EQ(w.text.back(), '\n');
}

// On one of several lines the text goes to the line's row, which draws it:
// each update whole, with no carriage return or line end of its own.
TEST(Progress, RowGetsEachUpdatesTextAlone) {
  platform::ManualTickClock clock;
  std::vector<std::string> texts;
  Progress p(Progress::Mode::kRow, [&](std::string_view s) { texts.emplace_back(s); }, clock);
  p.begin("programming", 2, 256);
  clock.advance(5);
  p.update(1, 128);
  p.end();
  EXPECT_EQ(texts, (std::vector<std::string>{Progress::line("programming", 0, 2, 0, 256, 0),
                                             Progress::line("programming", 1, 2, 128, 256, 5)}));
}

TEST(Progress, QuietWritesNothing) {
  platform::ManualTickClock clock;
  Written w;
  Progress p(Progress::Mode::kQuiet, w.writer(), clock);
  p.begin("programming", 1, 128);
  // This reaches 100%, which would give a line in log mode.
  p.update(1, 128);
  p.end();
  EXPECT_EQ(w.text, "");
}

}  // namespace
