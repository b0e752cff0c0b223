// read_config on a file of any bytes. Beside it the file is read plainly by
// the rules of the configuration file; the values and the title must agree,
// every value not set by a well-formed ".P" line must be 0, the title must
// stay within its 80 characters and the line buffer within its 79. A file
// with no line that names a parameter by its number is refused and changes
// nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "configurator/config_file.h"
#include "fuzz/dos_lines_model.h"
#include "fuzz/fuzz_support.h"

namespace {

using configurator::kParamCount;

struct ConfigModel {
  int16_t values[kParamCount] = {};
  std::string title;
  int parameter_lines = 0;  // ".P" and a number of 0..207 in digits

  void line(const std::string& kept) {
    const std::string text = fuzzsupport::c_text(kept);
    if (size_t tit = text.find(".TIT"); tit != std::string::npos) {
      if (size_t blank = text.find(' ', tit); blank != std::string::npos) title = text.substr(blank + 1);
      return;
    }
    if (size_t p = text.find(".P"); p != std::string::npos) {
      const char* s = text.c_str() + p + 2;
      char* after = nullptr;
      const long n = std::strtol(s, &after, 0);
      if (n < 0 || n >= kParamCount) return;
      if (after != s) ++parameter_lines;
      values[n] = static_cast<int16_t>(static_cast<uint16_t>(std::strtol(after, nullptr, 0)));
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzzsupport::scratch().put("4700.CFG", file);

  platform::Console console;
  configurator::ParamTable params;
  params.start_up();
  for (int p = 0; p < kParamCount; ++p) params.param_value[p] = static_cast<int16_t>(0x5A00 + p);
  const configurator::ParamTable before = params;
  configurator::Messages messages;
  configurator::TextBuffer file_name = "";
  configurator::TextBuffer inp_line = "";
  FUZZ_CHECK(path.size() < sizeof file_name, "scratch path too long: %s", path.c_str());
  std::memcpy(file_name, path.c_str(), path.size() + 1);
  // Reading has no title prompt to ask: only a write is given one.
  configurator::ConfigFile config(console, params, messages, file_name, inp_line);
  const char kOldTitle[] = "title before the file";
  std::memcpy(config.file_tit, kOldTitle, sizeof kOldTitle);

  ConfigModel model;
  model.title = kOldTitle;
  for (const std::string& l : fuzzsupport::kept_lines(file)) model.line(l);

  const int r = config.read_config();
  if (model.parameter_lines == 0) {
    FUZZ_CHECK(r == 0, "a file that names no parameter was read");
    FUZZ_CHECK(std::strcmp(config.file_tit, kOldTitle) == 0, "a refused file changed the title");
    FUZZ_CHECK(std::memcmp(params.param_value, before.param_value, sizeof params.param_value) == 0,
               "a refused file changed a value");
    return 0;
  }
  FUZZ_CHECK(r == 1, "a regular file was not read (%d)", r);

  FUZZ_CHECK(std::memchr(config.file_tit, '\0', 81) != nullptr, "title longer than 80 characters");
  FUZZ_CHECK(model.title == config.file_tit, "title \"%s\", the file gives \"%s\"", config.file_tit,
             model.title.c_str());
  FUZZ_CHECK(std::memchr(inp_line, '\0', 80) != nullptr, "line buffer holds more than 79 characters");
  for (int p = 0; p < kParamCount; ++p)
    FUZZ_CHECK(params.param_value[p] == model.values[p], "parameter %d is %d, the file gives %d", p,
               params.param_value[p], model.values[p]);
  FUZZ_CHECK(std::memcmp(params.param_name, before.param_name, sizeof params.param_name) == 0,
             "a parameter name changed");
  FUZZ_CHECK(std::memcmp(params.param_oldvalue, before.param_oldvalue, sizeof params.param_oldvalue) == 0,
             "param_oldvalue changed");
  FUZZ_CHECK(std::memcmp(file_name, path.c_str(), path.size() + 1) == 0, "file_name changed");
  return 0;
}
