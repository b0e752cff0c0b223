#include "configurator/jobs/job_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/job_exit_status.h"
#include "cli/line_list.h"
#include "cli/long_options.h"
#include "configurator/command_line.h"
#include "configurator/config_file.h"
#include "configurator/tables.h"
#include "platform/native.h"
#include "platform/serial_port.h"

namespace configurator::jobs {

namespace {

constexpr int kFirstAxis = 1, kLastAxis = 15;

std::optional<long> to_number(const std::string& s) {
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])))) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno || *end) return std::nullopt;
  return v;
}

// The speed codes of /BD, and the speeds they stand for.
std::optional<int> to_baud_code(const std::string& s) {
  const auto n = to_number(s);
  if (!n) return std::nullopt;
  switch (*n) {
    case 96: case 9600: return 96;
    case 19: case 19200: return 19;
    case 38: case 38400: return 38;
    default: return std::nullopt;
  }
}

// What F6's title prompt lets the operator type: at most 80 of its characters.
bool title_as_prompted(const std::string& title) {
  if (title.size() > 80) return false;
  return std::all_of(title.begin(), title.end(),
                     [](char c) { return c != '\0' && std::strchr(kFileNameChars, c) != nullptr; });
}

// Why a job refuses the axes it is given ("" when it takes them): the same
// rules for the command line and for each line of a --lines file.
std::string axes_refusal(JobKind job, const std::string& file, const std::vector<int>& axes, bool all_axes,
                         bool axis_given) {
  const bool one_axis_job = job == JobKind::kRestore || job == JobKind::kDiff;
  if (one_axis_job && (all_axes || axes.size() != 1))
    return std::string(job == JobKind::kRestore ? "--restore" : "--diff") + " works on one axis: --axis N";
  if (job == JobKind::kScan && axis_given) return "--scan asks every axis: no --axis";
  if (job == JobKind::kBackup && (all_axes || axes.size() > 1) && file.find(kAxisPlaceholder) == std::string::npos)
    return "several axes give one file each: put " + std::string(kAxisPlaceholder) + " in the file name, e.g. LINE-" +
           kAxisPlaceholder + ".CFG";
  return "";
}

// The lines of a --lines file, each with the command line's speed and axes
// where it gives none; "" or why one is refused ("FILE:3: ...").
std::string lines_from_file(const std::string& name, const JobOptions& o, std::vector<JobLineChoice>& lines) {
  std::string error;
  const auto entries = cli::read_lines_file(name, error);
  if (!entries) return error;
  if (entries->empty()) return name + ": no line in the file";
  for (const cli::LineEntry& e : *entries) {
    JobLineChoice line{e.device, o.baud_code, o.axes, o.all_axes};
    if (e.speed) {
      const auto code = to_baud_code(*e.speed);
      if (!code) return e.where + ": bad speed '" + *e.speed + "' (96, 19 or 38, or 9600, 19200, 38400)";
      line.baud_code = *code;
    }
    if (e.axes) {
      const auto axes = parse_axis_list(*e.axes);
      if (!axes) return e.where + ": bad axes '" + *e.axes + "' (N, all, or a list such as 1,3,5-7)";
      line.axes = *axes;
      line.all_axes = axes->empty();
    }
    const std::string why = axes_refusal(o.job, o.file, line.axes, line.all_axes, e.axes.has_value());
    if (!why.empty()) return e.where + ": " + why;
    lines.push_back(std::move(line));
  }
  return "";
}

}  // namespace

std::optional<std::vector<int>> parse_axis_list(const std::string& text) {
  if (text == "all") return std::vector<int>{};
  std::vector<int> axes;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(pos, comma - pos);
    const size_t dash = item.find('-');
    const auto first = to_number(item.substr(0, dash));
    const auto last = dash == std::string::npos ? first : to_number(item.substr(dash + 1));
    if (!first || !last || *first < kFirstAxis || *last > kLastAxis || *first > *last) return std::nullopt;
    for (long a = *first; a <= *last; ++a) {
      if (std::count(axes.begin(), axes.end(), a)) return std::nullopt;
      axes.push_back(static_cast<int>(a));
    }
    pos = comma + 1;
  }
  return axes;
}

