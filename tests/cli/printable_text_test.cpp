// Which bytes of outside text reach the terminal as they are, and which as \xNN.
#include "cli/printable_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One row of the table: a name for the test, the bytes given and the text expected back.
struct Case {
  const char* name;
  // A std::string, not a C string, so that a row can hold a NUL: the nul_and_del row passes the
  // length 4 to keep the bytes after it.
  std::string text;
  std::string shown;
};

// Found by GoogleTest through the argument's type, so a parameter is reported by its name, not as
// a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Printable : public testing::TestWithParam<Case> {};

TEST_P(Printable, ShowsTheTextSafely) { EXPECT_EQ(cli::printable(GetParam().text), GetParam().shown); }

// Literals are split after \x9b and \xa0 because a hex escape would swallow a following 2 or b.
// Names become test names: unique, only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Printable,
    testing::Values(
        Case{"plain_text_and_backslashes", "/dev/ttyUSB0: No such file (..\\SETS\\M3.CFG)",
             "/dev/ttyUSB0: No such file (..\\SETS\\M3.CFG)"},
        Case{"window_title_sequence", "/tmp/\x1b]0;X\a", "/tmp/\\x1B]0;X\\x07"},
        Case{"csi_that_clears_the_screen", "a\x1b[2Jb", "a\\x1B[2Jb"},
        Case{"line_ends_and_tab", "a\r\nb\tc", "a\\x0D\\x0Ab\\x09c"},
        Case{"nul_and_del", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
        Case{"c1_csi_in_utf8", "a\xc2\x9b" "2Jb", "a\\xC2\\x9B2Jb"},
        Case{"c1_raw_byte", "a\x9b" "2Jb", "a\\x9B2Jb"},
        Case{"utf8_letters_stay", "caf\xc3\xa9 \xe2\x94\x82 \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x94\x82 \xf0\x9f\x99\x82"},
        Case{"no_break_space_is_no_control", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        Case{"latin1_byte", "caf\xe9", "caf\\xE9"},
        Case{"truncated_sequence_at_the_end", "a\xe2\x94", "a\\xE2\\x94"},
        Case{"overlong_escape", "a\xc0\x9b", "a\\xC0\\x9B"},
        Case{"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        Case{"beyond_unicode", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        Case{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
