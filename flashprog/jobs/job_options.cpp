#include "flashprog/jobs/job_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "cli/job_exit_status.h"
#include "cli/long_options.h"
#include "flashprog/jobs/firmware_image.h"
#include "platform/native.h"
#include "platform/serial_port.h"

namespace flashprog::jobs {

namespace {

// A whole number as C writes it: decimal, 0x hexadecimal or 0 octal.
std::optional<uint64_t> to_number(const std::string& s) {
  if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (errno || *end) return std::nullopt;
  return v;
}

std::optional<std::pair<uint32_t, uint32_t>> to_range(const std::string& s) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto from = to_number(s.substr(0, colon)), to = to_number(s.substr(colon + 1));
  if (!from || !to || *from >= *to || *to > kFlashBytes) return std::nullopt;
  return std::pair{static_cast<uint32_t>(*from), static_cast<uint32_t>(*to)};
}

}  // namespace

std::string port_device(int port) { return platform::com_port_device(port); }

bool has_extension(const std::string& name, const std::string& ext) {
  if (name.size() < ext.size()) return false;
  return std::equal(ext.begin(), ext.end(), name.end() - static_cast<std::ptrdiff_t>(ext.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

ParsedJob parse_job_options(const std::vector<std::string>& args) {
  ParsedJob result;
  JobOptions o;
  std::vector<JobKind> jobs;
  std::optional<std::string> device;
  std::optional<int> port;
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
      {"--device", [&](const std::string& v) { device = v; return !v.empty(); }},
      {"--port", [&](const std::string& v) {
         auto n = to_number(v);
         // 1 and 2 as on the PC; on Windows any COMn, as /COMn opens it.
         const bool named = n && (*n == 1 || *n == 2 || (*n >= 1 && *n <= platform::kHighestComNumber));
         if (named) port = static_cast<int>(*n);
         return named;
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

  if (device && port) return fail("--device and --port name the line twice");
  o.device = device ? *device : port_device(port.value_or(1));

  const bool with_file = o.kind == JobKind::kProgram || o.kind == JobKind::kVerify;
  if (o.kind == JobKind::kRead) {
    if (o.output.empty()) return fail("--read needs -o OUT.hex or -o OUT.bin");
    if (!has_extension(o.output, ".hex") && !has_extension(o.output, ".bin"))
      return fail("-o " + o.output + ": the name must end in .hex or .bin");
  } else if (!o.output.empty()) {
    return fail("-o is for --read");
  }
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
                         ? "  --device PORT        the serial port (a USB adapter: COM5)\n"
                           "  --port N             COMn, n from 1 to 256; default 1\n"
                         : "  --device PATH        the serial device (a USB adapter: /dev/ttyUSB0)\n"
                           "  --port N             1 or 2: COM1 (/dev/ttyS0) or COM2 (/dev/ttyS1); default 1\n") +
         "  --baud N             9600 or 19200 (default 9600)\n"
         "  --axis N             the drive's axis address, 0..15 (default 1)\n"
         "\n"
         "Other options:\n"
         "  --boot               start the user program once everything succeeded\n"
         "                       (else the drive stays in its flash monitor)\n"
         "  --address ADDR       the flash address of a raw binary's first byte\n"
         "  --quiet              no progress line\n"
         "  --json               the result as one JSON object on standard output\n"
         "  --trace FILE         write every byte on the line, with times, to FILE\n"
         "  --version            this program's version\n"
         "  -h, --help           this help\n"
         "\n"
         "Progress goes to standard error: one line redrawn on a terminal, a line at\n"
         "each tenth otherwise. The last line, on standard output, says what was done;\n"
         "errors go to standard error.\n"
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
