/*
 * Drives the one-line text editor with scripted keys and checks its result code, the edited buffer
 * and the screen. The keys are queued in the test host before the editor starts, and the editor
 * reads them until Enter or Esc ends the edit. A table of scripts covers the editing rules;
 * separate tests cover reuse of a buffer after Esc, small buffers and the display. For the display
 * tests a recorder takes the host's place and notes the screen at each wait for a key.
 */
#include "configurator/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace configurator {
namespace {

namespace key = platform::key;

// Neither '-' nor '/', '#' or ',' is in this set. A minus therefore works although the set does
// not list it, because it toggles the sign instead of being typed.
constexpr char kLegal[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._:\\";

struct EditCase {
  const char* what;
  std::string start;
  const char* legal;
  int maxlength;
  std::vector<int> keys;  // the last one must be Enter or Esc
  int result;
  std::string text;
};

class LineEditorTest : public ::testing::Test {
 protected:
  // All keys go in before the editor runs, so a script without Enter or Esc would leave it waiting
  // for a key. Each call builds a new editor, so nothing kept in that object carries over from one
  // script to the next.
  int edit(char* buf, size_t size, const char* legal, int maxlength, const std::vector<int>& keys) {
    for (int k : keys) host.press(k);
    LineEditor editor(host.console, host, host);
    return editor.editstring(std::span<char>(buf, size), legal, maxlength);
  }
  testsupport::TestHost host;
};

// Turns a text into key codes and adds Enter unless another tail is given. Where char is signed,
// bytes above 0x7F would become negative codes, so scripts with such keys list them as integers.
std::vector<int> typed(const std::string& s, std::vector<int> tail = {key::kEnter}) {
  std::vector<int> keys(s.begin(), s.end());
  keys.insert(keys.end(), tail.begin(), tail.end());
  return keys;
}

TEST_F(LineEditorTest, KeyScripts) {
  const std::string twenty(20, 'a');
  // A start text of one character puts the cursor behind it, a longer one at its start. So "4"
  // with 56 gives "456", while "4700.CFG" with X gives "X700.CFG". In the "-15" case Left puts the
  // cursor on the 2, the minus makes "-12" with the cursor still on the 2, and 5 overwrites it.
  const EditCase cases[] = {
      {"typing appends", "", kLegal, 80, typed("123"), 1, "123"},
      {"a one-digit start continues the number", "4", kLegal, 80, typed("56"), 1, "456"},
      {"a longer start text is overwritten from its start", "4700.CFG", kLegal, 80, typed("X"), 1, "X700.CFG"},
      {"Esc empties the text", "4700.CFG", kLegal, 80, typed("AB", {key::kEsc}), 0, ""},
      {"Enter alone keeps the start text", "4700.CFG", kLegal, 80, {key::kEnter}, 1, "4700.CFG"},
      {"minus goes in front, the cursor stays on its character", "12", kLegal, 80, typed("-X"), 1, "-X2"},
      {"minus twice gives the text back", "12", kLegal, 80, typed("--"), 1, "12"},
      {"minus on the leading minus removes it, cursor at the start", "-12", kLegal, 80,
       {'-', 'X', key::kEnter}, 1, "X2"},
      {"minus in the middle still acts on the front", "", kLegal, 80,
       {'1', '2', key::kLeft, '-', '5', key::kEnter}, 1, "-15"},
      {"a full text refuses typing in overwrite mode", twenty, kLegal, 20,
       {key::kHome, 'B', key::kEnd, 'C', key::kEnter}, 1, twenty},
      {"a full text refuses typing in insert mode", twenty, kLegal, 20,
       {key::kIns, key::kHome, 'B', key::kEnter}, 1, twenty},
      {"minus still goes beyond the maximum", twenty, kLegal, 20, {'-', key::kEnter}, 1, "-" + twenty},
      {"characters outside the set are refused", "", kLegal, 80, typed("a/b#c,d"), 1, "abcd"},
      {"the empty set takes every code from 32 to 255", "", "", 20,
       {'/', '#', 0x85, 0xFF, '~', 0x7F, key::kEnter}, 1, "/#\x85\xFF~\x7F"},
      {"the empty set still toggles the minus", "1TE", "", 20, typed("-"), 1, "-1TE"},
      {"control codes are refused", "", "", 20, {1, 31, 'a', key::kEnter}, 1, "a"},
      {"extended keys other than the editing ones do nothing", "ab", kLegal, 80,
       {key::kF1, key::kUp, key::kDown, key::kPgUp, key::kShiftF1, 'X', key::kEnter}, 1, "Xb"},
      {"insert mode shifts the rest right", "abc", kLegal, 80, {key::kIns, 'X', key::kEnter}, 1, "Xabc"},
      {"Ins toggles back to overwrite", "abc", kLegal, 80, {key::kIns, key::kIns, 'X', key::kEnter}, 1, "Xbc"},
      {"overwrite at the end appends", "abc", kLegal, 80, {key::kEnd, 'd', key::kEnter}, 1, "abcd"},
      {"Backspace removes the character before the cursor", "abc", kLegal, 80,
       {key::kEnd, key::kLeft, key::kBackspace, key::kEnter}, 1, "ac"},
      {"Backspace at the start does nothing", "abc", kLegal, 80, {key::kBackspace, key::kEnter}, 1, "abc"},
      {"Del removes the character under the cursor", "abc", kLegal, 80,
       {key::kRight, key::kDel, key::kEnter}, 1, "ac"},
      {"Del at the end does nothing", "abc", kLegal, 80, {key::kEnd, key::kDel, key::kEnter}, 1, "abc"},
      {"Left at the start and Right at the end stop", "ab", kLegal, 80,
       {key::kLeft, 'X', key::kRight, key::kRight, key::kRight, 'Y', key::kEnter}, 1, "XbY"},
      {"Home and End", "abc", kLegal, 80, {key::kEnd, key::kHome, 'X', key::kEnter}, 1, "Xbc"},
  };
  for (const auto& c : cases) {
    // 82 bytes hold the maximum of 80 characters, a minus that may go beyond it, and the
    // terminator. The zero fill also terminates the start text, since copy adds no NUL.
    char buf[82] = {};
    c.start.copy(buf, c.start.size());
    const int result = edit(buf, sizeof buf, c.legal, c.maxlength, c.keys);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(std::string(buf), c.text) << c.what;
    // Keys left over would show that the editor stopped early, and they would run into the next
    // case, which uses the same host.
    EXPECT_EQ(host.keys_left(), 0u) << c.what;
  }
}

TEST_F(LineEditorTest, EscThenTheNextPromptStartsEmpty) {
  char buf[82] = "4700.CFG";
  EXPECT_EQ(edit(buf, sizeof buf, kLegal, 80, {key::kEsc}), 0);
  // The same buffer goes in again without being reset, so the second edit depends on Esc having
  // emptied it.
  EXPECT_EQ(edit(buf, sizeof buf, kLegal, 80, typed("NEW.CFG")), 1);
  EXPECT_STREQ(buf, "NEW.CFG");
}

TEST_F(LineEditorTest, ASmallBufferLowersTheMaximumInsteadOfBeingOverrun) {
  char buf[8] = {};
  buf[7] = 'Z';  // must not survive as an unterminated tail
  // Only 6 of the 8 bytes are handed over. One is kept for the terminator and one for a minus, so
  // the maximum drops from 80 to 4: "abcd" is accepted, "efgh" refused, and the minus still fits.
  // Bytes 6 and 7 lie outside the span and must keep their values.
  EXPECT_EQ(edit(buf, 6, kLegal, 80, typed("abcdefgh", {'-', key::kEnter})), 1);
  EXPECT_STREQ(buf, "-abcd");
  EXPECT_EQ(buf[6], '\0');
  EXPECT_EQ(buf[7], 'Z') << "written beyond the buffer given";
}

TEST_F(LineEditorTest, ShowsTheTextOnRow24AndClearsItAtTheEnd) {
  host.console.gotoxy(1, 24);
  host.console.cprintf("old text on the edit line");
  host.console.gotoxy(1, 23);
  host.console.cprintf("Prompt");

  // A display that records row 24 and the cursor whenever the editor waits.
  struct Recorder : platform::Display {
    std::vector<std::string> rows;
    std::vector<int> cursor_cols;
    // Stores the row and the cursor each time the editor presents the screen, since row 24 is
    // blank again by the time editstring returns.
    void present(const platform::Console& c) override {
      rows.push_back(c.row_text(24));
      cursor_cols.push_back(c.cursor_col());
    }
  } recorder;
  // The braced list must have a single element type, so the character literals are turned into int
  // to match the key codes.
  for (int k : {int{'4'}, int{'2'}, key::kLeft, key::kEnter}) host.press(k);
  char buf[82] = "7";
  LineEditor editor(host.console, host, recorder);
  EXPECT_EQ(editor.editstring(buf, kLegal, 80), 1);
  EXPECT_STREQ(buf, "742");

  // One record for each of the four keys, taken before that key is read: "7", "74", "742", and
  // "742" again with the cursor moved left. The first is already free of the old text on the row.
  ASSERT_EQ(recorder.rows.size(), 4u);
  EXPECT_EQ(recorder.rows[0], "7" + std::string(79, ' '));
  EXPECT_EQ(recorder.cursor_cols[0], 2) << "behind a one-character start text";
  EXPECT_EQ(recorder.rows[2], "742" + std::string(77, ' '));
  EXPECT_EQ(recorder.cursor_cols[2], 4);
  EXPECT_EQ(recorder.cursor_cols[3], 3);
  EXPECT_EQ(host.row(24), std::string(80, ' '));
  EXPECT_EQ(host.text_at(1, 23, 6), "Prompt");
  // The editor leaves the cursor at the start of the cleared row, not where the prompt was
  // written.
  EXPECT_EQ(host.console.cursor_row(), 24);
  EXPECT_EQ(host.console.cursor_col(), 1);
}

TEST_F(LineEditorTest, TitleReadFromAFileShowsEveryByteAsItselfButItsLineFeedAsNothing) {
  // A title keeps the line feed of its line and whatever bytes the file held;
  // the line feed drew nothing on the PC.
  struct Recorder : platform::Display {
    std::string row24, row25;
    int cursor_row = 0;
    void present(const platform::Console& c) override {
      row24 = c.row_text(24);
      row25 = c.row_text(25);
      cursor_row = c.cursor_row();
    }
  } recorder;
  host.console.gotoxy(1, 25);
  host.console.cprintf("key line");
  host.press(key::kEnter);
  // The start text is not checked against the legal set: the control bytes and the line feed are
  // shown and kept, although typing them would be refused.
  char buf[82] = "ab\rcd\b\a\x1b[2J\n";
  LineEditor editor(host.console, host, recorder);
  EXPECT_EQ(editor.editstring(buf, kLegal, 80), 1);
  // The 11 bytes before the line feed each fill one cell, the line feed shows as a blank, and 68
  // more blanks complete the 80 columns. Had a control byte been acted on, the text would be
  // displaced, row 25 changed or the bell counted.
  EXPECT_EQ(recorder.row24, std::string("ab\rcd\b\a\x1b[2J ") + std::string(68, ' '));
  EXPECT_EQ(recorder.row25.substr(0, 8), "key line");
  EXPECT_EQ(recorder.cursor_row, 24);
  EXPECT_EQ(host.console.bell_count(), 0u);
  EXPECT_STREQ(buf, "ab\rcd\b\a\x1b[2J\n") << "and keeps them";
}

}  // namespace
}  // namespace configurator
