// One record of an Intel HEX file, read from its token (":" and hex digits).
// Reading never goes past the token; lower-case digits are the digits they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "flashprog/frames.h"

namespace flashprog {

// Why a file stops being read; every one names its line.
enum class HexFault {
  UndefinedType,   // value: the record type
  RecordTooLong,   // the record runs past the end of its 128-byte block
  ChecksumNotOk,   // value: the checksum field
  BadDigit,        // value: the character that is not a hex digit
  ShortRecord,     // the text ends before the record does
  TokenTooLong,    // longer than RecFile holds
  SegmentNotZero,  // value: the segment of a type 02 record
  BeyondFlash,     // value: the upper word of a type 04 record (0x0010 or more)
  GluedRecord,     // a ':' inside a token: a record run into the text or record before it
  BlocComesBack,   // value: the block (flash address / 128) that the file already left
};

inline constexpr uint8_t kDataRecord = 0x00, kEndRecord = 0x01, kSegmentRecord = 0x02,
                         kLinearRecord = 0x04;

struct HexRecord {
  uint8_t count = 0;
  uint16_t rec_start_add = 0;
  uint8_t record_type = 0;
  uint16_t word = 0;   // types 02 and 04: the segment or the upper address word
  Bloc mem_rec{};      // type 00: the data bytes at their offsets in the block
  unsigned in_bloc_add() const { return rec_start_add & 0x7Fu; }
};

struct RecordFault {
  HexFault fault;
  unsigned value = 0;
};

// Reads the record of `token` (which begins with ':') into `rec`. Types 00, 02
// and 04 are read to their checksum field and checked; the end-of-file record
// only to its type.
std::optional<RecordFault> parse_record(std::string_view token, HexRecord& rec);

// Value of one hex digit of either case; nullopt for any other character.
// Inline: a firmware file is read a digit at a time.
inline std::optional<unsigned> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

}  // namespace flashprog
