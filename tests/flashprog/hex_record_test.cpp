// Reading one HEX record: both cases of digits, and every way a record can be
// unfit, each named, nothing read past the token.
#include <gtest/gtest.h>

#include "flashprog/hex_record.h"

namespace flashprog {
namespace {

// A block is 128 bytes, so offset 0x85 lies 5 bytes into its block and the three data bytes fill
// mem_rec[5] to [7]. parse_record returns a fault or nothing, hence ASSERT_FALSE for success.
TEST(HexRecord, DataRecordLandsAtItsOffsetInTheBlock) {
  HexRecord rec;
  ASSERT_FALSE(parse_record(":0300850001020372", rec));
  EXPECT_EQ(rec.count, 3);
  EXPECT_EQ(rec.rec_start_add, 0x0085);
  EXPECT_EQ(rec.in_bloc_add(), 5u);
  EXPECT_EQ(rec.mem_rec[5], 0x01);
  EXPECT_EQ(rec.mem_rec[7], 0x03);
}

// Comparing the whole buffers also covers the bytes around the two that the record sets.
TEST(HexRecord, LowerCaseDigitsAreTheDigitsTheyAre) {
  HexRecord upper, lower;
  ASSERT_FALSE(parse_record(":02001000ABCD76", upper));
  ASSERT_FALSE(parse_record(":02001000abcd76", lower));
  EXPECT_EQ(lower.mem_rec[0x10], 0xAB);
  EXPECT_EQ(lower.mem_rec[0x11], 0xCD);
  EXPECT_EQ(lower.mem_rec, upper.mem_rec);
}

TEST(HexRecord, UpperWordOfLinearAddress) {
  HexRecord rec;
  ASSERT_FALSE(parse_record(":020000040001F9", rec));
  EXPECT_EQ(rec.record_type, kLinearRecord);
  EXPECT_EQ(rec.word, 0x0001);
}

// The token stops after the type, without a checksum field, and is still accepted.
TEST(HexRecord, EndRecordIsReadToItsType) {
  HexRecord rec;
  EXPECT_FALSE(parse_record(":00000001", rec));
  EXPECT_EQ(rec.record_type, kEndRecord);
}

struct FaultCase {
  const char* name;
  const char* token;
  HexFault fault;
  // What the fault points at: the offending character, the checksum as written, the record type or
  // the address word; 0 where the fault has no such detail.
  unsigned value;
};

// Tests are named by their case, not by a dump of its bytes.
inline void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
class HexRecordFault : public testing::TestWithParam<FaultCase> {};

TEST_P(HexRecordFault, IsNamed) {
  HexRecord rec;
  auto f = parse_record(GetParam().token, rec);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->fault, GetParam().fault);
  EXPECT_EQ(f->value, GetParam().value);
}

// The type, segment and upper-word cases carry correct checksums, so only the named fault can
// reject them. For type_03 the bytes sum to 0x17, and 0x100 - 0x17 = 0xE9. runs_past_block needs
// 0x71 + 0x10 = 0x81 bytes of a 0x80-byte block; its checksum would have to be 07, not 00, so the
// length fault must be reported ahead of the checksum fault. Upper word 0x0010 means address
// 0x100000, the first one past 1 MiB.
INSTANTIATE_TEST_SUITE_P(
    Records, HexRecordFault,
    testing::Values(
        FaultCase{"letter_in_data", ":02001000AG0044", HexFault::BadDigit, 'G'},
        FaultCase{"sign_in_count", ":-2001000ABCD76", HexFault::BadDigit, '-'},
        FaultCase{"data_short_of_count", ":10000000AABB", HexFault::ShortRecord, 0},
        FaultCase{"checksum_field_missing", ":02001000ABCD", HexFault::ShortRecord, 0},
        FaultCase{"header_cut", ":1000", HexFault::ShortRecord, 0},
        FaultCase{"checksum_wrong", ":02001000ABCD77", HexFault::ChecksumNotOk, 0x77},
        FaultCase{"runs_past_block", ":10007100000102030405060708090A0B0C0D0E0F00", HexFault::RecordTooLong, 0},
        FaultCase{"type_03", ":0400000300001000E9", HexFault::UndefinedType, 3},
        FaultCase{"type_05", ":04000005000010FFE8", HexFault::UndefinedType, 5},
        FaultCase{"segment_not_zero", ":020000021000EC", HexFault::SegmentNotZero, 0x1000},
        FaultCase{"upper_word_past_1MiB", ":020000040010EA", HexFault::BeyondFlash, 0x0010},
        FaultCase{"upper_word_checksum_wrong", ":020000040001F8", HexFault::ChecksumNotOk, 0xF8},
        FaultCase{"segment_word_cut", ":0200000210", HexFault::ShortRecord, 0}),
    [](const testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

TEST(HexRecord, SegmentZeroIsAccepted) {
  HexRecord rec;
  EXPECT_FALSE(parse_record(":020000020000FC", rec));
  EXPECT_EQ(rec.word, 0);
}

// The last byte lands at 0x70 + 0x0F = 0x7F, the end of the block; starting one byte later is the
// runs_past_block case.
TEST(HexRecord, RecordOf0x70PlusSixteenFitsItsBlock) {
  HexRecord rec;
  EXPECT_FALSE(parse_record(":10007000000102030405060708090A0B0C0D0E0F08", rec));
  EXPECT_EQ(rec.mem_rec[0x7F], 0x0F);
}

}  // namespace
}  // namespace flashprog
