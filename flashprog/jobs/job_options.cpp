#include "flashprog/jobs/job_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "cli/job_exit_status.h"
#include "cli/line_list.h"
#include "cli/long_options.h"
#include "flashprog/jobs/firmware_image.h"
#include "platform/native.h"
#include "platform/serial_port.h"

namespace flashprog::jobs {

namespace {

// A whole number as C writes it: decimal, 0x hexadecimal or 0 octal.
std::optional<uint64_t> to_number(const std::string& s) {
  // strtoull would skip leading spaces and accept a sign, turning "-1" into a huge value, so the
  // first character has to be a digit.
  if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  // Overflow (errno) and leftover text (*end) both refuse the whole word: "12k" stops at the k,
  // and "08" stops at the 8 because its leading 0 chose octal. "0x10" gives 16.
  if (errno || *end) return std::nullopt;
  return v;
}

// Reads FROM:TO as a half-open range: "0x100:0x200" gives 256 and 512, which is 256 bytes. A
// missing colon, an empty end, a second colon or a FROM not below TO gives nullopt.
std::optional<std::pair<uint32_t, uint32_t>> to_range(const std::string& s) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto from = to_number(s.substr(0, colon)), to = to_number(s.substr(colon + 1));
  // TO may equal kFlashBytes, being one past the last byte read; otherwise no range could reach
  // the end of the flash. The test comes before the casts, which would cut off high bits.
  if (!from || !to || *from >= *to || *to > kFlashBytes) return std::nullopt;
  return std::pair{static_cast<uint32_t>(*from), static_cast<uint32_t>(*to)};
}

// The ports TARN names: COM1 and COM2 as on the PC; on Windows any COMn, as /COMn opens it.
constexpr int kHighestPort = std::max(2, platform::kHighestComNumber);

// A line's own speed and axis from a --lines file, checked as --baud and --axis are.
std::optional<std::string> take_line_settings(const cli::LineEntry& e, JobLine& line) {
  if (e.speed) {
    const auto n = to_number(*e.speed);
    if (!n || (*n != 9600 && *n != 19200)) return e.where + ": bad speed '" + *e.speed + "': 9600 or 19200";
    line.baud = static_cast<uint32_t>(*n);
  }
  if (e.axes) {
    const auto n = to_number(*e.axes);
    if (!n || *n > 15) {
      if (*e.axes == "all" || e.axes->find_first_of(",-") != std::string::npos)
        return e.where + ": axes '" + *e.axes + "': TARN works on one axis a line, a number from 0 to 15";
      return e.where + ": bad axis '" + *e.axes + "': a number from 0 to 15";
    }
    line.axis = static_cast<int>(*n);
  }
  return std::nullopt;
}

}  // namespace

std::string port_device(int port) { return platform::com_port_device(port); }

