/*
 * Checks the code that loads a message file over the built-in texts and writes the current texts
 * out as MSGOUT.TXT. A test puts bytes into a temporary directory, has read_tit load them, then
 * compares the parameter names and messages with second copies that are never loaded into. The two
 * kinds of text behave differently: a successful load blanks the names the file does not give,
 * while messages it does not give keep their built-in text. Two parameterised suites feed one line
 * per case and check the whole of both tables, so a change to a wrong entry shows as well.
 */
#include "configurator/message_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "temp_dir.h"

namespace {

using cfgfiles_test::fixture;
using cfgfiles_test::TempDir;
using configurator::kMessageCount;
using configurator::kParamCount;
using configurator::Messages;
using configurator::MessageFile;

class MessageFileTest : public ::testing::Test {
 protected:
  MessageFileTest() { params.start_up(); }

  int read(const std::string& bytes) {
    dir.put("texts.msg", bytes);
    return messages_file.read_tit(dir.file("texts.msg").c_str());
  }
  std::string name(int n) const { return params.param_name[n]; }
  std::string message(int n) const { return messages.msgptr(n); }
  // Adds length blanks before cutting, so the result has exactly that length whether s was shorter
  // or longer: "Achse" padded to 7 gets two blanks, "HORS LIGNE" becomes "HORS LI".
  static std::string padded(const std::string& s, int length) {
    return (s + std::string(length, ' ')).substr(0, length);
  }

