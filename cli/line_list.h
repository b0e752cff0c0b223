// The lines a job runs on when it runs on several: --device given more than
// once, --port with a list (1,2 or 1-4), or --lines FILE with one line per
// adapter. A line of the file is
//     DEVICE [SPEED] [AXES]        # a comment
// with blank lines and comments skipped: SPEED as the program's --baud
// takes it, AXES as its --axis does (1, 1,3,5-7, all); what a line leaves
// out is the command line's. Nothing here knows either program's speeds or
// axes: they are checked by the program (the text is handed on as given).
// A "-" for SPEED leaves it to the command line, so that a line can name
// its axes alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct LineEntry {
  std::string device;
  std::optional<std::string> speed;  // as written, for the program to check
  std::optional<std::string> axes;   // as written, for the program to check
  std::string where;                 // "FILE:3" for a line of a file, else the option ("--device")
};

// The lines of a --lines file's text; nullopt with `error` set ("FILE:3:
// ...") for a line that is no line. The same device twice is refused.
std::optional<std::vector<LineEntry>> parse_lines_file(const std::string& text, const std::string& file_name,
                                                       std::string& error);

// Reads and parses FILE; a file that cannot be read is an error as well.
std::optional<std::vector<LineEntry>> read_lines_file(const std::string& file_name, std::string& error);

// A --port list ("1", "1,2", "1-4", "1,3-4") as port numbers from 1 to
// `highest`; nullopt for anything else or a number twice.
std::optional<std::vector<int>> parse_port_list(const std::string& text, int highest);

// What {line} in an output name stands for: the device's last path
// component ("/dev/serial/by-id/usb-FTDI_X-if00-port0", "\\.\COM10"), with
// every character but letters, digits, '-', '_' and '.' made '_', and a
// leading '.' too (so that it is never "." or ".."): a file name on every
// system, never a path.
std::string line_file_name(const std::string& device);

// `pattern` with every {line} replaced by line_file_name(device).
std::string with_line_name(const std::string& pattern, const std::string& device);

}  // namespace cli
