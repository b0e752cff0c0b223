// The command line of 4700U's jobs: GNU-style options, used when the first
// argument starts with "-". One job per run, on one line or on several
// (--device again, a --port list, --lines FILE); --plot, the plot of live
// values or of a record on the whole terminal, is read here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace configurator::jobs {

enum class JobKind { kNone, kBackup, kRestore, kDiff, kScan, kWatch, kPlot, kHelp, kVersion };

// What --watch reads without a list: the live registers.
inline const std::vector<int> kLiveRegisters = {52, 64, 65, 66, 67, 68, 69};

// One line of a job over several: its device and what the job does there.
struct JobLineChoice {
  std::string device;      // as named: by --device, by the --lines file, or the device of a --port
  int baud_code = 96;
  std::vector<int> axes{1};  // empty with all_axes
  bool all_axes = false;
};

struct JobOptions {
  JobKind job = JobKind::kNone;
  std::string file;               // the configuration file of --backup, --restore, --diff
  std::vector<int> axes{1};       // --axis; empty for "all" (the axes that answer)
  bool all_axes = false;
  std::string title;              // --title: the file's title line, as F6's prompt takes it
  std::string device_path;        // --device; empty: the COM port's device
  int port = 1;                   // --port, 1..4
  int baud_code = 96;             // --baud: 96, 19 or 38
  bool store = false;             // --restore --store
  // --watch and --events (both the job kWatch)
  std::vector<int> watch_params;  // read each pass, in the record's order
  bool record = false;            // --watch: the record is written
  bool events = false;            // --events: the register bits' changes
  std::string output;             // -o: the record's file; empty: standard output
  int64_t interval_ms = 0;        // 0: passes back to back
  int64_t duration_us = 0;        // 0: no limit
  uint64_t count = 0;             // passes; 0: no limit
  bool json = false;
  bool quiet = false;
  std::vector<int> plot_parameters;  // --plot N,N,...: live; empty: --plot FILE.csv, a record in `file`
  std::string svg;                   // --svg: the picture of the record, without the screen
  bool line_given = false;           // --device, --port, --baud or --lines
  // Set for a job over several lines (or a --lines file): each line's own,
  // checked as the command line's are; the fields above are then the
  // defaults a line left out.
  std::vector<JobLineChoice> lines;
  bool stop_on_error = false;  // the first line that fails stops the others
};

// The line's speed in bit/s of a --baud code.
inline long baud_rate(int code) { return code == 38 ? 38400 : code == 19 ? 19200 : 9600; }

struct ParsedJobOptions {
  std::optional<JobOptions> options;  // set when the line is good
  std::string error;                  // why it is refused
};

// `args`: the arguments after the program's name.
ParsedJobOptions parse_job_options(const std::vector<std::string>& args);

// The parameters of a live plot: a list as --watch takes it, at most 9
// (those a plot shows).
std::optional<std::vector<int>> parse_plotted_parameters(const std::string& text);

// "N", "all", or a list of axes and ranges such as "1,3,5-7" (1..15, each once).
std::optional<std::vector<int>> parse_axis_list(const std::string& text);

// Parameters as --watch takes them: "68,67,69", "64-69", each of 0..207
// once, in the order given; empty, with `error` saying why, when refused.
std::vector<int> parse_parameter_list(const std::string& text, std::string& error);

// The name of the file for `axis`: every "{axis}" in `pattern` becomes its number.
std::string file_for_axis(const std::string& pattern, int axis);
inline constexpr char kAxisPlaceholder[] = "{axis}";

// With several lines, in a backup's file name: the line's name
// (cli::with_line_name).
inline constexpr char kLinePlaceholder[] = "{line}";

std::string jobs_usage_text();
// What -h and --help print, wherever they stand: the jobs' usage, then the
// interactive program's.
std::string help_text();

}  // namespace configurator::jobs
