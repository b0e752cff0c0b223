// TARN's screen and command loop: the banner's cells, help, the scrolling
// message area, the prompt, Enter, invalid keys, the switches, the line
// input, the command tail and the exit.
#include <gtest/gtest.h>

#include <optional>

#include "flashprog/command_tail.h"
#include "platform/key_codes.h"
#include "platform/serial_port.h"
#include "tests/flashprog/hex_text.h"
#include "tests/flashprog/tarn_harness.h"

namespace tarntest {
namespace {

using flashprog::PORT1;
using flashprog::PORT2;

// The high hex digit is the background (1, blue) and the low one the foreground (F, bright white).
// The 0x07 checked elsewhere is grey on black.
constexpr uint8_t kWhiteOnBlue = 0x1F;

// Joins the 25 rows of 80 cells without a separator, so a search also finds text that runs on from
// column 80 into column 1 of the next row.
std::string all_text(const TarnHarness& t) {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += t.host.row(r);
  return s;
}

// Takes the program through its start with no key queued, so each test finds the banner drawn and
// the first prompt waiting. The harness is a member and therefore complete before the
// constructor's body runs it.
struct Started : testing::Test {
  Started() { t.run(); }
  TarnHarness t;
};

TEST_F(Started, BannerFrameInCodePage437) {
  const auto& con = t.host.console;
  EXPECT_EQ(con.cell(1, 1).ch, 0xDA);
  EXPECT_EQ(con.cell(79, 1).ch, 0xBF);
  EXPECT_EQ(con.cell(1, 7).ch, 0xC0);
  EXPECT_EQ(con.cell(79, 7).ch, 0xD9);
  // The corners are checked above, so the edges run from column 2 to 78. ASSERT stops at the first
  // wrong cell instead of reporting up to 77 of them.
  for (int c = 2; c <= 78; ++c) {
    ASSERT_EQ(con.cell(c, 1).ch, 0xC4) << c;
    ASSERT_EQ(con.cell(c, 7).ch, 0xC4) << c;
  }
  for (int r = 2; r <= 6; ++r) {
    EXPECT_EQ(con.cell(1, r).ch, 0xB3) << r;
    EXPECT_EQ(con.cell(79, r).ch, 0xB3) << r;
  }
  for (int r = 1; r <= 7; ++r) {
    for (int c = 1; c <= 79; ++c) ASSERT_EQ(con.cell(c, r).attr, kWhiteOnBlue) << c << "," << r;
    EXPECT_EQ(con.cell(80, r).ch, ' ');
    EXPECT_EQ(con.cell(80, r).attr, 0x07) << "column 80 keeps the attribute found at start";
  }
}

struct BannerText {
  int col, row;
  const char* text;
};

TEST_F(Started, BannerTextsAtTheirColumns) {
  for (const BannerText& b : {BannerText{4, 2, "K E P  4 7 0 0"}, BannerText{22, 2, "Flash programation"},
                              BannerText{62, 2, "<CTRL>A: Axis"}, BannerText{4, 3, "V5.01 /101198/"},
                              BannerText{63, 3, "P)Serial Port"}, BannerText{3, 4, "T)ransfer code"},
                              BannerText{52, 4, "H)elp"}, BannerText{62, 4, "<CTRL>P:baudrate"},
                              BannerText{3, 5, "C)ompare code"}, BannerText{23, 5, "M)onitor request"},
                              BannerText{52, 5, "Q)uit"}, BannerText{3, 6, "B)oot program"},
                              BannerText{23, 6, "I)nitialize TARN"}, BannerText{52, 6, "V)ersion"}}) {
    // Only as many cells as the text is long are compared; what stands to its right is not looked
    // at here.
    EXPECT_EQ(t.host.text_at(b.col, b.row, static_cast<int>(std::string(b.text).size())), b.text) << b.text;
  }
  std::string maker = t.host.text_at(23, 3, 18);
  EXPECT_EQ(maker.find_first_of(' '), maker.find(' ')) << "an 18-character maker line in columns 23 to 40";
  // The maker line is checked by its extent alone: its first character is in column 23 and its
  // last in column 40.
  EXPECT_NE(maker[0], ' ');
  EXPECT_NE(maker[17], ' ');
  // 22 blanks from column 41 end in column 62, directly before "P)Serial Port" in column 63.
  EXPECT_EQ(t.host.text_at(41, 3, 22), std::string(22, ' '));
}

// Axis, port and speed are the parts of the banner that change later. The speed is compared over 8
// columns, padded with blanks, so that a digit left over from a longer value would show.
TEST_F(Started, LiveFieldsAtTheirColumns) {
  EXPECT_EQ(t.host.text_at(76, 2, 2), "1 ");
  EXPECT_EQ(t.host.text_at(77, 3, 1), "1");
  EXPECT_EQ(t.host.text_at(70, 5, 8), "9600    ");
  EXPECT_EQ(t.host.attr_at(76, 2), kWhiteOnBlue);
  EXPECT_EQ(t.host.attr_at(70, 5), kWhiteOnBlue);
}

TEST_F(Started, PromptOnRowEight) {
  EXPECT_EQ(t.host.text_at(1, 8, 7), "TARN>  ");
  EXPECT_EQ(t.host.attr_at(1, 8), 0x07);
  EXPECT_EQ(t.host.console.cursor_row(), 8);
  // "TARN> " is six characters, so the cursor waits in column 7, right behind it.
  EXPECT_EQ(t.host.console.cursor_col(), 7);
  EXPECT_EQ(t.host.console.gettextinfo().attribute, 0x0F) << "what is typed shows white";
}

TEST_F(Started, PortMessageIsWipedByTheBanner) {
  // The message being absent means something only together with the next check, which shows that
  // the port really was opened during the start.
  EXPECT_EQ(all_text(t).find("Port successfully initialized"), std::string::npos);
  EXPECT_EQ(t.monitor.opened_paths, std::vector<std::string>{platform::com_port_device(1)});
  EXPECT_EQ(t.monitor.last_baud, 9600);
}

TEST_F(Started, HelpOverwritesRowsEightToNineteen) {
  t.host.press('h');
  t.run();
  // The row that held the prompt and the typed key is blank again, so the help leaves no trace of
  // the command above itself.
  EXPECT_EQ(t.host.row(8), std::string(80, ' '));
  const char* texts[] = {"Select next axis", "Select a serial communications port on the PC.",
                         "Change the baudrate (9600, 19200)", "Transfer a user-file into FLASH-memory",
                         "Compare  a user-file with FLASH-memory", "Read current bloc at current address",
                         "Initialize (RESET) TARN", "Boot user program", "Monitor request",
                         "Display this information", "Quit the programm"};
  const char* keys[] = {"^A", " P", "^P", " T", " C", " R", " I", " B", " M", " H", " Q"};
  for (int i = 0; i < 11; ++i) {
    // The 11 entries fill rows 9 (i = 0) to 19 (i = 10), which puts the next prompt on row 20.
    int row = 9 + i;
    // A blank, a bar, the two-character key, a blank, a bar and a blank make 7 characters; the
    // text starts in column 8.
    std::string expected = std::string(" \xB3") + keys[i] + " \xB3 " + texts[i];
    // Padding to 68 matches the width of the reversed bar: attribute 0x70 reaches column 68, and
    // column 69 is back to 0x07.
    expected.resize(68, ' ');
    EXPECT_EQ(t.host.text_at(1, row, 68), expected) << row;
    EXPECT_EQ(t.host.attr_at(1, row), 0x70) << row;
    EXPECT_EQ(t.host.attr_at(68, row), 0x70) << row;
    EXPECT_EQ(t.host.attr_at(69, row), 0x07) << row;
  }
  EXPECT_EQ(t.host.text_at(1, 20, 6), "TARN> ");
}

TEST_F(Started, RollscreenActsFromRowTwentyFour) {
  auto& con = t.host.console;
  // The area is the console's window: its row 1 is screen row 8.
  auto area_row = [](int screen_row) { return screen_row - 7; };
  // gotoxy counts rows inside the window, while cursor_row, text_at and row count them on the
  // screen. Screen row 9 is area row 2, and screen row 25 is area row 18.
  con.gotoxy(1, area_row(9));
  con.cprintf("row nine");
  con.gotoxy(1, area_row(25));
  con.cprintf("row 25");
  con.gotoxy(10, area_row(23));
  t.tarn.message_area().rollscreen();
  EXPECT_EQ(con.cursor_row(), 23) << "row 23: nothing happens";
  EXPECT_EQ(t.host.text_at(1, 9, 8), "row nine");

  // Row 24 is the first row where the call acts: the area moves up by one row and the cursor goes
  // with it to row 23, keeping its column.
  con.gotoxy(10, area_row(24));
  t.tarn.message_area().rollscreen();
  EXPECT_EQ(con.cursor_row(), 23);
  EXPECT_EQ(con.cursor_col(), 10);
  EXPECT_EQ(t.host.text_at(1, 8, 8), "row nine") << "row 8 removed, the rows below moved up";
  EXPECT_EQ(t.host.text_at(1, 24, 6), "row 25");
  // The row freed at the bottom must come in blank; the old text of row 25 is now on row 24.
  EXPECT_EQ(t.host.row(25), std::string(80, ' '));
  EXPECT_EQ(t.host.console.cell(1, 1).ch, 0xDA) << "the banner stays";
}

// Each invalid key uses one row. The prompt starts on row 8 and reaches row 23 after 15 keys, so
// the other 15 scroll the area once each and leave the prompt where it is.
TEST_F(Started, MessagesScrollUnderTheBanner) {
  for (int i = 0; i < 30; ++i) t.host.press('x');
  t.run();
  EXPECT_EQ(t.host.console.cursor_row(), 23);
  EXPECT_EQ(t.host.text_at(1, 23, 6), "TARN> ");
  EXPECT_EQ(t.host.text_at(1, 22, 36), "TARN> X :         > Invalid command!");
  EXPECT_EQ(t.host.text_at(4, 2, 14), "K E P  4 7 0 0");
}

// Errors written near the bottom of the message area, again and again, on
// the terminal sizes TARN takes (a larger one shows 25 rows, 80 x 24 one
// fewer): only the area scrolls, the banner's rows and their live fields
// stay where they were drawn.
struct ScrollingError {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  int rows;  // as the terminal shows them
  // The whole content of the HEX file that T is asked to transfer.
  std::string file;
  // Text that must be found on the message area's visible rows after every transfer.
  const char* shown;
};

// Tests are named by their case, not by a dump of its bytes.
inline void PrintTo(const ScrollingError& c, std::ostream* os) { *os << c.name; }
class ErrorsNearTheBottom : public testing::TestWithParam<ScrollingError> {};

// Copies the banner's cells after the start, then runs 12 failing transfers and compares the cells
// after each one. Comparing every time names the first transfer that disturbs the banner.
TEST_P(ErrorsNearTheBottom, ScrollTheAreaUnderTheBanner) {
  const ScrollingError& c = GetParam();
  TempDir dir;
  const std::string path = dir.put("f.hex", c.file);
  TarnHarness t;
  // Must be set before the first run, so that the start and the banner copied below already belong
  // to this terminal size.
  t.host.shown_rows = c.rows;
  t.run();
  const platform::Console& con = t.host.console;
  // Cells the program may rewrite: the axis on row 2, the port on row 3 and the speed on row 5.
  // They are left out of the cell comparison and checked by their text instead.
  auto live_field = [](int col, int row) {
    return (row == 2 && col >= 76 && col <= 77) || (row == 3 && col == 77) || (row == 5 && col >= 70 && col <= 77);
  };
  std::vector<platform::Cell> banner;
  // Stored row by row, 80 cells each, so column c of row r is at index (r - 1) * 80 + c - 1.
  // Column 1 of row 2, for example, is at index 80.
  for (int r = 1; r <= 7; ++r)
    for (int col = 1; col <= 80; ++col) banner.push_back(con.cell(col, r));
  // The port is expected to be "1" throughout, as no case here presses P. A failed ASSERT leaves
  // only this lambda: the live fields are then not checked for that round, but the test goes on.
  auto expect_banner_kept = [&](const std::string& when, const char* axis, const char* speed) {
    for (int r = 1; r <= 7; ++r) {
      for (int col = 1; col <= 80; ++col) {
        if (live_field(col, r)) continue;
        ASSERT_EQ(con.cell(col, r), banner[static_cast<size_t>((r - 1) * 80 + col - 1)])
            << when << ": column " << col << ", row " << r << "\n" << t.screen();
      }
    }
    EXPECT_EQ(t.host.text_at(76, 2, 2), axis) << when << "\n" << t.screen();
    EXPECT_EQ(t.host.text_at(77, 3, 1), "1") << when << "\n" << t.screen();
    EXPECT_EQ(t.host.text_at(70, 5, 8), speed) << when << "\n" << t.screen();
    for (int col = 70; col <= 77; ++col) EXPECT_EQ(t.host.attr_at(col, 5), kWhiteOnBlue) << when;
    EXPECT_EQ(t.host.attr_at(76, 2), kWhiteOnBlue) << when;
    EXPECT_EQ(t.host.attr_at(77, 3), kWhiteOnBlue) << when;
  };
  // The last usable row: 24 on the small terminal, and 25 on the 43-row one, which still shows
  // only 25 rows.
  const int bottom = std::min(c.rows, 25);
  for (int i = 1; i <= 12; ++i) {
    t.host.press('T');
    t.host.press_text(path + "\r");
    t.run();
    const std::string when = "after T number " + std::to_string(i);
    expect_banner_kept(when, "1 ", "9600    ");
    // Only rows 8 to bottom are searched, so an error written below the visible rows would not
    // count as shown.
    EXPECT_NE(t.screen(8, bottom).find(c.shown), std::string::npos) << when << "\n" << t.screen();
    EXPECT_EQ(t.host.text_at(1, con.cursor_row(), 6), "TARN> ") << when << "\n" << t.screen();
    // The prompt stays at least two rows above the last one: row 23 at most with 25 rows, row 22
    // with 24.
    EXPECT_LE(con.cursor_row(), bottom - 2) << when << "\n" << t.screen();
  }
  // Both keys rewrite a banner field from within the scrolled area. The new values must land in
  // their old columns, with no other banner cell changed.
  t.host.press(platform::key::kCtrlA);
  t.host.press(platform::key::kCtrlP);
  t.run();
  expect_banner_kept("after the fields were redrawn", "2 ", "19200   ");
  // Has work to do only on the 24-row terminal, where row 25 must stay blank; for the other sizes
  // the loop starts at 26 and ends at once.
  for (int r = bottom + 1; r <= 25; ++r) EXPECT_EQ(t.host.row(r), std::string(80, ' ')) << "row " << r;
}

// A bad checksum in line 3, and a block that comes back after another.
const std::string kBadChecksum = data(0x00, counting(16)) + data(0x10, counting(16)) +
                                 data(0x20, counting(16)).replace(9, 2, "FF") + kEnd;
const std::string kUnsorted =
    data(0x0000, counting(16)) + data(0x0080, counting(16)) + data(0x0010, counting(16)) + kEnd;

// Both errors are tried on all three terminal sizes, since the rows available decide when the area
// has to scroll.
INSTANTIATE_TEST_SUITE_P(
    Terminals, ErrorsNearTheBottom,
    testing::Values(
        ScrollingError{"checksum_80x24", 24, kBadChecksum, " E R R O R : Checksum not OK in line 3"},
        ScrollingError{"checksum_80x25", 25, kBadChecksum, " E R R O R : Checksum not OK in line 3"},
        ScrollingError{"checksum_132x43", 43, kBadChecksum, " E R R O R : Checksum not OK in line 3"},
        ScrollingError{"unsorted_80x24", 24, kUnsorted, " E R R O R : Record out of address order in line 3"},
        ScrollingError{"unsorted_80x25", 25, kUnsorted, " E R R O R : Record out of address order in line 3"},
        ScrollingError{"unsorted_132x43", 43, kUnsorted, " E R R O R : Record out of address order in line 3"}),
    [](const testing::TestParamInfo<ScrollingError>& i) { return std::string(i.param.name); });

struct InvalidKey {
  const char* name;
  // An int and not a char, because the cases also pass codes from platform::key.
  int code;
  // The start of row 8 as expected. A printable key is echoed as "X : " in upper case; Enter, a
  // blank and F1 echo nothing. The message then follows after eight blanks.
  const char* row;
};

// Tests are named by their case, not by a dump of its bytes.
inline void PrintTo(const InvalidKey& c, std::ostream* os) { *os << c.name; }
class InvalidCommand : public testing::TestWithParam<InvalidKey> {};

TEST_P(InvalidCommand, SaysSoOnThePromptsRow) {
  TarnHarness t;
  t.host.press(GetParam().code);
  t.run();
  EXPECT_EQ(t.host.row(8).substr(0, std::string(GetParam().row).size()), GetParam().row);
  // The next prompt is on row 9, so the key and its message together took up a single row.
  EXPECT_EQ(t.host.text_at(1, 9, 7), "TARN>  ");
  // Holds every byte the monitor received, so this shows that neither the start nor the refused
  // key sent anything.
  EXPECT_TRUE(t.monitor.raw.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, InvalidCommand,
    testing::Values(InvalidKey{"letter", 'x', "TARN> X :         > Invalid command!"},
                    InvalidKey{"digit", '5', "TARN> 5 :         > Invalid command!"},
                    InvalidKey{"enter_first", platform::key::kEnter, "TARN>         > Invalid command!"},
                    InvalidKey{"blank", ' ', "TARN>         > Invalid command!"},
                    InvalidKey{"extended_key", platform::key::kF1, "TARN>         > Invalid command!"}),
    [](const testing::TestParamInfo<InvalidKey>& i) { return std::string(i.param.name); });

// Enter as a command runs T again, and its question now offers the name typed before. The first
// time the default is a single blank, shown as "( )". The file holds nothing but an end record.
TEST(CommandLoop, EnterRepeatsTheTransferWithItsQuestion) {
  TempDir dir;
  std::string path = dir.put("x.hex", ":00000001FF\r\n");
  TarnHarness t;
  t.host.press('T');
  t.host.press_text(path + "\r");
  t.host.press(platform::key::kEnter);
  t.run();
  std::string s = all_text(t);
  size_t first = s.find("> Enter filename ( ): ");
  ASSERT_NE(first, std::string::npos) << t.screen();
  EXPECT_NE(s.find("TARN> T :         > Enter filename (" + path + "): "), std::string::npos) << t.screen();
  // Both the typed name and the repeating Enter were consumed; the program now waits in the second
  // question.
  EXPECT_EQ(t.host.keys_left(), 0u);
}

TEST(CommandLoop, CtrlAStepsTheAxisAndWrapsFrom15To0) {
  TarnHarness t;
  // Key code 1 is Ctrl-A. The axis starts at 1, so 14 steps lead to 15.
  for (int i = 0; i < 14; ++i) t.host.press(1);
  t.run();
  EXPECT_EQ(t.host.text_at(76, 2, 3), "15 ");
  t.host.press(1);
  t.run();
  // Three columns are read to show that the second digit of 15 was wiped.
  EXPECT_EQ(t.host.text_at(76, 2, 3), "0  ");
  EXPECT_EQ(t.tarn.state().axe_add, 0);
  EXPECT_EQ(t.monitor.opens, 1) << "the port is not touched";
}

// The fake monitor answers "busy" while a port is open, so each reopen succeeds only if the
// program has let the previous port go first.
TEST(CommandLoop, PTogglesThePortAndReopensIt) {
  TarnHarness t;
  t.host.press('P');
  t.run();
  EXPECT_EQ(t.host.text_at(77, 3, 1), "2");
  EXPECT_NE(all_text(t).find("P : Port successfully initialized !"), std::string::npos) << t.screen();
  t.host.press('p');
  t.run();
  EXPECT_EQ(t.host.text_at(77, 3, 1), "1");
  EXPECT_EQ(t.monitor.opened_paths, (std::vector<std::string>{platform::com_port_device(1), platform::com_port_device(2), platform::com_port_device(1)}));
  EXPECT_TRUE(t.monitor.line_open());
}

TEST(CommandLoop, CtrlPTogglesTheSpeed) {
  TarnHarness t;
  // Key code 16 is Ctrl-P.
  t.host.press(16);
  t.run();
  EXPECT_EQ(t.host.text_at(70, 5, 8), "19200   ");
  EXPECT_EQ(t.monitor.last_baud, 19200);
  t.host.press(16);
  t.run();
  EXPECT_EQ(t.host.text_at(70, 5, 8), "9600    ");
  EXPECT_EQ(t.monitor.last_baud, 9600);
  // One open at the start and one for each change of speed: the new speed is set by reopening the
  // port.
  EXPECT_EQ(t.monitor.opens, 3);
}

// With /DEV the same path is opened whatever PORT says. The path itself contains "/COM2"; had it
// been read as an option, PORT would have started at PORT2 and P would have led back to PORT1.
TEST(CommandLoop, DeviceOptionStaysTheLineWhateverThePort) {
  TarnHarness t({"/DEV=/tmp/Link/COM2", "/bd19200"});
  t.host.press('P');
  t.run();
  EXPECT_EQ(t.monitor.opened_paths, (std::vector<std::string>{"/tmp/Link/COM2", "/tmp/Link/COM2"}));
  EXPECT_EQ(t.tarn.state().PORT, PORT2) << "P toggled it";
  EXPECT_EQ(t.host.text_at(70, 5, 5), "19200");
}

TEST(CommandLoop, ReopenThatFailsIsReportedAndTheProgramGoesOn) {
  TarnHarness t;
  t.run();
  // Set only after a first successful run, because a refused open during the start ends the
  // program instead of being reported on the screen.
  t.monitor.refuse_open = true;
  t.host.press('P');
  t.host.press('V');
  t.run();
  std::string s = all_text(t);
  EXPECT_NE(s.find("P : Port not initialized: " + platform::com_port_device(2) + ": No such file or directory"), std::string::npos) << t.screen();
  // A command that needs the line tries it once more and is not run without it.
  EXPECT_NE(s.find("V : Port not initialized: " + platform::com_port_device(2) + ": No such file or directory"), std::string::npos) << t.screen();
  EXPECT_NE(s.find("        > Command not run: the line is not open."), std::string::npos) << t.screen();
  EXPECT_EQ(s.find("no response from TARN !!!"), std::string::npos) << "nothing was sent: " << t.screen();
  // Once the device is there, the next command opens it and runs.
  t.monitor.refuse_open = false;
  // PORT still stands at 2 from the failed switch, so V opens that port and then gets its answer
  // over it.
  t.host.press('V');
  t.run();
  s = all_text(t);
  EXPECT_NE(s.find("V : Port successfully initialized !"), std::string::npos) << t.screen();
  EXPECT_NE(s.find("Monitor version: "), std::string::npos) << t.screen();
}

// A reason longer than the message area's rows is broken into rows before
// column 80 and scrolled under the banner, never over it.
TEST(CommandLoop, LongReopenFailureKeepsTheBannerInPlace) {
  // 195 characters, so the path alone needs three of the indented rows.
  const std::string device = "/tmp/" + std::string(190, 'd');
  TarnHarness t({"/DEV=" + device});
  t.run();
  t.monitor.refuse_open = true;
  // Each failure takes five rows: the first line, two full rows of path, its rest with ": No
  // such", and "file or directory". Six of them need 30 rows, more than the 18 from row 8 to 25.
  for (int i = 0; i < 6; ++i) t.host.press('P');
  t.run();
  EXPECT_EQ(t.host.console.cell(1, 1).ch, 0xDA) << t.screen();
  EXPECT_EQ(t.host.text_at(4, 2, 14), "K E P  4 7 0 0") << t.screen();
  EXPECT_EQ(t.host.console.cell(1, 7).ch, 0xC0) << t.screen();
  const std::string s = all_text(t);
  // Broken at a blank where there is one, else at the end of the row; the
  // rows after the first are indented.
  EXPECT_NE(s.find("TARN> P : Port not initialized:" + std::string(49, ' ') + "          /tmp/ddd"), std::string::npos)
      << t.screen();
  // 10 blanks and 69 characters fill a row up to column 79, and column 80 stays blank. This is the
  // second path row: the first holds "/tmp/" and 64 letters.
  EXPECT_NE(s.find("          " + std::string(69, 'd') + " "), std::string::npos) << t.screen();
  EXPECT_NE(s.find("ddd: No such"), std::string::npos) << t.screen();
}

// At the start a refused open is final: start returns false, failure holds the bare reason without
// the "Port not initialized" text, and run returns 1.
TEST(CommandLoop, StartWithoutLineEndsWithTheReason) {
  TarnHarness t;
  t.monitor.refuse_open = true;
  EXPECT_FALSE(t.tarn.start());
  EXPECT_EQ(t.tarn.failure(), platform::com_port_device(1) + ": No such file or directory");
  EXPECT_EQ(t.tarn.run(), 1);
}

TEST(CommandLoop, QuitWritesItsMessageAndLetsTheLineGo) {
  TarnHarness t;
  t.host.press('q');
  // The harness returns true here because the program has ended, not because it waits for another
  // key.
  EXPECT_TRUE(t.run());
  EXPECT_EQ(t.host.row(8).substr(0, 33), "TARN> Q :            > Exit TARN.");
  EXPECT_FALSE(t.monitor.line_open());
}

TEST(CommandLoop, QuitIsRunFromTheLoop) {
  TarnHarness t;
  t.host.press('Q');
  // This is the program's own loop, not the harness's run. The Q is queued beforehand, and a
  // normal end gives exit code 0.
  EXPECT_EQ(t.tarn.run(), 0);
}

TEST(LineInput, BackspaceTakesTheLastCharacterBack) {
  TarnHarness t;
  t.host.press('T');
  t.host.press_text("abx");
  t.host.press(platform::key::kBackspace);
  t.host.press_text("c\r");
  t.run();
  // "abx" becomes "ab" and then "abc"; the extension is added after Enter because the name has no
  // dot.
  EXPECT_EQ(t.tarn.state().filename, "abc.HEX");
  // The blank behind "abc" shows that the extension is not written into the typed line.
  EXPECT_NE(all_text(t).find("Enter filename ( ): abc "), std::string::npos) << t.screen();
}

TEST(LineInput, BackspaceOnAnEmptyLineDoesNothing) {
  TarnHarness t;
  t.host.press('T');
  t.host.press(platform::key::kBackspace);
  t.host.press_text("a.b\r");
  t.run();
  EXPECT_EQ(t.tarn.state().filename, "a.b");
  // The question in front of the name must be unharmed: the backspace may not eat into it. A name
  // with a dot gets no extension.
  EXPECT_NE(all_text(t).find("Enter filename ( ): a.b "), std::string::npos) << t.screen();
}

TEST(LineInput, FileNameIsRefusedPastItsRoomWithHex) {
  TarnHarness t;
  t.host.press('T');
  t.host.press_text(std::string(90, 'a') + "\r");
  t.run();
  // 75 typed characters and the four of ".HEX" make 79. The other 15 are refused while typing, and
  // Enter is still accepted afterwards.
  EXPECT_EQ(t.tarn.state().filename, std::string(75, 'a') + ".HEX");
  EXPECT_EQ(t.host.keys_left(), 0u);
}

TEST(LineInput, BlocAddressLineIsBoundedByInputbuf) {
  TarnHarness t;
  t.host.press('R');
  t.host.press_text(std::string(120, '1') + "\r");
  t.run();
  // The address line takes 99 characters; the remaining 21 are dropped.
  EXPECT_EQ(t.tarn.state().inputbuf, std::string(99, '1'));
}

TEST(LineInput, BackspaceCrossesTheStartOfARow) {
  TarnHarness t;
  t.host.press('R');
  // The question ends in column 67: 13 characters reach column 80, the 14th
  // goes on in column 1 of the next row.
  t.host.press_text(std::string(14, '1'));
  // The first backspace clears column 1 of row 9 and the second goes back to column 80 of row 8.
  // Twelve characters remain, and the "2" becomes the 13th, in column 80.
  t.host.press(platform::key::kBackspace);
  t.host.press(platform::key::kBackspace);
  t.host.press_text("2\r");
  t.run();
  EXPECT_EQ(t.tarn.state().inputbuf, std::string(12, '1') + "2");
  EXPECT_EQ(t.host.text_at(80, 8, 1), "2");
  EXPECT_EQ(t.host.text_at(1, 9, 1), " ");
}

struct TailCase {
  const char* name;
  const char* tail;
  flashprog::serialport port;
  uint32_t baud;
  // A single blank means that no name was given; it is also what the filename question shows as
  // its default.
  const char* filename;
};

// Tests are named by their case, not by a dump of its bytes.
inline void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }
class CommandTail : public testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, Reads) {
  // Starts with the defaults, which the "empty" case pins down: PORT1, 9600 and a blank name.
  // commandline changes only what the tail asks for.
  flashprog::TailSettings s;
  flashprog::commandline(GetParam().tail, s);
  EXPECT_EQ(s.PORT, GetParam().port);
  EXPECT_EQ(s.baudrate, GetParam().baud);
  EXPECT_EQ(s.filename, GetParam().filename);
}

// Unknown ports and speeds fall back to COM1 and 9600. A name counts only as the first word and
// keeps its letter case, while options are read in either case.
INSTANTIATE_TEST_SUITE_P(
    Tails, CommandTail,
    testing::Values(TailCase{"empty", "", PORT1, 9600, " "}, TailCase{"com2", "/COM2", PORT2, 9600, " "},
                    TailCase{"com_blank_2", "/COM 2", PORT2, 9600, " "}, TailCase{"com3_stays_com1", "/COM3", PORT1, 9600, " "},
                    TailCase{"com1", "/COM1", PORT1, 9600, " "}, TailCase{"bd19200", "/BD19200", PORT1, 19200, " "},
                    TailCase{"bd38400_gives_9600", "/BD38400", PORT1, 9600, " "},
                    TailCase{"bd_without_digits_gives_9600", "/BD", PORT1, 9600, " "},
                    TailCase{"lower_case_options", "/bd19200 /com2", PORT2, 19200, " "},
                    TailCase{"name_then_com2", "fw /COM2", PORT2, 9600, "fw.HEX"},
                    TailCase{"com2_then_name_takes_no_name", "/COM2 fw", PORT2, 9600, " "},
                    TailCase{"name_with_dot_kept", "fw.bin /BD19200", PORT1, 19200, "fw.bin"},
                    TailCase{"leading_blanks", "   Fw", PORT1, 9600, "Fw.HEX"},
                    // A name starting with a dash is an option as the first word; as a path it is a name.
                    TailCase{"dash_name_as_a_path", "./-fw.hex /COM2", PORT2, 9600, "./-fw.hex"},
                    TailCase{"only_the_first_word", "a b c", PORT1, 9600, "a.HEX"},
                    TailCase{"name_too_long_for_hex_is_not_taken",
                             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", PORT1, 9600, " "},
                    TailCase{"options_past_99_characters_are_ignored",
                             "f.hex                                                                                         "
                             "  /COM2",
                             PORT1, 9600, "f.hex"}),
    [](const testing::TestParamInfo<TailCase>& i) { return std::string(i.param.name); });

TEST(ProgramArgs, OurOptionsComeOutBeforeTheTailIsRead) {
  // The device and the simulation switch are taken out wherever they stand; what is left is joined
  // with single blanks in its old order.
  auto a = flashprog::split_program_args({"/DEV=/dev/combo", "fw", "/sim", "/COM2"});
  EXPECT_EQ(a.device, "/dev/combo");
  EXPECT_TRUE(a.simulate);
  EXPECT_EQ(a.tail, "fw /COM2");
  flashprog::TailSettings s;
  flashprog::commandline(a.tail, s);
  EXPECT_EQ(s.filename, "fw.HEX");
}

TEST(ProgramArgs, DevicePathIsNeitherOptionNorFileName) {
  auto a = flashprog::split_program_args({"/dev=/dev/Combo", "/BD19200"});
  EXPECT_EQ(a.device, "/dev/Combo") << "letter case kept";
  flashprog::TailSettings s;
  flashprog::commandline(a.tail, s);
  EXPECT_EQ(s.PORT, PORT1) << "the upper-cased path holds /COM";
  // The path was not taken as the first word either, so no file name is set.
  EXPECT_EQ(s.filename, " ");
  EXPECT_EQ(s.baudrate, 19200u);
}

// "/TRACE=" is a whole argument of ours like "/DEV=": never the file name
// nor an option of the tail; the last one counts.
TEST(ProgramArgs, TraceFileIsOursLikeTheDevicePath) {
  struct Case {
    std::vector<std::string> args;
    // nullopt means that no trace was asked for.
    std::optional<std::string> trace;
    std::string tail;
    std::string filename;
    flashprog::serialport port;
  } cases[] = {
      {{"fw"}, std::nullopt, "fw", "fw.HEX", PORT1},
      {{"/TRACE=run.trace", "fw"}, "run.trace", "fw", "fw.HEX", PORT1},
      {{"/trace=Fw.hex"}, "Fw.hex", "", " ", PORT1},
      {{"/TRACE=/tmp/COM2", "/BD19200"}, "/tmp/COM2", "/BD19200", " ", PORT1},
      {{"/TRACE=a", "/TRACE=b"}, "b", "", " ", PORT1},
      {{"/TRACE=t", "/DEV=/dev/x", "/SIM", "/COM2"}, "t", "/COM2", " ", PORT2},
      {{"fw/TRACE=x"}, std::nullopt, "fw/TRACE=x", "fw/TRACE=x.HEX", PORT1},
  };
  // The last case shows that "/TRACE=" counts only at the start of an argument. Inside a word it
  // stays part of the file name, which then gets ".HEX" as it has no dot.
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    const flashprog::ProgramArgs a = flashprog::split_program_args(c.args);
    EXPECT_EQ(a.trace, c.trace) << shown;
    EXPECT_EQ(a.tail, c.tail) << shown;
    flashprog::TailSettings s;
    flashprog::commandline(a.tail, s);
    EXPECT_EQ(s.filename, c.filename) << shown;
    EXPECT_EQ(s.PORT, c.port) << shown;
  }
}

// Enter on the empty line accepts the name offered in the question. The test relies on there being
// no fw.HEX in the working directory.
TEST(ProgramArgs, FileNameFromTheCommandLineIsTheDefault) {
  TarnHarness t({"fw", "/COM2"});
  t.host.press('T');
  t.host.press_text("\r");
  t.run();
  EXPECT_NE(all_text(t).find("> Enter filename (fw.HEX): "), std::string::npos) << t.screen();
  EXPECT_NE(all_text(t).find("> Can't find file fw.HEX!"), std::string::npos) << t.screen();
  EXPECT_EQ(t.monitor.opened_paths, std::vector<std::string>{platform::com_port_device(2)});
}

}  // namespace
}  // namespace tarntest
