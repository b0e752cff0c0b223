/*
 * Turns the texts that name lines into checked lists, and device names into parts of file names.
 * read_lines_file() loads a whole file and hands it to parse_lines_file(), which cuts it into
 * lines and fields. Both list parsers stop at the first fault and return nullopt, never a partial
 * list; only the file functions also say why, through `error`.
 */
#include "cli/line_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace cli {

namespace {

// No newline here, since the text is already cut at it; \r counts as a blank so that CRLF files
// leave none on the last field.
constexpr const char* kBlanks = " \t\r\v\f";

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  while ((at = line.find_first_not_of(kBlanks, at)) != std::string::npos) {
    const size_t end = line.find_first_of(kBlanks, at);
    // For a field that ends the line, `end` is npos: substr then takes the rest, and the next
    // search, starting at npos, ends the loop.
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// A field left to the command line.
std::optional<std::string> given(const std::string& field) {
  if (field == "-") return std::nullopt;
  return field;
}

}  // namespace

std::optional<std::vector<LineEntry>> parse_lines_file(const std::string& text, const std::string& file_name,
                                                       std::string& error) {
  std::vector<LineEntry> lines;
  std::map<std::string, int> seen;  // device, and the line of the file that named it
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Counted before empty and comment lines are skipped, so that messages give the file's own
    // line numbers.
    ++number;
    // A # cuts the line wherever it stands, even inside a field.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    const std::vector<std::string> fields = fields_of(line);
    if (fields.empty()) continue;
    const std::string where = file_name + ":" + std::to_string(number);
    if (fields.size() > 3) {
      error = where + ": more than DEVICE, SPEED and AXES: '" + fields[3] + "'";
      return std::nullopt;
    }
    if (fields[0] == "-") {
      error = where + ": no device";
      return std::nullopt;
    }
    // emplace leaves an existing entry alone, so on a duplicate it->second is still the earlier
    // line's number.
    if (auto [it, fresh] = seen.emplace(fields[0], number); !fresh) {
      error = where + ": " + fields[0] + " is already line " + std::to_string(it->second);
      return std::nullopt;
    }
    LineEntry entry;
    entry.device = fields[0];
    if (fields.size() > 1) entry.speed = given(fields[1]);
    if (fields.size() > 2) entry.axes = given(fields[2]);
    entry.where = where;
    lines.push_back(std::move(entry));
  }
  if (lines.empty()) {
    error = file_name + ": names no line";
    return std::nullopt;
  }
  return lines;
}

std::optional<std::vector<LineEntry>> read_lines_file(const std::string& file_name, std::string& error) {
  std::FILE* f = std::fopen(file_name.c_str(), "rb");
  if (!f) {
    error = "cannot read " + file_name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose(), which may overwrite errno.
  const int e = errno;
  std::fclose(f);
  if (failed) {
    error = "cannot read " + file_name + ": " + std::strerror(e);
    return std::nullopt;
  }
  return parse_lines_file(text, file_name, error);
}

std::optional<std::vector<int>> parse_port_list(const std::string& text, int highest) {
  // One number from 1 to `highest`, all digits.
  auto number = [highest](const std::string& s) -> std::optional<int> {
    // At most nine digits keeps the value within a 32-bit int, so that stoi cannot throw.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int n = std::stoi(s);
    if (n < 1 || n > highest) return std::nullopt;
    return n;
  };
  std::vector<int> ports;
  std::set<int> seen;
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    // "1-3,5" gives 1, 2, 3, 5. An empty item, as after a trailing comma, fails in number(), and
    // so does "1-2-3", whose second part is "2-3".
    const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const size_t dash = item.find('-');
    const std::optional<int> first = number(item.substr(0, dash));
    const std::optional<int> last = dash == std::string::npos ? first : number(item.substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    for (int p = *first; p <= *last; ++p) {
      // A port named twice refuses the whole list, overlapping ranges such as "1-3,2" included.
      if (!seen.insert(p).second) return std::nullopt;
      ports.push_back(p);
    }
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return ports;
}

std::string line_file_name(const std::string& device) {
  const size_t slash = device.find_last_of("/\\");
  std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
                      c == '_' || c == '.';
    if (!kept) c = '_';
  }
  // With its first dot replaced, ".." becomes "_.", so the result is never a directory reference
  // or a hidden name.
  if (!name.empty() && name[0] == '.') name[0] = '_';
  return name.empty() ? "_" : name;
}

std::string with_line_name(const std::string& pattern, const std::string& device) {
  static const std::string kPlaceholder = "{line}";
  std::string out;
  size_t at = 0;
  // The search runs over the pattern, not the output, so inserted names are not scanned again:
  // "{line}.log" with "/dev/ttyS0" gives "ttyS0.log".
  for (size_t found; (found = pattern.find(kPlaceholder, at)) != std::string::npos; at = found + kPlaceholder.size())
    out += pattern.substr(at, found - at) + line_file_name(device);
  return out + pattern.substr(at);
}

}  // namespace cli
