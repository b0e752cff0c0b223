#include "flashprog/hex_record.h"

namespace flashprog {

namespace {

// The digits of a record after its ':', with the running byte sum.
class RecordText {
 public:
  // Starts at 1, past the ':' that the token must begin with.
  explicit RecordText(std::string_view token) : text_(token), pt_recfile_(1) {}

  std::optional<RecordFault> conv_next_byte(uint8_t& out) {
    unsigned v = 0;
    if (auto f = digits(2, v)) return f;
    out = static_cast<uint8_t>(v);
    checksum_ = static_cast<uint8_t>(checksum_ + out);
    return std::nullopt;
  }
  std::optional<RecordFault> conv_next_word(uint16_t& out) {
    unsigned v = 0;
    if (auto f = digits(4, v)) return f;
    out = static_cast<uint16_t>(v);
    // A word counts as its two bytes: 0x1234 adds 0x12 + 0x34 = 0x46.
    checksum_ = static_cast<uint8_t>(checksum_ + (out >> 8) + (out & 0xFF));
    return std::nullopt;
  }
  uint8_t checksum() const { return checksum_; }

 private:
  std::optional<RecordFault> digits(int n, unsigned& v) {
    for (int i = 0; i < n; ++i) {
      if (pt_recfile_ >= text_.size()) return RecordFault{HexFault::ShortRecord};
      char c = text_[pt_recfile_++];
      auto d = hex_value(c);
      if (!d) return RecordFault{HexFault::BadDigit, static_cast<unsigned char>(c)};
      v = v * 16 + *d;
    }
    return std::nullopt;
  }

  std::string_view text_;
  size_t pt_recfile_;
  uint8_t checksum_ = 0;
};

}  // namespace

std::optional<RecordFault> parse_record(std::string_view token, HexRecord& rec) {
  RecordText text(token);
  if (auto f = text.conv_next_byte(rec.count)) return f;
  if (auto f = text.conv_next_word(rec.rec_start_add)) return f;
  if (auto f = text.conv_next_byte(rec.record_type)) return f;

  switch (rec.record_type) {
    case kEndRecord:
      return std::nullopt;
    case kSegmentRecord:
    case kLinearRecord: {
      // These steer where all following data go, so they are checked like data.
      if (auto f = text.conv_next_word(rec.word)) return f;
      uint8_t byte = 0;
      if (auto f = text.conv_next_byte(byte)) return f;
      // The checksum field is in the sum too, so a good record comes to 0 modulo 256.
      if (text.checksum() != 0) return RecordFault{HexFault::ChecksumNotOk, byte};
      // Tested after the checksum, so a damaged word is told as a checksum fault.
      if (rec.record_type == kSegmentRecord && rec.word != 0) return RecordFault{HexFault::SegmentNotZero, rec.word};
      if (rec.record_type == kLinearRecord && rec.word >= 0x0010) return RecordFault{HexFault::BeyondFlash, rec.word};
      return std::nullopt;
    }
    case kDataRecord: {
      // Offset 0x70 with 16 bytes ends at 128 and fits, with 17 it does not; past this test the
      // index into mem_rec stays in range.
      if (rec.in_bloc_add() + rec.count > kBlocSize) return RecordFault{HexFault::RecordTooLong};
      for (unsigned i = 0; i < rec.count; ++i) {
        if (auto f = text.conv_next_byte(rec.mem_rec[rec.in_bloc_add() + i])) return f;
      }
      uint8_t byte = 0;
      if (auto f = text.conv_next_byte(byte)) return f;
      if (text.checksum() != 0) return RecordFault{HexFault::ChecksumNotOk, byte};
      return std::nullopt;
    }
    default:
      return RecordFault{HexFault::UndefinedType, rec.record_type};
  }
}

}  // namespace flashprog
