#include "flashprog/jobs/firmware_image.h"

#include <algorithm>
#include <cstdio>

#include "flashprog/hex_record.h"

namespace flashprog::jobs {

namespace {

// `digits` is the least width: a value that needs more is written in full, 0x123456 for a width of
// 5.
std::string hex_text(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, static_cast<unsigned>(v));
  return buf;
}

std::string address_text(uint32_t a) { return hex_text(a, 5); }

std::string byte_text(uint8_t b) { return hex_text(b, 2); }

// What a character that is not a hex digit looks like in a message.
std::string character_text(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  return "byte " + byte_text(u);
}

constexpr uint8_t kData = 0x00, kEnd = 0x01, kSegment = 0x02, kStartSegment = 0x03, kLinear = 0x04,
                  kStartLinear = 0x05;

// The data bytes each type must have; -1 for any count.
int required_count(uint8_t type) {
  switch (type) {
    case kData: return -1;
    case kEnd: return 0;
    case kSegment: case kLinear: return 2;
    case kStartSegment: case kStartLinear: return 4;
    default: return -2;  // not a type
  }
}

constexpr std::string_view kBlanks = " \t\r";
constexpr char kCtrlZ = '\x1A';

// DOS tools end a text file with Ctrl-Z, some with a run of them; only a
// Ctrl-Z that nothing but blanks, line ends and more Ctrl-Z follow ends the text.
std::string_view before_dos_end_mark(std::string_view text) {
  for (;;) {
    const size_t last = text.find_last_not_of(" \t\r\n");
    if (last == std::string_view::npos || text[last] != kCtrlZ) return text;
    text = text.substr(0, last);
  }
}

std::string_view without_trailing_blanks(std::string_view line) {
  const size_t last = line.find_last_not_of(kBlanks);
  return last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
}

class HexReader {
 public:
  ImageRead read(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    text = before_dos_end_mark(text);
    int line_no = 0;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      pos = end == std::string_view::npos ? text.size() : end + 1;
      ++line_no;
      line = without_trailing_blanks(line);
      if (line.empty()) continue;
      if (ended_) return fail(line_no, "text after the end-of-file record (line " + std::to_string(end_line_) + ")");
      if (auto e = record(line, line_no)) return fail(line_no, *e);
    }
    if (!ended_) return fail(0, "no end-of-file record: the file is cut short");
    if (image_.empty()) return fail(0, "the file holds no data");
    ImageRead r;
    r.image = std::move(image_);
    return r;
  }

 private:
  static ImageRead fail(int line, std::string message) {
    ImageRead r;
    r.error = {line, std::move(message)};
    return r;
  }

