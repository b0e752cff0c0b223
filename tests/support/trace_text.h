// A line's trace read back as its writer means it: the heading, then one
// line per frame (ACK, NAK, "MR", noise, event) with its time, direction,
// bytes, text and mark of damage, its rows of 16 bytes joined, then the
// ending. A row it cannot read fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

struct TraceLine {
  double time = 0;
  char mark = 0;               // '>' sent, '<' received, '*' an event
  std::string event;           // what a '*' line says
  std::vector<uint8_t> bytes;  // a '>' or '<' line's
  std::string hex;             // its bytes as written, "02 31 ...", all rows
  std::string text;            // one character per byte, all rows
  std::string damage;          // "", "!checksum", "!torn" or "!noise"

  // What follows the direction, as one row would have it:
  // "02 31 56 20 03 46   .1V .F".
  std::string rest() const {
    if (mark == '*') return event;
    return hex + "   " + text + (damage.empty() ? "" : "  " + damage);
  }
};

struct TraceText {
  std::string heading, ending;
  std::vector<TraceLine> lines;  // between the two

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const TraceLine& l : lines)
      if (l.mark == '*') out.push_back(l.event);
    return out;
  }
  // The hex of every line of one direction, in order.
  std::vector<std::string> hex(char mark) const {
    std::vector<std::string> out;
    for (const TraceLine& l : lines)
      if (l.mark == mark) out.push_back(l.hex);
    return out;
  }
  bool has(char mark, const std::string& rest) const {
    for (const TraceLine& l : lines)
      if (l.mark == mark && l.rest() == rest) return true;
    return false;
  }
};

namespace trace_text_detail {

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a row from `at` ("02 31 ... 46"), up to the three blanks
// before its text; false when they are not there.
inline bool read_hex(const std::string& row, size_t& at, TraceLine& l) {
  for (;;) {
    if (at + 2 > row.size() || hex_digit(row[at]) < 0 || hex_digit(row[at + 1]) < 0) return false;
    l.bytes.push_back(static_cast<uint8_t>(hex_digit(row[at]) * 16 + hex_digit(row[at + 1])));
    if (!l.hex.empty()) l.hex += ' ';
    l.hex += row.substr(at, 2);
    at += 2;
    if (row.compare(at, 3, "   ") == 0) return true;
    if (at >= row.size() || row[at] != ' ') return false;
    ++at;
  }
}

constexpr size_t kRowBytes = 16;
// Where the text of a later row begins: under the text of a full row.
constexpr size_t kTextColumn = 16 + kRowBytes * 3 - 1 + 3;

// A row of a '>' or '<' line from the hex on: its bytes, text and, on the
// first row, the damage.
inline bool read_row(const std::string& row, bool first_row, TraceLine& l) {
  size_t at = 16;
  const size_t before = l.bytes.size();
  if (!read_hex(row, at, l)) return false;
  const size_t n = l.bytes.size() - before;
  const size_t text_at = first_row ? at + 3 : kTextColumn;
  if (n > kRowBytes || text_at < at + 3 || row.find_first_not_of(' ', at) < text_at || text_at + n > row.size())
    return false;
  l.text += row.substr(text_at, n);
  at = text_at + n;
  if (at == row.size()) return true;
  if (!first_row) return false;
  if (row.compare(at, 3, "  !") != 0) return false;
  l.damage = row.substr(at + 2);
  return l.damage == "!checksum" || l.damage == "!torn" || l.damage == "!noise";
}

// A later row's start, "          +16   ": the offset of its first byte.
inline std::optional<size_t> row_offset(const std::string& row) {
  const size_t plus = row.find_first_not_of(' ');
  if (row.size() < 16 || plus >= 12 || row[plus] != '+' || row.compare(13, 3, "   ") != 0) return std::nullopt;
  size_t offset = 0;
  for (size_t i = plus + 1; i < 13; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(row[i]))) return std::nullopt;
    offset = offset * 10 + static_cast<size_t>(row[i] - '0');
  }
  return offset;
}

}  // namespace trace_text_detail

inline TraceText read_trace_text(const std::string& text) {
  TraceText t;
  std::istringstream in(text);
  std::vector<std::string> rows;
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  EXPECT_GE(rows.size(), 2u) << text;
  if (rows.size() < 2) return t;
  t.heading = rows.front();
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    if (const std::optional<size_t> offset = trace_text_detail::row_offset(row)) {
      TraceLine* l = t.lines.empty() ? nullptr : &t.lines.back();
      if (!l || l->mark == '*' || *offset != l->bytes.size() || *offset % trace_text_detail::kRowBytes != 0 ||
          !trace_text_detail::read_row(row, false, *l))
        ADD_FAILURE() << "not a later row of the line before: \"" << row << "\"";
      continue;
    }
    TraceLine l;
    const bool stamped = row.size() >= 16 && row[6] == '.' && row[13] == ' ' && row[15] == ' ' &&
                         std::isdigit(static_cast<unsigned char>(row[12]));
    l.mark = stamped ? row[14] : 0;
    if (l.mark == '*') {
      l.event = row.substr(16);
    } else if (!((l.mark == '>' || l.mark == '<') && trace_text_detail::read_row(row, true, l))) {
      ADD_FAILURE() << "not a trace line: \"" << row << "\"";
      continue;
    }
    l.time = std::stod(row.substr(0, 13));
    if (i + 1 == rows.size()) {
      t.ending = l.event;
    } else {
      t.lines.push_back(l);
    }
  }
  return t;
}

}  // namespace testsupport
