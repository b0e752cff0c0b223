/*
 * Turns the arguments of a job into a JobOptions, or into the one sentence that says why they are
 * refused. The scan runs first: small callbacks check each option by itself and write into one
 * shared JobOptions and a few local flags. Only after the scan are the options checked against
 * each other, so they may stand in any order. The last steps settle the lines, devices and file
 * names. The list readers for axes and parameters are also usable on their own, and the usage text
 * stands at the end.
 */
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
#include "configurator/jobs/watch_events.h"
#include "configurator/tables.h"
#include "platform/native.h"
#include "platform/serial_port.h"

namespace configurator::jobs {

namespace {

// Both ends are valid axes. parse_axis_list uses them for --axis and for the axes of a --lines
// entry alike.
constexpr int kFirstAxis = 1, kLastAxis = 15;
// The longest a watch's numbers go: a day between passes, some thirty years
// of watching, a pass a microsecond for as long.
constexpr long kMostIntervalMs = 86'400'000;
// In microseconds this is 10^15, far inside an int64_t, and the number itself still fits a 32-bit
// long.
constexpr long kMostSeconds = 1'000'000'000;

// A whole decimal number without sign, or nothing. strtol alone would skip leading blanks and take
// "+5" or "-5", so the first character must be a digit; this refuses the empty string too.
std::optional<long> to_number(const std::string& s) {
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])))) return std::nullopt;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would refuse a good number.
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  // errno catches a number too large for long, and a character left at end catches a tail, as in
  // "12a".
  if (errno || *end) return std::nullopt;
  return v;
}

// The speed codes of /BD, and the speeds they stand for.
std::optional<int> to_baud_code(const std::string& s) {
  // Takes the short code or the full speed and gives back the short code, the form JobOptions
  // keeps: "19200" and "19" both give 19, which baud_rate turns into 19200 again.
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
  // strchr also finds the terminating zero of the set, so a zero character must be ruled out
  // before it is asked. An empty title passes.
  return std::all_of(title.begin(), title.end(),
                     [](char c) { return c != '\0' && std::strchr(kFileNameChars, c) != nullptr; });
}

// Seconds as "60" or "0.5" (to the microsecond), more than none.
std::optional<int64_t> to_micros(const std::string& s) {
  // Without a point, find gives npos and substr(0, npos) is the whole text, so "60" has an empty
  // fraction.
  const size_t point = s.find('.');
  const std::string whole = s.substr(0, point), part = point == std::string::npos ? "" : s.substr(point + 1);
  const auto seconds = to_number(whole);
  // Digits are wanted on both sides of a point: ".5" fails as its whole part is empty, "5." as its
  // fraction is. More than six decimals are refused, not rounded.
  if (!seconds || *seconds > kMostSeconds || part.size() > 6 || (point != std::string::npos && part.empty()) ||
      part.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  // The fraction is filled with zeros to six digits and then read as microseconds: "1.25" gives
  // 1000000 + 250000. The LL factor makes the product 64 bits wide even where long has 32.
  const int64_t micros = *seconds * 1'000'000LL + (part.empty() ? 0 : std::stoll(part + std::string(6 - part.size(), '0')));
  // Zero must not get through as a duration, since 0 in duration_us means no limit.
  if (micros == 0) return std::nullopt;
  return micros;
}

// Numbers and ranges, "1,3,5-7", each of lo..hi once, in the order given.
struct NumberList {
  // kForm is an item that is no number or range, or a range that runs backwards; kRange is a
  // well-formed one outside lo..hi; kTwice is a number already in the list.
  enum class Fault { kNone, kForm, kRange, kTwice };
  std::vector<int> numbers;
  Fault fault = Fault::kNone;
  std::string item;  // the one at fault
  // The number met again, kept apart from the item because the item may be a range: in "66,64-69"
  // the item is "64-69" and the number is 66.
  long twice = 0;
};

// Stops at the first fault and leaves in `item` the text that caused it. `numbers` then holds what
// was read up to there, so a caller must look at `fault` before using it.
NumberList read_number_list(const std::string& text, long lo, long hi) {
  NumberList list;
  size_t pos = 0;
  // The test is <= so that an empty text, or what follows a trailing comma, is still read as an
  // empty item and refused. For "1," pos becomes 2, equal to the size, and one more round runs;
  // for "1" it becomes 2, past the size, and the loop ends.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    list.item = text.substr(pos, comma - pos);
    const size_t dash = list.item.find('-');
    // Only the first dash splits the item. "-5" fails on its empty first half, and "5-7-9" on its
    // second half "7-9".
    const auto first = to_number(list.item.substr(0, dash));
    const auto last = dash == std::string::npos ? first : to_number(list.item.substr(dash + 1));
    if (!first || !last || *first > *last) {
      list.fault = NumberList::Fault::kForm;
      return list;
    }
    // As first <= last is known by now, these two comparisons cover the whole range. They must
    // come before the loop below, which would otherwise expand something like 1-2000000000 number
    // by number.
    if (*first < lo || *last > hi) {
      list.fault = NumberList::Fault::kRange;
      return list;
    }
    for (long n = *first; n <= *last; ++n) {
      // The search looks through the numbers of earlier items and of this one; it keeps the list
      // free of duplicates without sorting it, so the order given survives.
      if (std::count(list.numbers.begin(), list.numbers.end(), n)) {
        list.fault = NumberList::Fault::kTwice;
        list.twice = n;
        return list;
      }
      list.numbers.push_back(static_cast<int>(n));
    }
    pos = comma + 1;
  }
  // After a full read no item is at fault, so the last one read is not left behind.
  list.item.clear();
  return list;
}

}  // namespace