  std::optional<std::string> record(std::string_view line, int line_no) {
    if (line[0] != ':') return "not a record: it does not begin with ':'";
    std::vector<uint8_t>& bytes = record_bytes_;
    bytes.clear();
    size_t i = 1;
    for (; i + 1 < line.size(); i += 2) {
      auto hi = hex_value(line[i]), lo = hex_value(line[i + 1]);
      if (!hi) return bad_character(line, i);
      if (!lo) return bad_character(line, i + 1);
      bytes.push_back(static_cast<uint8_t>(*hi * 16 + *lo));
    }
    if (i < line.size()) {
      if (!hex_value(line[i])) return bad_character(line, i);
      return std::string("an odd number of hex digits");
    }
    if (bytes.size() < 5) return std::string("a record too short for its count, address, type and checksum");
    const size_t count = bytes[0];
    if (bytes.size() != count + 5)
      return "the byte count says " + std::to_string(count) + " data bytes, the record holds " +
             std::to_string(bytes.size() - 5);
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0) {
      const uint8_t field = bytes.back();
      return "checksum " + byte_text(field) + " wrong, " + byte_text(static_cast<uint8_t>(field - sum)) + " expected";
    }
    const uint16_t offset = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
    const uint8_t type = bytes[3];
    const std::span<const uint8_t> data(bytes.data() + 4, count);
    const int required = required_count(type);
    if (required == -2) return "record type " + byte_text(type) + " is not an Intel HEX record type";
    if (required >= 0 && static_cast<int>(count) != required)
      return "a type " + byte_text(type) + " record holds " + std::to_string(required) + " data bytes, this one " +
             std::to_string(count);
    const uint32_t value = count >= 2 ? static_cast<uint32_t>(data[0] << 8 | data[1]) : 0;
    switch (type) {
      case kData: return put_data(offset, data, line_no);
      case kEnd:
        ended_ = true;
        end_line_ = line_no;
        return std::nullopt;
      case kSegment:
        segmented_ = true;
        base_ = value << 4;
        return std::nullopt;
      case kLinear:
        segmented_ = false;
        base_ = value << 16;
        return std::nullopt;
      default: {  // 03, 05
        const uint32_t v = static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
                           static_cast<uint32_t>(data[2]) << 8 | data[3];
        image_.start = StartAddress{type == kStartSegment ? StartAddress::Kind::kSegment : StartAddress::Kind::kLinear, v};
        return std::nullopt;
      }
    }
  }

  static std::string bad_character(std::string_view line, size_t at) {
    return character_text(line[at]) + " in column " + std::to_string(at + 1) + " is not a hex digit";
  }

  // Under a segment base the offset wraps within its 64 KiB segment; under a
  // linear base the address runs on.
  std::optional<std::string> put_data(uint16_t offset, std::span<const uint8_t> data, int line_no) {
    size_t done = 0;
    while (done < data.size()) {
      const uint32_t at = segmented_ ? base_ + ((offset + done) & 0xFFFFu) : base_ + offset + static_cast<uint32_t>(done);
      size_t run = data.size() - done;
      // Offset 0xFFF8 with 16 bytes: a run of 8 up to the segment's end, then 8 from the base
      // itself.
      if (segmented_) run = std::min<size_t>(run, 0x10000u - ((offset + done) & 0xFFFFu));
      if (auto e = image_.put(at, data.subspan(done, run), line_no)) return e;
      done += run;
    }
    return std::nullopt;
  }

  FirmwareImage image_;
  std::vector<uint8_t> record_bytes_;  // the record being read: one buffer for all of them
  bool segmented_ = false;
  uint32_t base_ = 0;
  bool ended_ = false;
  int end_line_ = 0;
};

}  // namespace

std::optional<std::string> FirmwareImage::put(uint32_t address, std::span<const uint8_t> data, int line) {
  size_t i = 0;
  while (i < data.size()) {
    const uint64_t a = static_cast<uint64_t>(address) + i;
    if (a >= kFlashBytes)
      return "address " + hex_text(static_cast<uint32_t>(a), 5) + " lies beyond the 1 MiB flash (last address 0xFFFFF)";
    const auto at = static_cast<uint32_t>(a);
    // The block is looked up once for the bytes that fall in it; the flash
    // ends at a block's end, so none of them lies beyond it.
    static_assert(kFlashBytes % kBlocSize == 0);
    auto [it, fresh] = blocks_.try_emplace(at / kBlocSize);
    Entry& e = it->second;
    if (fresh) e.bytes.fill(0xFF);
    const size_t first = at % kBlocSize, end = std::min<size_t>(kBlocSize, first + (data.size() - i));
    for (size_t k = first; k < end; ++k, ++i) {
      if (e.given[k]) {
        if (e.bytes[k] != data[i]) {
          std::string where = e.line[k] > 0 ? " by line " + std::to_string(e.line[k]) : "";
          return "address " + address_text(static_cast<uint32_t>(at - first + k)) + " was given " +
                 byte_text(e.bytes[k]) + where + ", here " + byte_text(data[i]);
        }
        continue;
      }
      e.bytes[k] = data[i];
      e.given[k] = true;
      e.line[k] = line;
      ++given_;
    }
  }
  return std::nullopt;
}

