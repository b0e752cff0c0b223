// The firmware image of the flash jobs, gathered whole from its file before
// anything is sent: every byte at its flash address, so that each 128-byte
// block goes out once, in address order, with every byte the file gives and
// 0xFF for the bytes it does not.
//
// Intel HEX is read whole as the format has it (types 00 to 05, records in
// any order, every checksum); a raw binary is placed at an address given
// beside it.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flashprog/frames.h"

namespace flashprog::jobs {

// The drive's flash: 20-bit addresses.
inline constexpr uint32_t kFlashBytes = 1u << 20;

struct ImageBlock {
  uint32_t address = 0;  // a multiple of 128
  Bloc bytes{};
};

// Where execution starts, as a type 03 or 05 record gives it. Reported, not sent:
// the monitor has no order for it.
struct StartAddress {
  enum class Kind { kSegment, kLinear };
  Kind kind = Kind::kLinear;
  uint32_t value = 0;  // CS:IP as CS << 16 | IP, or the 32-bit EIP
};

class FirmwareImage {
 public:
  // Puts `data` from `address` on; `line` is where they come from (0: not
  // from a line). An error text when a byte lies beyond the flash or was
  // given another value before; the image is then unchanged by the bytes
  // from the faulty one on.
  std::optional<std::string> put(uint32_t address, std::span<const uint8_t> data, int line = 0);

  // Every block the file gives a byte of, in address order.
  std::vector<ImageBlock> blocks() const;
  size_t block_count() const { return blocks_.size(); }
  // Bytes the file gives (not counting the 0xFF fill).
  size_t bytes_given() const { return given_; }
  bool empty() const { return blocks_.empty(); }
  // The first and last address given.
  uint32_t lowest() const;
  uint32_t highest() const;

  std::optional<StartAddress> start;

 private:
  struct Entry {
    Bloc bytes;
    std::bitset<kBlocSize> given;
    std::array<int, kBlocSize> line{};
  };
  std::map<uint32_t, Entry> blocks_;  // by block number (address / 128)
  size_t given_ = 0;
};

struct ImageError {
  int line = 0;  // 0: the file as a whole
  std::string message;
};

struct ImageRead {
  std::optional<FirmwareImage> image;  // set when the file was good
  ImageError error;
};

// The whole text of an Intel HEX file. A UTF-8 byte order mark in front is
// skipped, and Ctrl-Z at the end (DOS's end-of-file mark); lines end in LF
// or CR LF; a line of blanks only is allowed; any other line must be one
// record, ':' and hex digits of either case, and nothing else but blanks
// after it. An image without data or without its end-of-file record is
// refused (a file cut short would otherwise program in part).
ImageRead read_intel_hex(std::string_view text);

// A raw binary, its first byte at `address`.
ImageRead read_raw_binary(std::span<const uint8_t> bytes, uint32_t address);

// The bytes [from, from + bytes.size()) as Intel HEX: 16-byte data records,
// a type 04 record where the upper address word changes, the end record, CR LF.
std::string write_intel_hex(uint32_t from, std::span<const uint8_t> bytes);
// The size of what write_intel_hex() writes for `count` bytes from `from`,
// whatever the bytes are.
uint64_t intel_hex_size(uint32_t from, uint64_t count);

}  // namespace flashprog::jobs