// An empty vector means "all" and nothing else, because read_number_list refuses an empty text. A
// refusal is nullopt, so callers must test the optional before they take emptiness as "all".
std::optional<std::vector<int>> parse_axis_list(const std::string& text) {
  if (text == "all") return std::vector<int>{};
  NumberList list = read_number_list(text, kFirstAxis, kLastAxis);
  if (list.fault != NumberList::Fault::kNone) return std::nullopt;
  return std::move(list.numbers);
}

// Emptiness means refusal here, unlike in parse_axis_list, since a list that reads well has at
// least one number. `error` is written only on a refusal.
std::vector<int> parse_parameter_list(const std::string& text, std::string& error) {
  NumberList list = read_number_list(text, 0, kParamCount - 1);
  switch (list.fault) {
    case NumberList::Fault::kNone: return std::move(list.numbers);
    case NumberList::Fault::kForm:
      error = "--watch: '" + list.item + "' is no parameter: give numbers and ranges of 0..207, such as 68,67,69 or 64-69";
      break;
    case NumberList::Fault::kRange: error = "--watch: " + list.item + " is no parameter: they are 0..207"; break;
    case NumberList::Fault::kTwice: error = "--watch: parameter " + std::to_string(list.twice) + " is given twice"; break;
  }
  return {};
}

// Reads the list by the rules of --watch but drops the error text, which speaks of --watch; the
// caller words its own refusal. An empty list here is one the reader has refused.
std::optional<std::vector<int>> parse_plotted_parameters(const std::string& text) {
  constexpr size_t kMostPlotted = 9;
  std::string error;
  std::vector<int> numbers = parse_parameter_list(text, error);
  if (numbers.empty() || numbers.size() > kMostPlotted) return std::nullopt;
  return numbers;
}

// Replaces until no placeholder is left, so a pattern may hold several: "{axis}/M-{axis}.CFG" for
// axis 3 gives "3/M-3.CFG". A pattern without one comes back unchanged.
std::string file_for_axis(const std::string& pattern, int axis) {
  std::string name = pattern;
  const std::string number = std::to_string(axis);
  for (size_t at; (at = name.find(kAxisPlaceholder)) != std::string::npos;)
    name.replace(at, std::strlen(kAxisPlaceholder), number);
  return name;
}