// Compares the tail of the name without regard to case, so "FW.HEX" matches ".hex". The length
// test has to come first: with a longer ext, name.end() minus its size would point before the
// start of the name.
bool has_extension(const std::string& name, const std::string& ext) {
  if (name.size() < ext.size()) return false;
  return std::equal(ext.begin(), ext.end(), name.end() - static_cast<std::ptrdiff_t>(ext.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

ParsedJob parse_job_options(const std::vector<std::string>& args) {
  ParsedJob result;
  JobOptions o;
  std::vector<JobKind> jobs;
  // The lines of --device and --port, in their order, or of --lines.
  std::vector<cli::LineEntry> entries;
  bool by_device = false, by_port = false;
  std::optional<std::string> lines_file;
  // With --program, --verify asks for the read-back; alone it names the file.
  const bool programming = std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return a == "--program" || a.rfind("--program=", 0) == 0;
  });
  bool verify_flag = false;

  const cli::LongValues with_value = {
      {"--program", [&](const std::string& v) { jobs.push_back(JobKind::kProgram); o.file = v; return !v.empty(); }},
      {"--read", [&](const std::string& v) {
         auto r = to_range(v);
         if (r) std::tie(o.read_from, o.read_to) = *r;
         jobs.push_back(JobKind::kRead);
         return r.has_value();
       }},
      {"-o", [&](const std::string& v) { o.output = v; return !v.empty(); }},
      {"--output", [&](const std::string& v) { o.output = v; return !v.empty(); }},
      {"--address", [&](const std::string& v) {
         auto n = to_number(v);
         if (n && *n < kFlashBytes) o.address = static_cast<uint32_t>(*n);
         return n && *n < kFlashBytes;
       }},
      {"--device", [&](const std::string& v) {
         entries.push_back({v, std::nullopt, std::nullopt, "--device"});
         by_device = true;
         return !v.empty();
       }},
      {"--port", [&](const std::string& v) {
         // One number as C writes it, or a list of them (1,2 or 1-4).
         std::optional<std::vector<int>> ports;
         if (auto n = to_number(v))
           ports = *n >= 1 && *n <= kHighestPort ? std::optional(std::vector<int>{static_cast<int>(*n)}) : std::nullopt;
         else
           ports = cli::parse_port_list(v, kHighestPort);
         if (!ports) return false;
         for (int port : *ports) entries.push_back({port_device(port), std::nullopt, std::nullopt, "--port"});
         by_port = true;
         return true;
       }},
      {"--lines", [&](const std::string& v) {
         lines_file = v;
         return !v.empty();
       }},
      {"--baud", [&](const std::string& v) {
         auto n = to_number(v);
         if (n && (*n == 9600 || *n == 19200)) o.baud = static_cast<uint32_t>(*n);
         return n && (*n == 9600 || *n == 19200);
       }},
      {"--axis", [&](const std::string& v) {
         auto n = to_number(v);
         if (n && *n <= 15) o.axis = static_cast<int>(*n);
         return n && *n <= 15;
       }},
  };
  const cli::LongFlags flags = {
      {"--boot", [&] { return o.boot = true; }},
      {"--quiet", [&] { return o.quiet = true; }},
      {"--json", [&] { return o.json = true; }},
      {"--monitor-version", [&] { jobs.push_back(JobKind::kMonitorVersion); return true; }},
      {"--stop-on-error", [&] { return o.stop_on_error = true; }},
  };
  auto fail = [&](std::string why) {
    result.error = std::move(why);
    return result;
  };

  using cli::OwnArgument;
  auto own = [&](const cli::LongArgument& a, size_t& i) {
    // Help and the version answer at once, whatever follows: "TARN -h FILE" too.
    if (a.name == "--help" || a.name == "-h" || a.name == "--version") {
      if (a.value) return OwnArgument::refused("option " + a.name + " takes no value");
      jobs.push_back(a.name == "--version" ? JobKind::kVersion : JobKind::kHelp);
      return OwnArgument::last();
    }
    if (a.name == "--verify" && programming) {
      if (a.value) return OwnArgument::refused("--verify takes no file with --program: it checks the file programmed");
      verify_flag = true;
      return OwnArgument::handled();
    }
    if (a.name == "--verify") {
      std::string value;
      if (a.value) {
        value = *a.value;
      } else {
        if (i + 1 >= args.size() || cli::starts_option(args[i + 1]))
          return OwnArgument::refused("--verify needs a file");
        value = args[++i];
      }
      if (value.empty()) return OwnArgument::refused("--verify needs a file");
      jobs.push_back(JobKind::kVerify);
      o.file = value;
      return OwnArgument::handled();
    }
    // Every option's name starts with "-": other words are no options.
    if (a.name.rfind("-", 0) != 0) return OwnArgument::refused("unexpected argument '" + a.text + "'");
    return OwnArgument::not_mine();
  };
  if (auto scan_error = cli::scan_long_options(args, flags, with_value, own)) return fail(*scan_error);

  // --help and --version win over a job named before them.
  for (JobKind k : {JobKind::kHelp, JobKind::kVersion})
    if (std::count(jobs.begin(), jobs.end(), k)) {
      o.kind = k;
      result.options = o;
      return result;
    }
  if (jobs.empty()) return fail("no job given: --program, --verify, --read or --monitor-version");
  if (jobs.size() > 1) return fail("one job at a time: --program, --verify, --read or --monitor-version");
  o.kind = jobs.front();
  o.verify_after = verify_flag;

  if (by_device && by_port) return fail("--device and --port name the line twice");
  if (lines_file && (by_device || by_port))
    return fail(std::string("--lines and ") + (by_device ? "--device" : "--port") + " name the lines twice");
  if (lines_file) {
    std::string why;
    std::optional<std::vector<cli::LineEntry>> read = cli::read_lines_file(*lines_file, why);
    if (!read) return fail(why);
    entries = std::move(*read);
  }
  if (entries.empty()) entries.push_back({port_device(1), std::nullopt, std::nullopt, "--port"});
  std::map<std::string, std::string> named;  // device, and where
  for (const cli::LineEntry& e : entries) {
    if (auto [at, fresh] = named.emplace(e.device, e.where); !fresh)
      return fail(e.where + " " + e.device + ": the same line twice");
    JobLine line{e.device, o.baud, o.axis, ""};
    if (auto why = take_line_settings(e, line)) return fail(*why);
    o.lines.push_back(line);
  }

  const bool with_file = o.kind == JobKind::kProgram || o.kind == JobKind::kVerify;
  if (o.kind == JobKind::kRead) {
    if (o.output.empty()) return fail("--read needs -o OUT.hex or -o OUT.bin");
    if (!has_extension(o.output, ".hex") && !has_extension(o.output, ".bin"))
      return fail("-o " + o.output + ": the name must end in .hex or .bin");
    if (o.lines.size() > 1 && o.output.find("{line}") == std::string::npos)
      return fail("-o " + o.output + ": with several lines the name needs {line}, the name of each line's device");
    std::map<std::string, std::string> written;  // file, and the line that writes it
    for (JobLine& line : o.lines) {
      line.output = cli::with_line_name(o.output, line.device);
      if (auto [at, fresh] = written.emplace(line.output, line.device); !fresh)
        return fail("-o " + o.output + ": " + at->second + " and " + line.device + " would both write " + line.output);
    }
  } else if (!o.output.empty()) {
    return fail("-o is for --read");
  }
  o.device = o.lines.front().device;
  o.baud = o.lines.front().baud;
  o.axis = o.lines.front().axis;
  o.output = o.lines.front().output;
  if (o.address && !with_file) return fail("--address is for a raw binary given to --program or --verify");
  if (with_file && !o.address && has_extension(o.file, ".bin"))
    return fail(o.file + ": a raw binary needs --address, where its first byte goes");
  result.options = o;
  return result;
}

std::string job_usage() {
  return "Usage: TARN --program FIRMWARE [--verify] [--boot] [line options]\n"
         "       TARN --verify FIRMWARE [--boot] [line options]\n"
         "       TARN --read FROM:TO -o OUT.hex|OUT.bin [--boot] [line options]\n"
         "       TARN --monitor-version [--boot] [line options]\n"
         "       TARN --list-ports                     the serial devices present\n"
         "       TARN --version | --help\n"
         "       TARN [FILE] [/COM2] [/BD19200] [/DEV=PATH] [/TRACE=FILE] [/SIM]\n"
         "                                             the interactive programmer\n"
         "\n"
         "Programs, checks and reads the flash of a KEP 4700 drive through its flash\n"
         "monitor, without the screen: the job asks for the monitor itself (reset, then\n"
         "the monitor request), works block by block (128 bytes), and ends with one line\n"
         "saying what was done, or what failed.\n"
         "\n"
         "Jobs:\n"
         "  --program FILE       program the file into the flash; with --verify every\n"
         "                       block is read back and compared afterwards\n"
         "  --verify FILE        compare the file with the flash; the first differing\n"
         "                       addresses are named\n"
         "  --read FROM:TO       read the flash bytes FROM up to TO (not included) into -o\n"
         "  -o, --output OUT     .hex writes Intel HEX, .bin the raw bytes\n"
         "  --monitor-version    show the monitor's version\n"
         "\n"
         "Firmware files: Intel HEX (record types 00 to 05, any order; types 03 and 05\n"
         "are reported, not sent), or a raw binary with --address ADDR (needed for .bin).\n"
         "Bytes the file does not give are programmed as 0xFF within each block.\n"
         "\n"
         "Line options:\n" +
         std::string(platform::kWindows
                         ? "  --device PORT        the serial port (a USB adapter: COM5); again for more\n"
                           "                       lines\n"
                           "  --port N             COMn, n from 1 to 256; default 1; a list (1,2 or 3-6)\n"
                           "                       for more lines\n"
                         : "  --device PATH        the serial device (a USB adapter: /dev/ttyUSB0); again\n"
                           "                       for more lines\n"
                           "  --port N             1 or 2: COM1 (/dev/ttyS0) or COM2 (/dev/ttyS1); default 1\n"
                           "                       (1,2: both, a line each)\n") +
         "  --lines FILE         the lines from FILE, one a line: DEVICE [SPEED] [AXIS],\n"
         "                       what a line leaves out (or gives as -) from the options\n"
         "  --baud N             9600 or 19200 (default 9600)\n"
         "  --axis N             the drive's axis address, 0..15 (default 1)\n"
         "\n"
         "Other options:\n"
         "  --boot               start the user program once everything succeeded\n"
         "                       (else the drive stays in its flash monitor)\n"
         "  --address ADDR       the flash address of a raw binary's first byte\n"
         "  --stop-on-error      with several lines: one that fails stops the others, each\n"
         "                       once the block frame it is sending is answered\n"
         "  --quiet              no progress line\n"
         "  --json               the result as one JSON object on standard output\n"
         "  --trace FILE         write every byte on the line, with times, to FILE\n"
         "  --version            this program's version\n"
         "  -h, --help           this help\n"
         "\n"
         "Progress goes to standard error: one line redrawn on a terminal, a line at\n"
         "each tenth otherwise. The last line, on standard output, says what was done;\n"
         "errors go to standard error.\n"
         "\n"
         "With several lines the job runs on all of them at once, in one process: a\n"
         "progress row each on standard error, and at the end a table on standard\n"
         "output (line, job, result, time) naming the lines that failed, or with --json\n"
         "one object with an entry per line. A line that fails holds up no other. The\n"
         "exit status is the worst of the lines' (a signal, then 70, then the highest).\n"
         "-o needs {line} in its name, which each line fills in with its device's name\n"
         "(its last path component); --trace is for one line.\n"
         "\n" +
         std::string(cli::job_exit_status_help()) +
         "\n"
         "Without a job, the interactive programmer (command letters; H lists them):\n"
         "  FILE                 the HEX file offered to T and C, first word only;\n"
         "                       .HEX is added to a name without a dot. A name that\n"
         "                       starts with a dash is given as ./-NAME\n" +
         (platform::kWindows ? "  /COM2                COM2 instead of COM1 (/COMn: COM port n)\n"
                             : "  /COM2                COM2 (/dev/ttyS1) instead of COM1 (/dev/ttyS0)\n") +
         "  /BD19200             19200 bit/s instead of 9600\n"
         "  /DEV=PATH            open this serial device instead (the rest of the argument)\n"
         "  /SIM                 a simulated drive (drivesim) in its flash monitor\n"
         "  /TRACE=FILE          write the line's trace to FILE (the rest of the argument)\n"
         "In any letter case, before or after FILE; the first 99 characters are read.\n";
}

}  // namespace flashprog::jobs