std::vector<ImageBlock> FirmwareImage::blocks() const {
  std::vector<ImageBlock> out;
  out.reserve(blocks_.size());
  for (const auto& [n, e] : blocks_) out.push_back({n * static_cast<uint32_t>(kBlocSize), e.bytes});
  return out;
}

uint32_t FirmwareImage::lowest() const {
  if (blocks_.empty()) return 0;
  const auto& [n, e] = *blocks_.begin();
  size_t k = 0;
  while (!e.given[k]) ++k;
  return n * static_cast<uint32_t>(kBlocSize) + static_cast<uint32_t>(k);
}

uint32_t FirmwareImage::highest() const {
  if (blocks_.empty()) return 0;
  const auto& [n, e] = *blocks_.rbegin();
  size_t k = kBlocSize - 1;
  while (!e.given[k]) --k;
  return n * static_cast<uint32_t>(kBlocSize) + static_cast<uint32_t>(k);
}

ImageRead read_intel_hex(std::string_view text) { return HexReader().read(text); }

ImageRead read_raw_binary(std::span<const uint8_t> bytes, uint32_t address) {
  ImageRead r;
  if (bytes.empty()) {
    r.error = {0, "the file is empty"};
    return r;
  }
  // Exactly reaching the end is allowed: 128 bytes from 0xFFF80 make 0x100000.
  if (static_cast<uint64_t>(address) + bytes.size() > kFlashBytes) {
    r.error = {0, std::to_string(bytes.size()) + " bytes from " + address_text(address) +
                      " run beyond the 1 MiB flash (last address 0xFFFFF)"};
    return r;
  }
  FirmwareImage image;
  // No error can come back: the range was tested above and no address is given twice.
  image.put(address, bytes);
  r.image = std::move(image);
  return r;
}

std::string write_intel_hex(uint32_t from, std::span<const uint8_t> bytes) {
  std::string out;
  auto record = [&out](uint16_t address, uint8_t type, std::span<const uint8_t> data) {
    char hex[3];
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFFu) + type;
    auto put = [&](unsigned b) {
      std::snprintf(hex, sizeof hex, "%02X", b & 0xFFu);
      out += hex;
    };
    out += ':';
    put(static_cast<unsigned>(data.size()));
    put(address >> 8);
    put(address);
    put(type);
    for (uint8_t b : data) {
      put(b);
      sum += b;
    }
    // Two's complement of the sum. A sum of 0 gives 0x100, which put() cuts to 00; the end record
    // sums to 1 and gets FF.
    put(0x100u - (sum & 0xFFu));
    out += "\r\n";
  };
  // Readers begin with upper word 0, so data below 0x10000 need no type 04 record first.
  uint32_t upper = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    const uint32_t a = from + static_cast<uint32_t>(i);
    if ((a >> 16) != upper) {
      upper = a >> 16;
      const uint8_t word[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
      record(0, kLinear, word);
    }
    // A record ends at 16 bytes and never runs across a 64 KiB boundary.
    size_t n = std::min<size_t>({16, bytes.size() - i, 0x10000u - (a & 0xFFFFu)});
    // From 0xFFF8, 16 bytes become 8 at FFF8, a type 04 record with 0x0001, and 8 at 0000.
    record(static_cast<uint16_t>(a), kData, bytes.subspan(i, n));
    i += n;
  }
  record(0, kEnd, {});
  return out;
}

uint64_t intel_hex_size(uint32_t from, uint64_t count) {
  constexpr uint64_t kRecord = 13;  // ':', length, address, type, checksum, CR LF: all but the data
  uint64_t size = kRecord;          // the end record
  const uint64_t end = from + count;
  for (uint64_t a = from; a < end;) {
    const uint64_t upto = std::min(end, (a | 0xFFFFu) + 1);
    if (a >> 16) size += kRecord + 4;  // the type 04 record into this 64 KiB
    const uint64_t n = upto - a;
    size += (n + 15) / 16 * kRecord + 2 * n;
    a = upto;
  }
  return size;
}

}  // namespace flashprog::jobs