namespace {

// What a watch's line may not hold; its parameters made complete.
std::string watch_refusal(JobOptions& o, bool list_given) {
  // Besides checking, this function fills o.watch_params, so a watch's options are complete only
  // once it has returned "". `list_given` says whether watch_params already holds a list of the
  // user's.
  if (o.all_axes) return "--watch takes the axes by number: --axis N or a list such as 1,3";
  if (o.duration_us && o.count) return "--duration and --count both end the watch: give one";
  if (!o.output.empty() && !o.record) return "-o FILE holds the record of --watch: --watch [LIST] -o FILE";
  if (o.record && o.events && o.output.empty())
    return "--events beside --watch goes with -o FILE: the record to the file, the events to standard output";
  // --events alone writes no record, so only the two registers whose bits it reports are read.
  if (!o.record) {
    o.watch_params = {kStatusRegister, kAlarmRegister};
    return "";
  }
  // The default must be set before the step below, which adds to the list what the events still
  // need. With --events, a list of 68,67 becomes 68, 67 and then the status and alarm registers,
  // while the default holds 64 and 65 already.
  if (!list_given) o.watch_params = kLiveRegisters;
  // The events are read from the registers: they are read along.
  if (o.events)
    for (int r : {kStatusRegister, kAlarmRegister})
      if (std::count(o.watch_params.begin(), o.watch_params.end(), r) == 0) o.watch_params.push_back(r);
  return "";
}

// Why a job refuses the axes it is given ("" when it takes them): the same
// rules for the command line and for each line of a --lines file.
std::string axes_refusal(JobKind job, const std::string& file, const std::vector<int>& axes, bool all_axes,
                         bool axis_given) {
  // Restore and diff need exactly one axis. Without --axis the list holds the default axis 1, so
  // they pass.
  const bool one_axis_job = job == JobKind::kRestore || job == JobKind::kDiff;
  if (one_axis_job && (all_axes || axes.size() != 1))
    return std::string(job == JobKind::kRestore ? "--restore" : "--diff") + " works on one axis: --axis N";
  // This asks whether axes were named, not what the list holds, because the default of axis 1 is
  // there even when nothing was given.
  if (job == JobKind::kScan && axis_given) return "--scan asks every axis: no --axis";
  // "all" counts as several axes, though its list is empty, as the number that will answer is not
  // known yet. Without the placeholder the axes would share one file name.
  if (job == JobKind::kBackup && (all_axes || axes.size() > 1) && file.find(kAxisPlaceholder) == std::string::npos)
    return "several axes give one file each: put " + std::string(kAxisPlaceholder) + " in the file name, e.g. LINE-" +
           kAxisPlaceholder + ".CFG";
  return "";
}

// The lines of a --lines file, each with the command line's speed and axes
// where it gives none; "" or why one is refused ("FILE:3: ...").
std::string lines_from_file(const std::string& name, const JobOptions& o, std::vector<JobLineChoice>& lines) {
  // The reader's own message is handed on as it is when the file cannot be read.
  std::string error;
  const auto entries = cli::read_lines_file(name, error);
  if (!entries) return error;
  if (entries->empty()) return name + ": no line in the file";
  for (const cli::LineEntry& e : *entries) {
    // Each line starts with the command line's speed and axes, and the entry then overrides only
    // what it gives.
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
      // Set along with the axes, in both directions: an entry of "all" turns it on, and a list of
      // numbers turns off an "all" inherited from the command line.
      line.all_axes = axes->empty();
    }
    // The command line's axes passed this check before, but an entry may widen them: with --backup
    // M-{line}.CFG an entry with the axes 1,3 is refused here for want of {axis}.
    const std::string why = axes_refusal(o.job, o.file, line.axes, line.all_axes, e.axes.has_value());
    if (!why.empty()) return e.where + ": " + why;
    lines.push_back(std::move(line));
  }
  return "";
}

}  // namespace

