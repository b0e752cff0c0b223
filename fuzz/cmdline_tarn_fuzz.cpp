// TARN's command line from any arguments. The results must stay in range
// (COM1 or COM2, 9600 or 19200 bit/s, a file name that fits its 79
// characters), the file name must be the tail's first word, and "/DEV=",
// "/TRACE=" and "/SIM" arguments must never act as options or as the file
// name.
#include <cstdint>
#include <string>

#include "flashprog/command_tail.h"
#include "fuzz/arg_split.h"
#include "fuzz/fuzz_support.h"

namespace {

using flashprog::TailSettings;

bool is_ours(const std::string& a) {
  const std::string up = fuzzsupport::ascii_upper(a);
  return up.rfind("/DEV=", 0) == 0 || up.rfind("/TRACE=", 0) == 0 || up == "/SIM";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args =
      fuzzsupport::split_args(std::string_view(reinterpret_cast<const char*>(data), size));
  const flashprog::ProgramArgs pa = flashprog::split_program_args(args);

  // The tail is the other arguments joined by single blanks.
  std::string tail;
  std::optional<std::string> device, trace;
  bool simulate = false;
  for (const std::string& a : args) {
    const std::string up = fuzzsupport::ascii_upper(a);
    if (up.rfind("/DEV=", 0) == 0) {
      device = a.substr(5);
    } else if (up.rfind("/TRACE=", 0) == 0) {
      trace = a.substr(7);
    } else if (up == "/SIM") {
      simulate = true;
    } else {
      if (!tail.empty()) tail += ' ';
      tail += a;
    }
  }
  FUZZ_CHECK(pa.tail == tail, "tail \"%s\", the arguments give \"%s\"", pa.tail.c_str(), tail.c_str());
  FUZZ_CHECK(pa.device == device, "device path wrong");
  FUZZ_CHECK(pa.trace == trace, "trace path wrong");
  FUZZ_CHECK(pa.simulate == simulate, "/SIM seen wrongly");

  TailSettings s;
  flashprog::commandline(pa.tail, s);
  FUZZ_CHECK(s.PORT == flashprog::PORT1 || s.PORT == flashprog::PORT2, "port %u", static_cast<unsigned>(s.PORT));
  FUZZ_CHECK(s.baudrate == 9600 || s.baudrate == 19200, "speed %u", s.baudrate);
  const std::string cut = pa.tail.substr(0, flashprog::kInputbufChars);
  FUZZ_CHECK(s.inputbuf == fuzzsupport::ascii_upper(cut), "inputbuf is not the tail upper-cased");
  FUZZ_CHECK(s.filename.size() <= flashprog::kFilenameChars, "file name of %zu characters", s.filename.size());

  const size_t first = cut.find_first_not_of(' ');
  if (first == std::string::npos || cut[first] == '/') {
    FUZZ_CHECK(s.filename == " ", "file name \"%s\" taken from an option", s.filename.c_str());
  } else if (s.filename != " ") {
    const size_t end = cut.find(' ', first);
    const std::string word = cut.substr(first, end == std::string::npos ? std::string::npos : end - first);
    const std::string want = word.find('.') == std::string::npos ? word + ".HEX" : word;
    FUZZ_CHECK(s.filename == want, "file name \"%s\", the first word gives \"%s\"", s.filename.c_str(),
               want.c_str());
  }

  // Other text in our own arguments changes nothing of the tail.
  for (const char* hostile : fuzzsupport::kHostilePaths) {
    std::vector<std::string> other = args;
    bool any = false;
    for (std::string& a : other) {
      if (!is_ours(a) || fuzzsupport::ascii_upper(a) == "/SIM") continue;
      a = a.substr(0, fuzzsupport::ascii_upper(a).rfind("/DEV=", 0) == 0 ? 5 : 7) + hostile;
      any = true;
    }
    if (!any) break;
    const flashprog::ProgramArgs po = flashprog::split_program_args(other);
    FUZZ_CHECK(po.tail == pa.tail, "the text after /DEV= or /TRACE= reached the tail (with \"%s\")", hostile);
    FUZZ_CHECK(po.simulate == pa.simulate, "the text after /DEV= or /TRACE= set /SIM (with \"%s\")", hostile);
  }
  return 0;
}