  TempDir dir;
  platform::Console console;
  configurator::ParamTable params;
  // A second table, filled by the same start_up() but not handed to messages_file, so it still
  // holds the built-in names after a load has changed params.
  configurator::ParamTable builtin_params = [] {
    configurator::ParamTable t;
    t.start_up();
    return t;
  }();
  Messages messages;
  const Messages builtin;
  configurator::TextBuffer inp_line = "";
  // Must stay below the members it is built from: members are initialised in the order of their
  // declaration. The tests look for the results of a load in params and messages.
  MessageFile messages_file{console, params, messages, inp_line};
};

TEST_F(MessageFileTest, DumpOfTheBuiltInTextsByteForByte) {
  ASSERT_EQ(messages_file.write_dump(dir.path()), 1);
  const std::string dump = dir.get("MSGOUT.TXT");
  EXPECT_EQ(dump, fixture("MSGOUT.TXT"));
  size_t lines = 0;
  // The step of 2 passes the CR LF just counted; without it find would return the same place again
  // and the loop would not end.
  for (size_t at = 0; (at = dump.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 279u);
  EXPECT_EQ(console.row_text(1).substr(0, 21), " writing MSGOUT.TXT  ");
  EXPECT_EQ(console.cursor_row(), 2);
  EXPECT_EQ(console.cursor_col(), 1);
}

TEST_F(MessageFileTest, DumpShowsTheTextsOfAMessageFile) {
  // Name 5 is stored as " Moteur I2t", 11 characters with its leading blank, and filled to 39;
  // hence the two blanks after .P5 in the dump and the 28 at its end. Name 6 is not in the file
  // and is dumped as 39 blanks. Message 59 holds 7 characters, so "HORS LIGNE" is cut.
  ASSERT_EQ(read(".P5 Moteur I2t\r\n.MSG59 HORS LIGNE\r\n"), 1);
  ASSERT_EQ(messages_file.write_dump(dir.path()), 1);
  const std::string dump = dir.get("MSGOUT.TXT");
  EXPECT_NE(dump.find("\r\n.P5  Moteur I2t" + std::string(28, ' ') + "\r\n"), std::string::npos);
  EXPECT_NE(dump.find("\r\n.P6 " + std::string(39, ' ') + "\r\n"), std::string::npos);
  EXPECT_NE(dump.find("\r\n.MSG59 HORS LI\r\n"), std::string::npos);
}

TEST_F(MessageFileTest, DumpThatCannotBeMadeIsReportedAtTheCursor) {
  // A directory under the dump's name makes the write fail, and the check at the end shows it was
  // not removed to make way.
  ASSERT_EQ(mkdir(dir.file("MSGOUT.TXT").c_str(), 0700), 0);
  console.gotoxy(1, 1);
  EXPECT_EQ(messages_file.write_dump(dir.path()), 0);
  EXPECT_EQ(console.row_text(3).substr(0, 50), "Cannot open file                      MSGOUT.TXT  ");
  struct stat st;
  ASSERT_EQ(stat(dir.file("MSGOUT.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(MessageFileTest, DumpFailingPartWayKeepsTheOldDump) {
  dir.put("MSGOUT.TXT", "old dump\r\n");
  // The result and the screen check are folded into one number: 2 is a failure that was reported,
  // 0 a silent failure, 1 or 3 a dump that claimed success.
  const int rc = test_support::run_with_file_size_limit(2000, [&] {
    const int result = messages_file.write_dump(dir.path());
    const bool told = console.row_text(4).find("Cannot open file") == 0;
    return result + (told ? 2 : 0);
  });
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(dir.get("MSGOUT.TXT"), "old dump\r\n");
  // The directory listing also shows that no half-written temporary file stays behind.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"MSGOUT.TXT"});
}

TEST_F(MessageFileTest, ReadingADumpBackShiftsNamesAndCutsTheLongestMessages) {
  ASSERT_EQ(read(fixture("MSGOUT.TXT")), 1);
  // The blank the dump puts after the number is read back as the first character of the name. The
  // text moves right by one, and its 39th character no longer fits.
  for (int n = 0; n < kParamCount; ++n)
    EXPECT_EQ(name(n), " " + std::string(builtin_params.param_name[n]).substr(0, 38)) << n;
  for (int n = 0; n < kMessageCount; ++n) {
    std::string expected = builtin.msgptr(n);
    // ".MSGn " and the text: only 79 characters of a line count.
    const size_t room = 79 - std::to_string(n).size() - 5;
    // Messages keep their length, so what the line had no room for comes back as blanks. Message 6
    // has a one-digit number: 79 - 1 - 5 = 73 characters survive of 79.
    if (expected.size() > room) expected = padded(expected.substr(0, room), static_cast<int>(expected.size()));
    EXPECT_EQ(message(n), expected) << n;
  }
  EXPECT_EQ(message(6), padded(std::string(builtin.msg_tit25).substr(0, 73), 79));
  // Message 34 is 75 characters long and has room for 79 - 2 - 5 = 72, so its last three are
  // blanks.
  EXPECT_EQ(message(34).substr(72), "   ");
  EXPECT_EQ(message(55), padded(std::string(builtin.msg_scan).substr(0, 72), 80));
  EXPECT_EQ(message(24), builtin.msg_hlp23) << "0x85 read and kept";
}

struct MessageCase {
  // Also becomes the test's name through the generator below, so it must be unique and made of
  // letters, digits and underscores.
  const char* what;
  const char* line;
  // The message that should change, or -1 when the line should change none; -1 matches no index,
  // so the loop then expects built-in text everywhere.
  int number;
  std::string text;  // before filling out with blanks
  // GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes
  // of the struct.
  friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.what; }
};

class MessageLines : public MessageFileTest, public ::testing::WithParamInterface<MessageCase> {};

// Each case gets a new fixture, so texts loaded by one line cannot reach the next case. The length
// is checked for every message, changed or not.
TEST_P(MessageLines, ReplaceKeepingTheLength) {
  const MessageCase& c = GetParam();
  ASSERT_EQ(read(std::string(c.line) + "\r\n"), 1);
  for (int n = 0; n < kMessageCount; ++n) {
    const int length = Messages::length(n);
    ASSERT_EQ(message(n).size(), static_cast<size_t>(length)) << n;
    if (n == c.number)
      EXPECT_EQ(message(n), padded(c.text, length)) << n;
    else
      EXPECT_EQ(message(n), builtin.msgptr(n)) << n;
  }
}

// One character after the number is dropped, whatever it is: "xON LINE" gives "ON LINE", and of
// two blanks the second stays. The number may be hexadecimal, 0x3B = 3 * 16 + 11 = 59. Message 53
// has room for 3 characters, messages 0 and 4 for none. Numbers outside the table, such as 69 and
// -1, change nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, MessageLines,
    ::testing::Values(
        MessageCase{"short_filled_with_blanks", ".MSG7 Datei fehlt", 7, "Datei fehlt"},
        MessageCase{"long_cut", ".MSG53 EINGESCHALTET", 53, "EIN"},
        MessageCase{"nothing_after_the_number", ".MSG59", 59, ""},
        MessageCase{"only_the_separator", ".MSG59 ", 59, ""},
        MessageCase{"any_separator", ".MSG60xON LINE", 60, "ON LINE"},
        MessageCase{"second_blank_belongs_to_the_text", ".MSG60  ONLINE", 60, " ONLINE"},
        MessageCase{"short_80_character_message", ".MSG55 Achse 1", 55, "Achse 1"},
        MessageCase{"short_79_character_message", ".MSG5  K E P", 5, " K E P"},
        MessageCase{"hex_number", ".MSG0x3B OFF", 59, "OFF"},
        MessageCase{"cp437_kept", ".MSG24 Achse 1 \x85 10", 24, "Achse 1 \x85 10"},
        MessageCase{"anywhere_in_the_line", "xx .MSG58 Achse", 58, "Achse"},
        MessageCase{"message_0_stays_empty", ".MSG0 hello", 0, ""},
        MessageCase{"message_4_stays_empty", ".MSG4 hello", 4, ""},
        MessageCase{"number_too_big", ".MSG69 nothing", -1, ""},
        MessageCase{"number_negative", ".MSG-1 nothing", -1, ""},
        MessageCase{"lower_case", ".msg7 nothing", -1, ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MessageFileTest, MessagesZeroToFourStayEmpty) {
  ASSERT_EQ(read(".MSG0 a\r\n.MSG1 b\r\n.MSG2 c\r\n.MSG3 d\r\n.MSG4 e\r\n"), 1);
  for (int n = 0; n <= 4; ++n) EXPECT_EQ(message(n), "") << n;
  // Message 5 is the first with any text; the five lines before it must not touch it.
  EXPECT_EQ(message(5), builtin.msg_tit1);
}

struct NameCase {
  const char* what;
  // A std::string, not a pointer as in MessageCase, because the long name is put together at run
  // time.
  std::string line;
  int number;
  std::string text;
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }
};

class NameLines : public MessageFileTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameLines, ReplaceOneNameAndBlankTheOthers) {
  const NameCase& c = GetParam();
  ASSERT_EQ(read(c.line + "\r\n"), 1);
  // The other names are expected blank, not built-in: even a comment line or a number that is too
  // big leaves a table of 39-blank names.
  for (int n = 0; n < kParamCount; ++n)
    EXPECT_EQ(name(n), n == c.number ? padded(c.text, 39) : std::string(39, ' ')) << n;
  for (int n = 0; n < kMessageCount; ++n) EXPECT_EQ(message(n), builtin.msgptr(n)) << n;
}

// Unlike a message, a name keeps the character after its number. A leading 0 makes the number
// octal, so .P010 is name 8, and without digits the number is 0. A .P found inside a .MSG line
// wins: name 3 is set and message 7 stays built-in. A long name keeps 39 characters, here the
// blank and 38 N.
INSTANTIATE_TEST_SUITE_P(
    Lines, NameLines,
    ::testing::Values(NameCase{"blank_becomes_the_first_character", ".P5 Moteur I2t", 5, " Moteur I2t"},
                      NameCase{"no_blank", ".P5Moteur", 5, "Moteur"},
                      NameCase{"long_name_cut", ".P207 " + std::string(50, 'N'), 207, " " + std::string(38, 'N')},
                      NameCase{"octal_number", ".P010 huit", 8, " huit"},
                      NameCase{"no_digits_is_name_0", ".Pabc", 0, "abc"},
                      NameCase{"message_line_holding_a_p", ".MSG7 see .P3 text", 3, " text"},
                      NameCase{"number_too_big", ".P208 x", -1, ""},
                      NameCase{"comment_line", ".REM messages", -1, ""},
                      NameCase{"title_line", ".TIT Parameters", -1, ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MessageFileTest, LastLineWithoutLineFeedEndsWithTheFile) {
  ASSERT_EQ(read(".P1 Drehgeber\r\n.MSG7 Fehler"), 1);
  EXPECT_EQ(name(1), padded(" Drehgeber", 39));
  EXPECT_EQ(message(7), padded("Fehler", 37));
}

TEST_F(MessageFileTest, NumberAtTheVeryEndGivesAnEmptyText) {
  // The line buffer still holds the end of the longer line before.
  ASSERT_EQ(read(".REM a comment longer than the next line\r\n.MSG59"), 1);
  EXPECT_EQ(message(59), std::string(7, ' '));
}

TEST_F(MessageFileTest, LfOnlyAndCtrlZFiles) {
  // A lone LF ends a line just as CR LF does. The byte 0x1a, DOS's end-of-file mark, ends the
  // reading, so the .MSG8 line behind it has no effect.
  ASSERT_EQ(read(".P1 Drehgeber\n.MSG7 Fehler\n\x1a.MSG8 later\n"), 1);
  EXPECT_EQ(name(1), padded(" Drehgeber", 39));
  EXPECT_EQ(message(7), padded("Fehler", 37));
  EXPECT_EQ(message(8), builtin.msg_filtit);
}

TEST_F(MessageFileTest, MissingFileKeepsTheBuiltInTextsAndSaysSoOnRow23) {
  EXPECT_EQ(messages_file.read_tit(dir.file("none.msg").c_str()), 0);
  EXPECT_EQ(console.row_text(23).substr(0, 38 + dir.file("none.msg").size() + 5),
            "Cannot open file                      " + dir.file("none.msg") + "     ");
  // The names are still the built-in ones here, so they may be blanked only once the file has been
  // opened.
  for (int n = 0; n < kParamCount; ++n) EXPECT_EQ(name(n), builtin_params.param_name[n]) << n;
  for (int n = 0; n < kMessageCount; ++n) EXPECT_EQ(message(n), builtin.msgptr(n)) << n;
  EXPECT_EQ(messages_file.read_tit(" "), 0);
}

TEST_F(MessageFileTest, NameFoundInAnotherLetterCase) {
  dir.put("french.msg", ".MSG59 HORS LIGNE\r\n");
  ASSERT_EQ(messages_file.read_tit(dir.file("FRENCH.MSG").c_str()), 1);
  EXPECT_EQ(message(59), "HORS LI");
}

}  // namespace
