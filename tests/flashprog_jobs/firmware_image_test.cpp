// The jobs' firmware image reader: what lands at which flash address, and
// every file it refuses, with the line named.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "flashprog/jobs/firmware_image.h"
#include "tests/flashprog/hex_text.h"

namespace {

using flashprog::jobs::FirmwareImage;
using flashprog::jobs::ImageRead;
using flashprog::jobs::intel_hex_size;
using flashprog::jobs::read_intel_hex;
using flashprog::jobs::read_raw_binary;
using flashprog::jobs::StartAddress;
using flashprog::jobs::write_intel_hex;
using tarntest::counting;
using tarntest::data;
using tarntest::kEnd;
using tarntest::record;
using tarntest::segment;
using tarntest::upper_word;

// The image as address -> byte for the bytes the file gives.
std::map<uint32_t, uint8_t> given(const FirmwareImage& image) {
  // Keyed by flash address, so one comparison of two maps finds a missing byte, a wrong one and a
  // stray one elsewhere in the image alike.
  std::map<uint32_t, uint8_t> out;
  // Only bytes that differ from the fill, or that tests put as non-0xFF, can be told apart here,
  // so the cases below never give 0xFF.
  for (const auto& b : image.blocks())
    for (size_t i = 0; i < b.bytes.size(); ++i)
      if (b.bytes[i] != 0xFF) out[b.address + static_cast<uint32_t>(i)] = b.bytes[i];
  return out;
}

struct GoodCase {
  const char* name;
  std::string text;
  // Flash addresses, after any linear or segment base has been applied. No value here may be 0xFF,
  // since given() leaves such bytes out and the maps would then differ.
  std::map<uint32_t, uint8_t> expected;
};

// Lays the bytes at consecutive addresses with no wrap of any kind. A case whose record wraps has
// to be put together from two runs.
std::map<uint32_t, uint8_t> run_of(uint32_t at, const std::vector<uint8_t>& bytes) {
  std::map<uint32_t, uint8_t> m;
  for (size_t i = 0; i < bytes.size(); ++i) m[at + static_cast<uint32_t>(i)] = bytes[i];
  return m;
}

std::map<uint32_t, uint8_t> merged(std::initializer_list<std::map<uint32_t, uint8_t>> parts) {
  std::map<uint32_t, uint8_t> m;
  // insert() keeps the entry already there when an address comes twice, so the parts are meant not
  // to overlap; otherwise the later part's byte would be dropped silently.
  for (const auto& p : parts) m.insert(p.begin(), p.end());
  return m;
}

void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class GoodFiles : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodFiles, PutEveryByteAtItsFlashAddress) {
  const GoodCase& c = GetParam();
  ImageRead r = read_intel_hex(c.text);
  // An ASSERT, because the next line dereferences the image. On failure it prints the reader's own
  // line and reason.
  ASSERT_TRUE(r.image) << "line " << r.error.line << ": " << r.error.message;
  EXPECT_EQ(given(*r.image), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Records, GoodFiles,
    testing::Values(
        GoodCase{"PlainData", data(0x0100, counting(16, 1)) + kEnd, run_of(0x100, counting(16, 1))},
        GoodCase{"LinearBase", upper_word(0x000F) + data(0xFFF0, counting(16, 1)) + kEnd, run_of(0xFFFF0, counting(16, 1))},
        // Under a linear base a record runs on across 64 KiB.
        GoodCase{"LinearRecordAcross64KiB", data(0xFFF8, counting(16, 1)) + kEnd, run_of(0xFFF8, counting(16, 1))},
        GoodCase{"SegmentBase", segment(0x1000) + data(0x0010, counting(4, 1)) + kEnd, run_of(0x10010, counting(4, 1))},
        // Under a segment base the offset wraps within its segment.
        GoodCase{"SegmentOffsetWraps", segment(0x1000) + data(0xFFFE, counting(4, 1)) + kEnd,
                 merged({run_of(0x1FFFE, counting(2, 1)), run_of(0x10000, counting(2, 3))})},
        GoodCase{"SegmentThenLinear", segment(0x2000) + data(0, {0x11}) + upper_word(1) + data(0, {0x22}) + kEnd,
                 {{0x20000, 0x11}, {0x10000, 0x22}}},
        // Any order: gathered whole, so a block's later record fills it too.
        GoodCase{"RecordsOutOfOrder", data(0x0210, counting(16, 0x30)) + data(0x0100, counting(8, 1)) +
                                          data(0x0200, counting(16, 0x20)) + kEnd,
                 merged({run_of(0x100, counting(8, 1)), run_of(0x200, counting(32, 0x20))})},
        GoodCase{"SameBytesTwice", data(0x40, {1, 2, 3}) + data(0x41, {2, 3, 4}) + kEnd,
                 {{0x40, 1}, {0x41, 2}, {0x42, 3}, {0x43, 4}}},
        GoodCase{"LowerCaseDigits", ":0400100001a2c3e4a2\n:00000001ff\n", {{0x10, 0x01}, {0x11, 0xA2}, {0x12, 0xC3}, {0x13, 0xE4}}},
        GoodCase{"ByteOrderMarkAndLfLines", "\xEF\xBB\xBF" + record(0x20, 0, {5}) + "\n" + ":00000001FF\n", {{0x20, 5}}},
        GoodCase{"BlankLinesAndNoFinalLineEnd", "\r\n" + data(0x20, {5}) + "   \r\n:00000001FF", {{0x20, 5}}},
        GoodCase{"ZeroCountDataRecord", data(0x30, {}) + data(0x31, {7}) + kEnd, {{0x31, 7}}},
        GoodCase{"LastFlashByte", upper_word(0x000F) + data(0xFFFF, {9}) + kEnd, {{0xFFFFF, 9}}},
        // DOS tools end a text file with Ctrl-Z and leave blanks behind records.
        GoodCase{"CtrlZAfterTheEndRecordsLineEnd", data(0x20, {5}) + kEnd + "\x1A", {{0x20, 5}}},
        GoodCase{"CtrlZRightAfterTheEndRecord", data(0x20, {5}) + ":00000001FF\x1A", {{0x20, 5}}},
        GoodCase{"CtrlZPaddingAndALineEnd", data(0x20, {5}) + kEnd + "\x1A\x1A\x1A\r\n", {{0x20, 5}}},
        GoodCase{"BlanksAndTabsAfterRecords", record(0x20, 0, {5}) + " \t \r\n" + record(0x21, 0, {6}) + "\t\n" + kEnd,
                 {{0x20, 5}, {0x21, 6}}},
        GoodCase{"BlanksAfterTheEndRecord", data(0x20, {5}) + ":00000001FF   \r\n", {{0x20, 5}}},
        GoodCase{"BlanksAfterTheEndRecordThenCtrlZ", data(0x20, {5}) + ":00000001FF \t\x1A", {{0x20, 5}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareImage, BlocksGoInAddressOrderFilledWithFF) {
  // The higher record comes first, so address order in the result has to come from the reader.
  // Address 0x85 belongs to the block at 0x80 with offset 5, and the untouched blocks between
  // 0x100 and 0x2FF don't appear at all.
  ImageRead r = read_intel_hex(data(0x0300, {0xAA}) + data(0x0085, {0x01, 0x02}) + kEnd);
  ASSERT_TRUE(r.image) << r.error.message;
  auto blocks = r.image->blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].address, 0x80u);
  EXPECT_EQ(blocks[1].address, 0x300u);
  EXPECT_EQ(blocks[0].bytes[5], 0x01);
  EXPECT_EQ(blocks[0].bytes[6], 0x02);
  EXPECT_EQ(blocks[0].bytes[0], 0xFF);
  EXPECT_EQ(blocks[0].bytes[127], 0xFF);
  EXPECT_EQ(blocks[1].bytes[0], 0xAA);
  // These three speak of bytes the file gave, not of the fill: 3 and not 256, and 0x85 rather than
  // the block's start 0x80.
  EXPECT_EQ(r.image->bytes_given(), 3u);
  EXPECT_EQ(r.image->lowest(), 0x85u);
  EXPECT_EQ(r.image->highest(), 0x300u);
}

TEST(FirmwareImage, GivenFFBytesCountAndOverlapLikeAnyOther) {
  // Whether an address was given can't be read from its value, as 0xFF is also the fill. The same
  // 0xFF twice counts as one byte, and a block that holds nothing else still exists.
  ImageRead same = read_intel_hex(data(0x10, {0xFF}) + data(0x10, {0xFF}) + kEnd);
  ASSERT_TRUE(same.image) << same.error.message;
  EXPECT_EQ(same.image->bytes_given(), 1u);
  EXPECT_EQ(same.image->block_count(), 1u);
  ImageRead other = read_intel_hex(data(0x10, {0xFF}) + data(0x10, {0x00}) + kEnd);
  EXPECT_FALSE(other.image);
  EXPECT_EQ(other.error.line, 2);
}

TEST(FirmwareImage, StartAddressRecordsAreReported) {
  struct Case {
    std::string record;
    StartAddress::Kind kind;
    uint32_t value;
  };
  // The four bytes are joined with the highest first, for both types: 00 01 80 00 becomes
  // 0x00018000. For type 03 the value stays the raw 32 bits and isn't turned into a flash address.
  for (const Case& c : {Case{record(0, 0x03, {0x12, 0x34, 0x56, 0x78}), StartAddress::Kind::kSegment, 0x12345678},
                        Case{record(0, 0x05, {0x00, 0x01, 0x80, 0x00}), StartAddress::Kind::kLinear, 0x00018000}}) {
    // The data record is needed because a file without any data is refused, and then there would
    // be no image to hold the start address.
    ImageRead r = read_intel_hex(data(0, {1}) + c.record + "\r\n" + kEnd);
    ASSERT_TRUE(r.image) << r.error.message;
    ASSERT_TRUE(r.image->start);
    EXPECT_EQ(r.image->start->kind, c.kind);
    EXPECT_EQ(r.image->start->value, c.value);
  }
  ImageRead none = read_intel_hex(data(0, {1}) + kEnd);
  ASSERT_TRUE(none.image);
  EXPECT_FALSE(none.image->start);
}

// For a file with one fault. The message is matched in part, so a case names the figures that
// matter, such as the column or the two byte values, and leaves the rest of the wording free.
struct BadCase {
  const char* name;
  std::string text;
  int line;             // 0: the file as a whole
  std::string message;  // a part of the message
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadFiles : public testing::TestWithParam<BadCase> {};

TEST_P(BadFiles, AreRefusedNamingTheLine) {
  const BadCase& c = GetParam();
  ImageRead r = read_intel_hex(c.text);
  ASSERT_FALSE(r.image);
  EXPECT_EQ(r.error.line, c.line) << r.error.message;
  EXPECT_NE(r.error.message.find(c.message), std::string::npos) << r.error.message;
}

const std::string kGood = data(0x10, {1, 2});

INSTANTIATE_TEST_SUITE_P(
    Records, BadFiles,
    testing::Values(
        BadCase{"WrongChecksum", kGood + ":0200200001020A\r\n" + kEnd, 2, "checksum 0x0A wrong, 0xDB expected"},
        BadCase{"WrongChecksumOfEndRecord", kGood + ":00000001FE\r\n", 2, "checksum"},
        BadCase{"WrongChecksumOfLinearRecord", ":020000040001FA\r\n" + kGood + kEnd, 1, "checksum"},
        BadCase{"NotAHexDigit", kGood + ":02002000G102DB\r\n" + kEnd, 2, "'G' in column 10 is not a hex digit"},
        BadCase{"ControlByteInRecord", kGood + ":0200200001\x01" "02DB\r\n" + kEnd, 2, "byte 0x01 in column 12"},
        BadCase{"TrailingText", kGood + record(0x20, 0, {1}) + " ; boot code\r\n" + kEnd, 2, "' ' in column"},
        BadCase{"NoColon", kGood + "0200200001020A\r\n" + kEnd, 2, "does not begin with ':'"},
        BadCase{"CommentLine", "; made by hand\r\n" + kGood + kEnd, 1, "does not begin with ':'"},
        BadCase{"OddDigits", kGood + ":020020000102D\r\n" + kEnd, 2, "odd number of hex digits"},
        BadCase{"TooShort", ":0000\r\n" + kEnd, 1, "too short"},
        BadCase{"CountLongerThanData", kGood + ":0400200001DA\r\n" + kEnd, 2, "says 4 data bytes, the record holds 1"},
        BadCase{"CountShorterThanData", kGood + ":000020000102DC\r\n" + kEnd, 2, "says 0 data bytes, the record holds 2"},
        BadCase{"UndefinedType", kGood + record(0, 0x06, {}) + "\r\n" + kEnd, 2, "record type 0x06"},
        BadCase{"EndRecordWithData", kGood + record(0, 0x01, {0}) + "\r\n", 2, "holds 0 data bytes, this one 1"},
        BadCase{"LinearRecordOfThreeBytes", record(0, 0x04, {0, 1, 2}) + "\r\n" + kGood + kEnd, 1, "holds 2 data bytes"},
        BadCase{"StartRecordOfTwoBytes", kGood + record(0, 0x05, {0, 1}) + "\r\n" + kEnd, 2, "holds 4 data bytes"},
        BadCase{"OverlapWithOtherBytes", kGood + data(0x11, {9}) + kEnd, 2, "address 0x00011 was given 0x02 by line 1, here 0x09"},
        // A record over a block's end: the byte named is the one in the next block.
        BadCase{"OverlapInTheNextBlock", data(0x81, {4}) + data(0x7E, {1, 2, 3, 5}) + kEnd, 2,
                "address 0x00081 was given 0x04 by line 1, here 0x05"},
        BadCase{"BeyondFlashByUpperWord", upper_word(0x0010) + data(0, {1}) + kEnd, 2, "address 0x100000 lies beyond"},
        BadCase{"BeyondFlashAtItsEnd", upper_word(0x000F) + data(0xFFFF, {1, 2}) + kEnd, 2, "address 0x100000 lies beyond"},
        BadCase{"BeyondFlashBySegment", segment(0xFFFF) + data(0x0010, {1}) + kEnd, 2, "beyond the 1 MiB flash"},
        BadCase{"TextAfterEnd", kGood + kEnd + data(0x40, {1}), 3, "text after the end-of-file record (line 2)"},
        BadCase{"RecordAfterEndThenCtrlZ", kGood + kEnd + data(0x40, {1}) + "\x1A", 3, "text after the end-of-file record"},
        // Only the file's last bytes may be Ctrl-Z: one before the end record is no end of the text.
        BadCase{"CtrlZBeforeTheEndRecord", kGood + "\x1A\r\n" + kEnd, 2, "does not begin with ':'"},
        BadCase{"CtrlZInsideARecord", kGood + ":0200200001\x1A" "02DB\r\n" + kEnd, 2, "byte 0x1A in column 12"},
        BadCase{"CtrlZEndsTheFileBeforeTheEndRecord", kGood + "\x1A", 0, "no end-of-file record"},
        BadCase{"BlanksBeforeTextAfterARecord", kGood + record(0x20, 0, {1}) + "  x\r\n" + kEnd, 2, "' ' in column 14"},
        BadCase{"NoEndRecord", kGood, 0, "no end-of-file record"},
        BadCase{"CutInARecord", kGood + ":10004000", 2, "too short"},
        BadCase{"NoData", kEnd, 0, "holds no data"},
        BadCase{"EmptyFile", "", 0, "no end-of-file record"},
        BadCase{"ByteOrderMarkOnLaterLine", kGood + "\xEF\xBB\xBF" + kEnd, 2, "does not begin with ':'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RawBinary, IsPlacedAtItsAddress) {
  const std::vector<uint8_t> bytes = counting(200, 1);
  // 0x1FFC0 lies 0x40 into the block at 0x1FF80, so the 200 bytes split into 64, 128 and 8. The
  // last block therefore ends its data at offset 7 with the value 200 and is filled with 0xFF from
  // offset 8 on.
  ImageRead r = read_raw_binary(bytes, 0x1FFC0);
  ASSERT_TRUE(r.image) << r.error.message;
  auto blocks = r.image->blocks();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].address, 0x1FF80u);
  EXPECT_EQ(blocks[0].bytes[0x3F], 0xFF);
  EXPECT_EQ(blocks[0].bytes[0x40], 1);
  EXPECT_EQ(blocks[2].address, 0x20080u);
  EXPECT_EQ(blocks[2].bytes[7], 200);
  EXPECT_EQ(blocks[2].bytes[8], 0xFF);
}

TEST(RawBinary, EmptyOrPastTheFlashIsRefused) {
  EXPECT_NE(read_raw_binary({}, 0).error.message.find("empty"), std::string::npos);
  const std::vector<uint8_t> two(2, 0);
  // Two bytes at 0xFFFFE take the last two places of the flash and are accepted. One address
  // higher, the second byte would fall on 0x100000, and the whole file is refused.
  EXPECT_TRUE(read_raw_binary(two, 0xFFFFE).image);
  EXPECT_NE(read_raw_binary(two, 0xFFFFF).error.message.find("beyond the 1 MiB flash"), std::string::npos);
}

TEST(WriteIntelHex, ReadsBackToTheSameBytesAcross64KiB) {
  const std::vector<uint8_t> bytes = counting(100, 3);
  // Only 64 of the 100 bytes are used, since 0xFFFC0 + 64 is 0x100000, exactly the end of the
  // flash. The upper word record's bytes 02, 04 and 0F add up to 0x15, hence the check byte EB.
  const std::string text = write_intel_hex(0xFFFC0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 64));
  EXPECT_NE(text.find(":02000004000FEB\r\n"), std::string::npos) << text;
  ImageRead r = read_intel_hex(text);
  ASSERT_TRUE(r.image) << r.error.message;
  EXPECT_EQ(given(*r.image), run_of(0xFFFC0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 64)));

  // Eight bytes lie below 0x10000 and 92 from there on, so the writer has to put out an upper word
  // record for 1 at the boundary. Reading the text back then proves the addresses on both sides;
  // the values run from 3 to 102, so given() leaves none of them out.
  const std::string across = write_intel_hex(0xFFF8, bytes);
  EXPECT_NE(across.find(":020000040001F9\r\n"), std::string::npos) << across;
  ImageRead back = read_intel_hex(across);
  ASSERT_TRUE(back.image) << back.error.message;
  EXPECT_EQ(given(*back.image), run_of(0xFFF8, bytes));
}

// Known before the bytes are read: the room a --read file needs.
TEST(WriteIntelHex, SizeIsKnownFromTheRangeAlone) {
  struct Range {
    uint32_t from;
    size_t count;
  };
  for (const Range r : {Range{0, 0}, Range{0, 1}, Range{0, 16}, Range{0, 17}, Range{0xFFF8, 8}, Range{0xFFF8, 100},
                        Range{0x10000, 33}, Range{0x2FFF1, 0x20020}, Range{0, 0x100000}}) {
    const std::vector<uint8_t> bytes(r.count, 0xA5);
    EXPECT_EQ(intel_hex_size(r.from, r.count), write_intel_hex(r.from, bytes).size()) << r.from << " +" << r.count;
  }
}

}  // namespace