std::optional<std::vector<int>> parse_parameter_list(const std::string& text) {
  constexpr size_t kMostPlotted = 9;
  std::vector<int> numbers;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    const auto n = to_number(text.substr(pos, comma - pos));
    if (!n || *n >= kParamCount || std::count(numbers.begin(), numbers.end(), *n) || numbers.size() == kMostPlotted)
      return std::nullopt;
    numbers.push_back(static_cast<int>(*n));
    pos = comma + 1;
  }
  return numbers;
}

std::string file_for_axis(const std::string& pattern, int axis) {
  std::string name = pattern;
  const std::string number = std::to_string(axis);
  for (size_t at; (at = name.find(kAxisPlaceholder)) != std::string::npos;)
    name.replace(at, std::strlen(kAxisPlaceholder), number);
  return name;
}

ParsedJobOptions parse_job_options(const std::vector<std::string>& args) {
  ParsedJobOptions result;
  JobOptions o;
  bool axis_given = false, title_given = false, title_refused = false;
  std::vector<std::string> devices;  // each --device, in order
  std::vector<int> ports;            // each port of each --port
  std::optional<std::string> lines_file;
  std::string error;  // why a job was refused, in place of the scan's words
  auto set_job = [&](JobKind kind, const std::string& file) {
    if (o.job != JobKind::kNone) {
      error = "one job at a time: --backup, --restore, --diff, --scan or --plot";
      return false;
    }
    o.job = kind;
    o.file = file;
    return true;
  };
  const cli::LongValues with_value = {
      {"--backup", [&](const std::string& v) { return !v.empty() && set_job(JobKind::kBackup, v); }},
      {"--restore", [&](const std::string& v) { return !v.empty() && set_job(JobKind::kRestore, v); }},
      {"--diff", [&](const std::string& v) { return !v.empty() && set_job(JobKind::kDiff, v); }},
      {"--plot", [&](const std::string& v) { return !v.empty() && set_job(JobKind::kPlot, v); }},
      {"--svg", [&](const std::string& v) {
         o.svg = v;
         return !v.empty();
       }},
      {"--axis", [&](const std::string& v) {
         auto axes = parse_axis_list(v);
         if (!axes) return false;
         o.all_axes = axes->empty();
         o.axes = *axes;
         axis_given = true;
         return true;
       }},
      {"--title", [&](const std::string& v) {
         o.title = v;
         title_given = true;
         title_refused = !title_as_prompted(v);
         return !title_refused;
       }},
      {"--device", [&](const std::string& v) {
         devices.push_back(v);
         o.line_given = true;
         return !v.empty();
       }},
      {"--port", [&](const std::string& v) {
         const auto list = cli::parse_port_list(v, std::max(4, platform::kHighestComNumber));
         if (!list) return false;
         ports.insert(ports.end(), list->begin(), list->end());
         o.line_given = true;
         return true;
       }},
      {"--lines", [&](const std::string& v) {
         lines_file = v;
         o.line_given = true;
         return !v.empty();
       }},
      {"--baud", [&](const std::string& v) {
         const auto code = to_baud_code(v);
         if (code) o.baud_code = *code;
         o.line_given = true;
         return code.has_value();
       }},
  };
  const cli::LongFlags flags = {
      {"--scan", [&] { return set_job(JobKind::kScan, {}); }},
      {"--store", [&] { return o.store = true; }},
      {"--json", [&] { return o.json = true; }},
      {"--quiet", [&] { return o.quiet = true; }},
      {"--stop-on-error", [&] { return o.stop_on_error = true; }},
  };

  // --help and --version answer at once, whatever follows.
  auto own = [&](const cli::LongArgument& a, size_t&) {
    if (a.text != "--help" && a.text != "-h" && a.text != "--version") return cli::OwnArgument::not_mine();
    o = JobOptions{};
    o.job = a.text == "--version" ? JobKind::kVersion : JobKind::kHelp;
    return cli::OwnArgument::last();
  };
  auto refuse = [&](std::string why) {
    result.error = std::move(why);
    return result;
  };
  if (auto scan_error = cli::scan_long_options(args, flags, with_value, own)) {
    // A second job says so; a title the prompt would not take, what it takes.
    if (!error.empty()) return refuse(error);
    if (title_refused) return refuse(*scan_error + " (at most 80 of: letters, digits, blank, '.', '_', ':', '\\')");
    return refuse(*scan_error);
  }
  if (o.job == JobKind::kHelp || o.job == JobKind::kVersion) {
    result.options = o;
    return result;
  }

  if (o.job == JobKind::kNone) return refuse("no job given: --backup, --restore, --diff, --scan or --plot");
  if (!devices.empty() && !ports.empty()) return refuse("--device and --port name the same thing: give one");
  if (lines_file && (!devices.empty() || !ports.empty()))
    return refuse("--lines names the lines: no --device or --port beside it");
  if (!o.svg.empty() && o.job != JobKind::kPlot) return refuse("--svg goes with --plot FILE.csv");
  if (o.job == JobKind::kPlot) {
    // Numbers alone are parameters to plot live; anything else names a record.
    const bool live = o.file.find_first_not_of("0123456789,") == std::string::npos;
    if (live) {
      const auto numbers = parse_parameter_list(o.file);
      if (!numbers)
        return refuse("bad value '" + o.file + "' for --plot: parameters 0.." + std::to_string(kParamCount - 1) +
                      ", each once, at most 9 (68,67), or a record FILE.csv");
      o.plot_parameters = *numbers;
      if (o.all_axes || o.axes.size() != 1) return refuse("--plot works on one axis: --axis N");
      if (!o.svg.empty()) return refuse("--svg goes with a record: --plot FILE.csv --svg FILE.svg");
      if (lines_file || devices.size() > 1 || ports.size() > 1)
        return refuse("--plot shows one line: one --device or --port");
    } else {
      if (axis_given) return refuse("--axis goes with a live plot: a record says its axis");
      if (o.line_given) return refuse("--device, --port and --baud go with a live plot: a record is read from its file");
    }
    if (o.json || o.quiet) return refuse("--json and --quiet go with the jobs, not with --plot");
    if (o.stop_on_error) return refuse("--stop-on-error goes with the jobs over several lines, not with --plot");
  }
  if (const std::string why = axes_refusal(o.job, o.file, o.axes, o.all_axes, axis_given); !why.empty())
    return refuse(why);
  if (o.store && o.job != JobKind::kRestore) return refuse("--store goes with --restore");
  if (title_given && o.job != JobKind::kBackup) return refuse("--title goes with --backup");

  if (lines_file) {
    if (const std::string why = lines_from_file(*lines_file, o, o.lines); !why.empty()) return refuse(why);
  } else if (devices.size() > 1 || ports.size() > 1) {
    for (const std::string& d : devices) o.lines.push_back({d, o.baud_code, o.axes, o.all_axes});
    for (int n : ports) o.lines.push_back({platform::com_port_device(n), o.baud_code, o.axes, o.all_axes});
    for (size_t i = 0; i < o.lines.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (o.lines[i].device == o.lines[j].device)
          return refuse(o.lines[i].device + " is named twice: each line once");
  } else if (!devices.empty()) {
    o.device_path = devices.front();
  } else if (!ports.empty()) {
    // Past the PC's four, a port of Windows' own, as /COMn opens it.
    if (ports.front() > 4)
      o.device_path = platform::com_port_device(ports.front());
    else
      o.port = ports.front();
  }
  // Each line's file of its own: a backup's name tells them apart.
  if (o.job == JobKind::kBackup && o.lines.size() > 1) {
    if (o.file.find(kLinePlaceholder) == std::string::npos)
      return refuse("several lines give one file each: put " + std::string(kLinePlaceholder) +
                    " in the file name, e.g. M-" + kLinePlaceholder + "-" + kAxisPlaceholder + ".CFG");
    for (size_t i = 0; i < o.lines.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (cli::line_file_name(o.lines[i].device) == cli::line_file_name(o.lines[j].device))
          return refuse(o.lines[j].device + " and " + o.lines[i].device + " both give " + kLinePlaceholder + " = " +
                        cli::line_file_name(o.lines[i].device) + ": their files would be the same");
  }
  if (o.job == JobKind::kBackup && o.lines.empty())
    o.file = cli::with_line_name(o.file, o.device_path.empty() ? platform::com_port_device(o.port) : o.device_path);
  result.options = std::move(o);
  return result;
}

std::string jobs_usage_text() {
  return std::string("Usage: 4700U --backup FILE.CFG [--axis N|all|1,3,5-7] [--title TEXT] [LINE...] [--json] [--quiet]\n"
         "       4700U --restore FILE.CFG [--axis N] [--store] [LINE...] [--json] [--quiet]\n"
         "       4700U --diff FILE.CFG [--axis N] [LINE...] [--json] [--quiet]\n"
         "       4700U --scan [LINE...] [--json] [--quiet]\n"
         "       4700U --plot PARAMETERS [--axis N] [LINE]\n"
         "       4700U --plot FILE.csv [--svg FILE.svg]\n"
         "       4700U --list-ports\n"
         "       4700U --version | --help\n"
         "Jobs of the parameter configurator without its screens, for scripts, and\n"
         "its plot of live values.\n"
         "\n"
         "  --backup FILE   read parameters 0..95 and write FILE as F6 writes it after\n"
         "                  a full read; with several axes one file each: {axis} in\n"
         "                  FILE becomes the axis number; with several lines {line}\n"
         "                  the device's name (its last path component)\n"
         "  --restore FILE  write the file's parameters, read each back, report those\n"
         "                  that differ; --store then sends the EEPROM store order,\n"
         "                  only when every one read back equal\n"
         "  --diff FILE     print number, name, file value and drive value of each\n"
         "                  parameter that differs\n"
         "  --scan          list the axes 1..15 that answer, with their firmware version\n"
         "  --plot LIST     plot parameters such as 68,67 (at most 9) of --axis live, on\n"
         "                  the whole terminal; it sends the drive no order\n"
         "  --plot FILE     plot a record (CSV) of a watch of the drive, to scroll through\n"
         "  --svg FILE      with a record: write its plot as a picture, without a screen\n"
         "  --axis LIST     axis 1..15 (default 1); for --backup also all (the axes that\n"
         "                  answer) or a list such as 1,3,5-7\n"
         "  --title TEXT    the title line of the backup (default empty)\n"
         "LINE:\n"
         "  --device PATH   the serial device (default: that of the COM port); again\n"
         "                  for each further line\n") +
         (platform::kWindows ? "  --port LIST     COM port n, 1..256 (default 1); a list such as 1,2 or 3-6\n"
                               "                  for several lines\n"
                             : "  --port LIST     COM port 1..4, that is /dev/ttyS0../dev/ttyS3 (default 1);\n"
                               "                  a list such as 1,2 or 1-4 for several lines\n") +
         "  --baud CODE     96, 19 or 38 (or 9600, 19200, 38400; default 96)\n"
         "  --lines FILE    the lines, one a line of FILE: DEVICE [SPEED] [AXES], what\n"
         "                  a line leaves out as --baud and --axis give it\n"
         "Several lines run at once, each at its own pace; a line that fails holds up\n"
         "no other. A progress row per line, then a table of every line and axis.\n"
         "  --stop-on-error the first line that fails stops the others\n"
         "Output:\n"
         "  --json          one JSON object with the result on standard output\n"
         "  --quiet         no progress line on standard error\n"
         "  --trace FILE    write every byte on the line, with times, to FILE\n"
         "  --list-ports    list the serial devices present (first and only option)\n"
         "\n"
         "Parameters the drive measures itself (52, 64..69) are read and backed up, but\n"
         "neither written by --restore nor compared by --restore and --diff.\n"
         "\n" +
         std::string(cli::job_exit_status_help());
}

std::string help_text() {
  return jobs_usage_text() + "\nWithout a job, the interactive program:\n" + usage_text();
}

}  // namespace configurator::jobs