ParsedJobOptions parse_job_options(const std::vector<std::string>& args) {
  ParsedJobOptions result;
  JobOptions o;
  bool axis_given = false, title_given = false, title_refused = false;
  bool list_given = false;
  std::vector<std::string> devices;  // each --device, in order
  std::vector<int> ports;            // each port of each --port
  std::optional<std::string> lines_file;
  // The names are kept in the order given, so that a refusal can quote the first one the user
  // typed.
  std::vector<std::string> watch_options;  // given, of those that go with --watch and --events
  std::string error;  // why a job was refused, in place of the scan's words
  // The first job taken stays. A second one is refused even when it is of the same kind, because
  // o.job is no longer kNone.
  auto set_job = [&](JobKind kind, const std::string& file) {
    if (o.job != JobKind::kNone) {
      error = "one job at a time: --backup, --restore, --diff, --scan, --watch or --plot";
      return false;
    }
    o.job = kind;
    o.file = file;
    return true;
  };
  // Each callback stores its value and returns whether it is acceptable. One that returns false
  // without setting `error` leaves the wording to the scan. For the options that name a job, the
  // test for an empty value comes first, so that set_job does not run for it.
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
         // A later --axis replaces an earlier one; the lists are not joined.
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
         // Remembered so that the refusal after the scan can add which characters a title may
         // have.
         title_refused = !title_as_prompted(v);
         return !title_refused;
       }},
      {"--device", [&](const std::string& v) {
         devices.push_back(v);
         o.line_given = true;
         return !v.empty();
       }},
      {"--port", [&](const std::string& v) {
         // The ceiling is at least 4, the PC's own ports, and higher where the platform numbers
         // more. One --port may bring several ports, and a repeated --port adds to them.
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
         // The speed counts as a choice of line too, so that the plot of a record, which uses no
         // line, can refuse it.
         o.line_given = true;
         return code.has_value();
       }},
      {"--interval", [&](const std::string& v) {
         watch_options.push_back("--interval");
         const auto n = to_number(v);
         if (n && *n >= 1 && *n <= kMostIntervalMs) o.interval_ms = *n;
         if (!o.interval_ms) error = "--interval: the milliseconds from the start of one pass to the next, 1 to 86400000";
         return o.interval_ms != 0;
       }},
      {"--duration", [&](const std::string& v) {
         watch_options.push_back("--duration");
         const auto us = to_micros(v);
         if (us) o.duration_us = *us;
         if (!us) error = "--duration: the seconds to watch, more than 0, such as 3600 or 0.5";
         return us.has_value();
       }},
      {"--count", [&](const std::string& v) {
         watch_options.push_back("--count");
         const auto n = to_number(v);
         if (n && *n >= 1) o.count = static_cast<uint64_t>(*n);
         if (!o.count) error = "--count: the passes to make, 1 or more";
         return o.count != 0;
       }},
      {"-o", [&](const std::string& v) {
         // -o and --output set the same field but note their own names, so a refusal quotes the
         // spelling used.
         watch_options.push_back("-o");
         o.output = v;
         return !v.empty();
       }},
      {"--output", [&](const std::string& v) {
         watch_options.push_back("--output");
         o.output = v;
         return !v.empty();
       }},
  };
  // An assignment yields the value assigned, so these flags set their field and return true, that
  // is accepted, in one step. Only --scan can be refused, when a job is already set.
  const cli::LongFlags flags = {
      {"--scan", [&] { return set_job(JobKind::kScan, {}); }},
      {"--store", [&] { return o.store = true; }},
      {"--json", [&] { return o.json = true; }},
      {"--quiet", [&] { return o.quiet = true; }},
      {"--events", [&] { return o.events = true; }},
      {"--stop-on-error", [&] { return o.stop_on_error = true; }},
  };

  // Takes the arguments that fit neither table: --watch, whose value is optional, and those that
  // end the scan at once.
  auto own = [&](const cli::LongArgument& a, size_t& at) {
    // --watch's list may be left out: the next argument is one when it is no option.
    if (a.name == "--watch") {
      std::optional<std::string> list = a.value;
      // Moving `at` forward marks the next argument as used, so it is not read again as an option.
      // In "--watch -o FILE" the next one starts with a dash, so no list is taken.
      if (!list && at + 1 < args.size() && args[at + 1].rfind('-', 0) != 0) list = args[++at];
      // The job is claimed before the list is read, so a second job is reported as such even when
      // its list is bad as well.
      if (!set_job(JobKind::kWatch, {})) return cli::OwnArgument::refused(error);
      o.record = true;
      if (!list) return cli::OwnArgument::handled();
      o.watch_params = parse_parameter_list(*list, error);
      if (o.watch_params.empty()) return cli::OwnArgument::refused(error);
      list_given = true;
      return cli::OwnArgument::handled();
    }
    // --help and --version answer at once, whatever follows.
    if (a.text != "--help" && a.text != "-h" && a.text != "--version") return cli::OwnArgument::not_mine();
    // Clears whatever earlier options had set, including a job, so that the help or version
    // request stands alone in the result.
    o = JobOptions{};
    o.job = a.text == "--version" ? JobKind::kVersion : JobKind::kHelp;
    return cli::OwnArgument::last();
  };
  // Returns the result with only the error set; `options` stays empty, which is how the caller
  // tells a refusal.
  auto refuse = [&](std::string why) {
    result.error = std::move(why);
    return result;
  };
  // The wording is chosen from the most exact to the most general: a callback's own error, then
  // the title's rule, then the scan's message.
  if (auto scan_error = cli::scan_long_options(args, flags, with_value, own)) {
    // A second job says so; a title the prompt would not take, what it takes.
    if (!error.empty()) return refuse(error);
    if (title_refused) return refuse(*scan_error + " (at most 80 of: letters, digits, blank, '.', '_', ':', '\\')");
    return refuse(*scan_error);
  }
  // Must come before the checks below, since the local lists of devices and ports still hold what
  // was given before --help.
  if (o.job == JobKind::kHelp || o.job == JobKind::kVersion) {
    result.options = o;
    return result;
  }

  // Must precede the test for a missing job. o.record stays false, and this is what later tells
  // --events alone from --watch.
  if (o.events && o.job == JobKind::kNone) o.job = JobKind::kWatch;  // --events alone
  if (o.job == JobKind::kNone)
    return refuse("no job given: --backup, --restore, --diff, --scan, --watch, --events or --plot");
  if (!devices.empty() && !ports.empty()) return refuse("--device and --port name the same thing: give one");
  if (lines_file && (!devices.empty() || !ports.empty()))
    return refuse("--lines names the lines: no --device or --port beside it");
  // A --lines file counts as several lines even when it holds one entry, so a watch or a live plot
  // refuses it before it is read.
  const bool several_lines = lines_file || devices.size() > 1 || ports.size() > 1;
  if (!o.svg.empty() && o.job != JobKind::kPlot) return refuse("--svg goes with --plot FILE.csv");
  if (o.job == JobKind::kPlot) {
    // Numbers alone are parameters to plot live; anything else names a record.
    const bool live = o.file.find_first_not_of("0123456789,") == std::string::npos;
    // Only digits and commas make a live plot. "68,67" is live, while "64-69" holds a dash and is
    // taken as the name of a record.
    if (live) {
      const auto numbers = parse_plotted_parameters(o.file);
      if (!numbers)
        return refuse("bad value '" + o.file + "' for --plot: parameters 0.." + std::to_string(kParamCount - 1) +
                      ", each once, at most 9 (68,67), or a record FILE.csv");
      o.plot_parameters = *numbers;
      if (o.all_axes || o.axes.size() != 1) return refuse("--plot works on one axis: --axis N");
      if (!o.svg.empty()) return refuse("--svg goes with a record: --plot FILE.csv --svg FILE.svg");
      if (several_lines) return refuse("--plot shows one line: one --device or --port");
    } else {
      // The flag is tested, not o.axes, which holds axis 1 by default and would look as if it had
      // been given.
      if (axis_given) return refuse("--axis goes with a live plot: a record says its axis");
      if (o.line_given) return refuse("--device, --port and --baud go with a live plot: a record is read from its file");
    }
    if (o.json || o.quiet) return refuse("--json and --quiet go with the jobs, not with --plot");
    if (o.stop_on_error) return refuse("--stop-on-error goes with the jobs over several lines, not with --plot");
  }
  // Runs before a --lines file is read, so the command line's axes must suit the job even if each
  // entry names its own.
  if (const std::string why = axes_refusal(o.job, o.file, o.axes, o.all_axes, axis_given); !why.empty())
    return refuse(why);
  if (o.store && o.job != JobKind::kRestore) return refuse("--store goes with --restore");
  if (title_given && o.job != JobKind::kBackup) return refuse("--title goes with --backup");
  if (o.job == JobKind::kWatch) {
    // A call for its effect as well: it completes o.watch_params, which must happen before `o` is
    // moved into the result.
    if (auto why = watch_refusal(o, list_given); !why.empty()) return refuse(why);
  } else if (o.events) {
    return refuse("--events goes with --watch, or alone");
  } else if (!watch_options.empty()) {
    return refuse(watch_options.front() + " goes with --watch or --events");
  }
  if (o.job == JobKind::kWatch && several_lines)
    return refuse(std::string(o.record ? "--watch" : "--events") + " watches one line: one --device or --port");

  if (lines_file) {
    // o.lines is passed beside `o`, of which it is a part. This works because the function reads
    // only the job, file, speed and axes from `o` and only appends to the list.
    if (const std::string why = lines_from_file(*lines_file, o, o.lines); !why.empty()) return refuse(why);
  } else if (devices.size() > 1 || ports.size() > 1) {
    // One of the two loops has nothing to do, as --device and --port together were refused above.
    // Each line gets the same speed and axes.
    for (const std::string& d : devices) o.lines.push_back({d, o.baud_code, o.axes, o.all_axes});
    for (int n : ports) o.lines.push_back({platform::com_port_device(n), o.baud_code, o.axes, o.all_axes});
    // Compares each pair of devices by their text, and so covers a port listed twice as well as a
    // repeated --device.
    for (size_t i = 0; i < o.lines.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (o.lines[i].device == o.lines[j].device)
          return refuse(o.lines[i].device + " is named twice: each line once");
  } else if (!devices.empty()) {
    // With a single line o.lines stays empty and the job's line is described by device_path, or by
    // port when the path is empty.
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
    // Different devices can still yield the same name, since {line} becomes only the last part of
    // the path: /dev/a/x and /dev/b/x both give x, and one backup would overwrite the other.
    for (size_t i = 0; i < o.lines.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (cli::line_file_name(o.lines[i].device) == cli::line_file_name(o.lines[j].device))
          return refuse(o.lines[j].device + " and " + o.lines[i].device + " both give " + kLinePlaceholder + " = " +
                        cli::line_file_name(o.lines[i].device) + ": their files would be the same");
  }
  // For a single line {line} is filled in here, from the device the job will use. With o.lines
  // set, the pattern stays in o.file, as each line has a name of its own.
  if (o.job == JobKind::kBackup && o.lines.empty())
    o.file = cli::with_line_name(o.file, o.device_path.empty() ? platform::com_port_device(o.port) : o.device_path);
  result.options = std::move(o);
  return result;
}

// The limits in this text are written by hand: axes 1..15, parameters 0..207, at most 9 plotted. A
// change to the constants the checks use has to be made here too. Only the --port paragraph
// depends on the platform.
std::string jobs_usage_text() {
  return std::string("Usage: 4700U --backup FILE.CFG [--axis N|all|1,3,5-7] [--title TEXT] [LINE...] [--json] [--quiet]\n"
         "       4700U --restore FILE.CFG [--axis N] [--store] [LINE...] [--json] [--quiet]\n"
         "       4700U --diff FILE.CFG [--axis N] [LINE...] [--json] [--quiet]\n"
         "       4700U --scan [LINE...] [--json] [--quiet]\n"
         "       4700U --watch [LIST] [--axis N|1,3] [--interval MS] [--duration S|--count N]\n"
         "             [-o FILE] [--events] [LINE] [--json]\n"
         "       4700U --events [--axis N|1,3] [--interval MS] [--duration S|--count N]\n"
         "             [LINE] [--json]\n"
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
         "  --watch [LIST]  read the parameters of LIST (0..207, such as 68,67,69 or\n"
         "                  64-69; default the live registers 52,64-69) over and over,\n"
         "                  and write their record: CSV, a header, then a line per pass\n"
         "                  (seconds from the start, wall time, axis, a value each;\n"
         "                  empty where no checked answer came)\n"
         "  --events        a line per change of a status or alarm bit (64, 65) with\n"
         "                  its time, in the words of the status page; alone, or with\n"
         "                  --watch and -o\n"
         "  --interval MS   a pass every MS milliseconds (default: back to back)\n"
         "  --duration S    end the watch after S seconds (default: at Ctrl-C)\n"
         "  --count N       end the watch after N passes\n"
         "  -o, --output FILE\n"
         "                  the record into FILE, in whole lines, kept however the\n"
         "                  watch ends (default: standard output)\n"
         "  --plot LIST     plot parameters such as 68,67 (at most 9) of --axis live, on\n"
         "                  the whole terminal; it sends the drive no order\n"
         "  --plot FILE     plot a record (CSV) of a watch of the drive, to scroll through\n"
         "  --svg FILE      with a record: write its plot as a picture, without a screen\n"
         "  --axis LIST     axis 1..15 (default 1); for --backup also all (the axes that\n"
         "                  answer) or a list such as 1,3,5-7; --watch and --events\n"
         "                  take a list, an axis a pass in turn\n"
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
         "  --json          one JSON object with the result on standard output; a watch\n"
         "                  gives one a line for each pass and event before it\n"
         "  --quiet         no progress line on standard error\n"
         "  --trace FILE    write every byte on the line, with times, to FILE\n"
         "  --list-ports    list the serial devices present (first and only option)\n"
         "\n"
         "Parameters the drive measures itself (52, 64..69) are read and backed up, but\n"
         "neither written by --restore nor compared by --restore and --diff.\n"
         "\n" +
         std::string(cli::job_exit_status_help());
}

// Joins the two usages in a fixed order, the jobs first and then the interactive program's own
// text.
std::string help_text() {
  return jobs_usage_text() + "\nWithout a job, the interactive program:\n" + usage_text();
}

}  // namespace configurator::jobs
