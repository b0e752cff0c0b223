/*
 * Checks two fixed-layout text tables, one of parameter rows and one of numbered messages, for
 * exact size, padding and wording. A constructed ParamTable holds 28-character built-in names
 * followed by empty rows; start_up then brings the names to 39 characters and zeroes both value
 * arrays, so a test has to choose which of the two states it looks at. The Messages tests need no
 * such step and compare number, length, member and text with each other. Each test builds its own
 * objects, so nothing carries over.
 */
#include "configurator/tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>

namespace configurator {
namespace {

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// The rows 0..95 that carry no name.
const std::set<int> kBlankBuiltInRows = {11, 16, 31, 36, 37, 38, 47, 54, 55, 56, 57,
                                          58, 59, 70, 75, 76, 77, 78, 79, 80, 81, 85};

// The array is one byte longer than its text for the terminating zero. The string comparison stops
// at that zero, so the size needs its own check.
TEST(ParamTableTest, EmptyParNameIsThirtyNineBlanks) {
  EXPECT_EQ(std::string(empty_par_name), blanks(39));
  EXPECT_EQ(sizeof(empty_par_name), 40u);
}

// Rows from kBulkCount on start as empty strings, not as blanks. That differs from the state after
// start_up, where they hold 39 blanks like any other unnamed row.
TEST(ParamTableTest, ConstructedTableHoldsUnpaddedBuiltInNamesAndZeroValues) {
  ParamTable t;
  for (int n = 0; n < kParamCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(std::strlen(t.param_name[n]), n < kBulkCount ? 28u : 0u);
    EXPECT_EQ(t.param_value[n], 0);
    EXPECT_EQ(t.param_oldvalue[n], 0);
  }
}

struct NameCase {
  int row;
  const char* text;  // without trailing blanks
};
// GoogleTest finds this overload through the namespace of NameCase and prints the row number in a
// failure instead of the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << "row " << c.row; }


class BuiltInNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(BuiltInNameTest, IsTheTextPaddedToTwentyEight) {
  ParamTable t;
  const NameCase& c = GetParam();
  // The text may have at most 28 characters, since the unsigned subtraction would wrap for a
  // longer one. Row 0 has 18 and gets 10 blanks; row 30 has exactly 28 and gets none.
  std::string want = std::string(c.text) + blanks(28 - std::strlen(c.text));
  EXPECT_EQ(std::string(t.param_name[c.row]), want);
}

INSTANTIATE_TEST_SUITE_P(Rows, BuiltInNameTest,
                         ::testing::Values(NameCase{0, "Pair of motorpoles"},
                                           NameCase{13, "~Power down backup"},
                                           NameCase{28, "Analog command offset"},
                                           NameCase{30, "Relais ready or alarm or ena"},
                                           NameCase{32, "Watchdog software communicat"},
                                           NameCase{46, "Scope options"},
                                           NameCase{64, "Statusregister"},
                                           NameCase{68, "Instant speed         rpm"},
                                           NameCase{95, "Serial Number"}),
                         [](const auto& info) { return "row" + std::to_string(info.param.row); });

TEST(ParamTableTest, StartUpPadsEveryNameToThirtyNine) {
  ParamTable t;
  t.start_up();
  for (int n = 0; n < kParamCount; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(std::strlen(t.param_name[n]), 39u);
  }
  // The text and its padding add up to 39: 18 + 21 here and 25 + 14 for row 68, whose inner run of
  // blanks must survive the padding.
  EXPECT_EQ(std::string(t.param_name[0]), "Pair of motorpoles" + blanks(21));
  EXPECT_EQ(std::string(t.param_name[68]), "Instant speed         rpm" + blanks(14));
  EXPECT_EQ(std::string(t.param_name[96]), blanks(39));
  EXPECT_EQ(std::string(t.param_name[207]), blanks(39));
}

TEST(ParamTableTest, StartUpClearsValuesAndOldValues) {
  ParamTable t;
  // The element type is pinned to signed 16 bits, which is why the 0xFFFF stored below reads back
  // as -1.
  static_assert(std::is_same_v<std::remove_reference_t<decltype(t.param_value[0])>, int16_t>);
  for (int n = 0; n < kParamCount; ++n) {
    t.param_value[n] = static_cast<int16_t>(0xFFFF);
    t.param_oldvalue[n] = static_cast<int16_t>(-32768);
  }
  // Proves that the fill really reached the table; otherwise the zeros after start_up could simply
  // be those left by the constructor.
  EXPECT_EQ(t.param_value[3], -1);
  t.start_up();
  for (int n = 0; n < kParamCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(t.param_value[n], 0);
    EXPECT_EQ(t.param_oldvalue[n], 0);
  }
}

TEST(ParamTableTest, StartUpKeepsAnAlreadyPaddedNameAsItIs) {
  ParamTable t;
  t.start_up();
  // 26 letters, 10 digits and "abc" make 39 characters, and the 40th byte copied is the
  // terminator. The second start_up finds a full name and must neither append blanks nor cut it.
  std::memcpy(t.param_name[5], "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abc", 40);
  t.start_up();
  EXPECT_EQ(std::string(t.param_name[5]), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abc");
}

TEST(ParamTableTest, BlankBuiltInRowsAreBlankNamesLikeTheEmptyRows) {
  ParamTable t;
  t.start_up();
  int blank_count = 0;
  for (int n = 0; n < kParamCount; ++n) {
    SCOPED_TRACE(n);
    bool expect_blank = n >= kBulkCount || kBlankBuiltInRows.count(n) == 1;
    EXPECT_EQ(t.is_blank_name(n), expect_blank);
    blank_count += t.is_blank_name(n);
  }
  // 22 unnamed rows among the built-in ones plus the 112 rows from 96 to 207. The sum also guards
  // the row set above against a lost or repeated entry.
  EXPECT_EQ(blank_count, 22 + 112);
}

// A blank name is exactly 39 blanks. The 28 blanks of row 11 and the empty string of row 96 both
// fail that before start_up has padded them.
TEST(ParamTableTest, BlankRowsBeforeStartUpAreShorterThanABlankName) {
  ParamTable t;
  EXPECT_EQ(std::string(t.param_name[11]), blanks(28));
  EXPECT_FALSE(t.is_blank_name(11));
  EXPECT_FALSE(t.is_blank_name(96));  // empty, not 39 blanks
}

// Tries the nearest row on either side of the valid range 0..kParamCount-1; both give false, the
// same answer as a named row.
TEST(ParamTableTest, IsBlankNameRejectsRowsOutsideTheTable) {
  ParamTable t;
  t.start_up();
  EXPECT_FALSE(t.is_blank_name(-1));
  EXPECT_FALSE(t.is_blank_name(kParamCount));
}

TEST(ParamTableTest, TablesAreIndependentObjects) {
  ParamTable a, b;
  a.start_up();
  b.start_up();
  a.param_value[7] = 123;
  // Row 7 of the other table must keep its first letter, so the names have to be stored in each
  // object and not in shared text.
  a.param_name[7][0] = 'X';
  EXPECT_EQ(b.param_value[7], 0);
  EXPECT_EQ(b.param_name[7][0], 'I');
}

// The fixed lengths of messages 0..68, in msgptr order.
constexpr int kLengths[kMessageCount] = {
    0,  0,  0,  0,  0,  79, 79, 37, 37, 37, 37, 37, 37, 37, 37, 37, 37, 37, 37, 37, 37, 37, 37,
    37, 37, 37, 37, 37, 37, 37, 37, 37, 37, 68, 75, 71, 71, 71, 71, 71, 71, 71, 71, 71, 71, 71,
    71, 71, 71, 71, 71, 34, 34, 3,  3,  80, 5,  5,  4,  7,  7,  8,  11, 11, 38, 38, 22, 22, 20};

TEST(MessagesTest, EveryMessageHasItsFixedLength) {
  Messages m;
  for (int i = 0; i < kMessageCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Messages::length(i), kLengths[i]);
    // Stops before strlen could be handed a null pointer. Messages 0 to 4 have length 0 and still
    // need a real pointer to an empty string.
    ASSERT_NE(m.msgptr(i), nullptr);
    EXPECT_EQ(std::strlen(m.msgptr(i)), static_cast<std::size_t>(kLengths[i]));
  }
}

TEST(MessagesTest, ArraysAreOneByteLongerThanTheirText) {
  Messages m;
  EXPECT_EQ(sizeof m.msg_tit2, 1u);
  EXPECT_EQ(sizeof m.msg_tit1, 80u);
  EXPECT_EQ(sizeof m.msg_scan, 81u);
  EXPECT_EQ(sizeof m.msg_on, 4u);
  EXPECT_EQ(sizeof m.msg_exit, 21u);
}

TEST(MessagesTest, MessagesDoNotOverlap) {
  Messages m;
  for (int i = 0; i < kMessageCount; ++i) {
    for (int j = i + 1; j < kMessageCount; ++j) {
      const char* a = m.msgptr(i);
      const char* b = m.msgptr(j);
      // The byte at a + length is the terminator and belongs to the message, hence the strict
      // comparison. A text of length 3 at offset 0 fills offsets 0 to 3, so the next may start at
      // 4 at the earliest.
      bool apart = a + Messages::length(i) < b || b + Messages::length(j) < a;
      EXPECT_TRUE(apart) << i << " and " << j;
    }
  }
}

struct MsgCase {
  int number;
  // The member arrays differ in size and therefore in type. A captureless lambda lets each decay
  // to char*, so one function pointer type serves for them all.
  char* (*member)(Messages&);
  const char* text;
};
void PrintTo(const MsgCase& c, std::ostream* os) { *os << "message " << c.number; }


class MessageTextTest : public ::testing::TestWithParam<MsgCase> {};

TEST_P(MessageTextTest, NumberNamesTheMessageWithItsText) {
  Messages m;
  const MsgCase& c = GetParam();
  // Compares addresses, not text: msgptr must hand out the member itself, so that a write through
  // it changes the message.
  EXPECT_EQ(m.msgptr(c.number), c.member(m));
  EXPECT_EQ(std::string(m.msgptr(c.number)), std::string(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessageTextTest,
    ::testing::Values(
        MsgCase{0, [](Messages& m) { return m.msg_tit2; }, ""},
        MsgCase{4, [](Messages& m) { return m.msg_tit7; }, ""},
        MsgCase{5, [](Messages& m) { return m.msg_tit1; },
                "  K E P  4700U   configuration's utility V 06  for firmware KEP 4700 xx        "},
        MsgCase{6, [](Messages& m) { return m.msg_tit25; },
                "F1=HELP F2=SAVE F3=Read_file F4=SCAN F5=OFF F6=Save_file F7=STATUS F8=ON/OFFLIN"},
        MsgCase{8, [](Messages& m) { return m.msg_filtit; }, "Titel of the configuration's file :  "},
        MsgCase{24, [](Messages& m) { return m.msg_hlp23; }, "     Select axis no 1 \x85 10           "},
        MsgCase{26, [](Messages& m) { return m.msg_hlp25; }, "     Select axis no 11 \x85 15          "},
        MsgCase{33, [](Messages& m) { return m.msg_stat1; },
                "     S T A T U S                            A L A R M S             "},
        MsgCase{50, [](Messages& m) { return m.msg_stat18; },
                "15 Enable / Disable Input                  Parameters not OK         E "},
        MsgCase{53, [](Messages& m) { return m.msg_on; }, " ON"},
        MsgCase{55, [](Messages& m) { return m.msg_scan; },
                "Axis  1    2    3    4    5    6    7    8    9   10   11   12   13   14   15   "},
        MsgCase{61, [](Messages& m) { return m.msg_wait; }, "wait... "},
        MsgCase{63, [](Messages& m) { return m.msg_noconnect; }, "no connect "},
        MsgCase{68, [](Messages& m) { return m.msg_exit; }, "Exiting program...  "}),
    [](const auto& info) { return "msg" + std::to_string(info.param.number); });

TEST(MessagesTest, AGraveIsTheSingleCodePageByte) {
  Messages m;
  // The cast is needed because plain char may be signed, and 0x85 would then compare as a negative
  // number. The blank at index 23 shows that the letter takes one byte; a two-byte encoding would
  // push it further.
  EXPECT_EQ(static_cast<unsigned char>(m.msg_hlp23[22]), 0x85);
  EXPECT_EQ(m.msg_hlp23[23], ' ');
  EXPECT_EQ(static_cast<unsigned char>(m.msg_hlp25[23]), 0x85);
}

TEST(MessagesTest, OutOfRangeNumbersGiveNoMessage) {
  Messages m;
  const Messages& cm = m;
  EXPECT_EQ(m.msgptr(-1), nullptr);
  EXPECT_EQ(m.msgptr(kMessageCount), nullptr);
  EXPECT_EQ(cm.msgptr(kMessageCount), nullptr);
  // Length 0 is also what the empty messages report, so a caller can tell an invalid number from
  // an empty text only by the null pointer.
  EXPECT_EQ(Messages::length(kMessageCount), 0);
}

TEST(MessagesTest, CopyNumbersItsOwnTexts) {
  Messages a;
  Messages b = a;
  // Writing through the copy's number must hit the copy's own array. If msgptr relied on pointers
  // copied from the source object, this 'Q' would land in a.
  b.msgptr(68)[0] = 'Q';
  EXPECT_EQ(b.msg_exit[0], 'Q');
  EXPECT_EQ(a.msg_exit[0], 'E');
  const Messages& cb = b;
  EXPECT_EQ(cb.msgptr(68), b.msg_exit);
}

}  // namespace
}  // namespace configurator
