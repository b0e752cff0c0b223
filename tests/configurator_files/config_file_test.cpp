/*
 * Checks how a parameter set is saved to a configuration file and loaded from it. The fixture owns
 * the console, the parameter table and the line buffers that ConfigFile works on, so a test sets
 * them directly, calls a method and then looks at the table, the console rows and the file in a
 * temporary directory. Saving asks for a title through a callback that the fixture answers;
 * loading clears the values and then sets those that the lines name. The line parser, get_param,
 * is also run alone on a line placed in the shared input buffer.
 */
#include "configurator/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "temp_dir.h"

namespace {

using cfgfiles_test::fixture;
using cfgfiles_test::TempDir;
using configurator::ConfigFile;

// 37 characters with the trailing blanks, the same length that the tests cut from row 24, so the
// blanks are compared too.
constexpr char kCantOf[] = "Cannot open file                     ";

class ConfigFileTest : public ::testing::Test {
 protected:
  ConfigFileTest() {
    params.start_up();
    use_file("4700.CFG");
  }

  // Rewrites the buffer that config was built on, so a test can change the file between two calls
  // without building a new ConfigFile.
  void use_file(const std::string& name) {
    std::snprintf(file_name, sizeof file_name, "%s", dir.file(name).c_str());
  }
  std::string row(int r) const { return console.row_text(r); }

  // The title prompt: Enter with `title` typed over the old text, or Esc.
  int edit(char* s, const char* legal, int maxlength) {
    // Counting the calls lets a test prove that no title was asked for, as when the file cannot be
    // made.
    ++edits;
    edit_legal = legal;
    edit_max = maxlength;
    edit_start = s;
    // No title stands for Esc: the text is emptied and 0 returned, so the caller sees an empty
    // title and not the previous one.
    if (!title) {
      s[0] = '\0';
      return 0;
    }
    // With keep_title the buffer stays as the caller filled it, like pressing Enter on the offered
    // text.
    if (*title != keep_title) std::snprintf(s, configurator::kTextBufferSize, "%s", title->c_str());
    return 1;
  }

  TempDir dir;
  platform::Console console;
  configurator::ParamTable params;
  configurator::Messages messages;
  configurator::TextBuffer file_name = "";
  configurator::TextBuffer inp_line = "";
  // Starts with a control byte so that it cannot be mistaken for one of the titles the tests type.
  static inline const std::string keep_title = "\x01keep";
  // Set it before write_config: a string is typed over the old text, keep_title accepts the old
  // text, and an empty optional presses Esc.
  std::optional<std::string> title = std::string("Test bench 4700");
  int edits = 0, edit_max = 0;
  std::string edit_legal, edit_start;
  // Captures this, so each call sees the title set at that moment and leaves its arguments in the
  // fixture for checking.
  configurator::EditString title_prompt = [this](char* s, const char* legal, int max) { return edit(s, legal, max); };
  // Must stay below the members it is built from, since members are initialised in the order of
  // declaration.
  ConfigFile config{console, params, messages, file_name, inp_line};
};

TEST_F(ConfigFileTest, WriterProducesTheDosLinesOfTheNamedParameters) {
  params.param_value[0] = 2;
  params.param_value[5] = 100;
  params.param_value[12] = -3;
  params.param_value[23] = 32767;
  params.param_value[64] = 0x1234;
  params.param_value[95] = -32768;
  params.param_value[11] = 9;  // blank names are never written
  params.param_value[96] = 7;
  ASSERT_EQ(config.write_config(title_prompt), 1);
  const std::string written = dir.get("4700.CFG");
  EXPECT_EQ(written, fixture("writer_expected.cfg"));
  // The name is padded with blanks to 39 characters: "I2t motor" has 9 and gets 30, "Adjust factor
  // sine/cosine" has 25 and gets 14. The value is right-aligned, so -3 has one more blank before
  // it than 100.
  EXPECT_NE(written.find("\r\n.P 5  100  ; I2t motor" + std::string(30, ' ') + "\r\n"), std::string::npos);
  EXPECT_NE(written.find("\r\n.P12   -3  ; Adjust factor sine/cosine" + std::string(14, ' ') + "\r\n"),
            std::string::npos);
}

// Of the 74 named parameters 0..95, those whose value was never known are
// counted on row 24 once the file is written; the blank-named are not saved
// and do not count.
TEST_F(ConfigFileTest, WriterCountsTheSavedValuesNeverKnown) {
  // Blank-named parameters must not be counted: in the last case four are unknown, but 11 has no
  // name, so the message says 3. One alone takes the singular wording.
  struct Case {
    const char* what;
    std::vector<int> unknown;  // every other parameter is known
    std::string row24;
  } cases[] = {
      {"all known", {}, ""},
      {"blank names only", {11, 16, 96, 207}, ""},
      {"one", {5}, "1 parameter of the set was never read from the drive: saved as 0"},
      {"three and a blank name", {0, 11, 20, 95}, "3 parameters of the set were never read from the drive: saved as 0"},
  };
  params.param_value[5] = 100;
  std::optional<std::string> first_file;
  for (const auto& c : cases) {
    // Each case starts from a fully known table, or the unknown marks of the case before would be
    // counted again.
    for (bool& k : params.param_known) k = true;
    for (int p : c.unknown) params.param_known[p] = false;
    // Row 24 is emptied first, so a message found there afterwards comes from this save and not
    // from the previous case.
    console.gotoxy(1, 24);
    console.clreol();
    ASSERT_EQ(config.write_config(title_prompt), 1) << c.what;
    EXPECT_EQ(row(24), c.row24 + std::string(80 - c.row24.size(), ' ')) << c.what;
    // The first file serves as the reference: the known marks may change the message but not one
    // byte of the file.
    if (!first_file) first_file = dir.get("4700.CFG");
    EXPECT_EQ(dir.get("4700.CFG"), *first_file) << c.what << ": the same file, whatever was known";
  }
  // With nothing known the count reaches its highest, 74, and not the size of the whole table.
  for (bool& k : params.param_known) k = false;
  ASSERT_EQ(config.write_config(title_prompt), 1);
  EXPECT_EQ(row(24).substr(0, 68), "74 parameters of the set were never read from the drive: saved as 0 ");
}

// A value comes to be known from a line of the file that sets it; the
// others a load clears are not known any more.
TEST_F(ConfigFileTest, ReaderKnowsTheValuesItsLinesSet) {
  // Parameter 12 is set to 0 and must still count as known, because the mark follows the line and
  // not the value. Number 300 is outside the table and marks nothing.
  dir.put("4700.CFG", ".TITRE x\r\n.P 5 100\r\n.P12 0\r\n.P300 1\r\n.Pabc\r\n");
  // All marks start as true, so one that the load fails to take back shows up below.
  for (bool& k : params.param_known) k = true;
  ASSERT_EQ(config.read_config(), 1);
  for (int n = 0; n < configurator::kParamCount; ++n)
    EXPECT_EQ(params.param_known[n], n == 5 || n == 12 || n == 0) << n << " (.Pabc sets parameter 0)";
}

TEST_F(ConfigFileTest, TitlePromptOnRow23WithTheFileNameCharacters) {
  ASSERT_EQ(config.write_config(title_prompt), 1);
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(row(23).substr(0, 37), "Titel of the configuration's file :  ");
  EXPECT_EQ(edit_max, 80);
  EXPECT_EQ(edit_legal, " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._:\\");
}

// Esc gives up only the title, not the save. The 11 characters compared are ".TITRE " (7) and two
// line ends (4); "old title" is gone.
TEST_F(ConfigFileTest, EscAtTheTitlePromptStillWritesTheFile) {
  std::snprintf(config.file_tit, sizeof config.file_tit, "old title");
  title.reset();
  ASSERT_EQ(config.write_config(title_prompt), 1);
  EXPECT_EQ(dir.get("4700.CFG").substr(0, 11), ".TITRE \r\n\r\n");
}

// A directory of the same name, and then a missing parent directory, make the opening fail. That
// edits stays 0 shows that the file is tried before the user is asked to type a title.
TEST_F(ConfigFileTest, FileThatCannotBeMadeAsksNoTitle) {
  ASSERT_EQ(mkdir(dir.file("4700.CFG").c_str(), 0700), 0);
  EXPECT_EQ(config.write_config(title_prompt), 0);
  EXPECT_EQ(edits, 0);
  EXPECT_EQ(row(24).substr(0, 37), kCantOf);
  use_file("nodir/4700.CFG");
  EXPECT_EQ(config.write_config(title_prompt), 0);
  EXPECT_EQ(edits, 0);
}

// The 74 parameter lines take about 54 bytes each, near 4000 in all, so a limit of 1000 bytes
// stops the writing in the middle. The old contents must survive, and no half-written file may
// stay beside them.
TEST_F(ConfigFileTest, WriteFailingPartWayReportsAndKeepsTheOldFile) {
  const std::string old = fixture("writer_expected.cfg");
  dir.put("4700.CFG", old);
  const int rc = test_support::run_with_file_size_limit(1000, [&] {
    const int result = config.write_config(title_prompt);
    const bool told = row(24).substr(0, 37) == kCantOf;
    // Packs two answers into the one number handed back: the result counts 1 and the message 2, so
    // only a failed save that was reported gives 2.
    return result + (told ? 2 : 0);
  });
  EXPECT_EQ(rc, 2) << "result 0 and the message on row 24";
  EXPECT_EQ(dir.get("4700.CFG"), old);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"4700.CFG"});
}

TEST_F(ConfigFileTest, ReadBackGivesTheValuesOfTheNamedParameters) {
  dir.put("4700.CFG", fixture("writer_expected.cfg"));
  // 555 is in none of the file's expected values, so the zeros checked below can only come from
  // the load.
  for (int n = 0; n < configurator::kParamCount; ++n) params.param_value[n] = 555;
  ASSERT_EQ(config.read_config(), 1);
  EXPECT_EQ(params.param_value[0], 2);
  EXPECT_EQ(params.param_value[5], 100);
  EXPECT_EQ(params.param_value[12], -3);
  EXPECT_EQ(params.param_value[23], 32767);
  EXPECT_EQ(params.param_value[64], 0x1234);
  EXPECT_EQ(params.param_value[95], -32768);
  // Blank names were not written, so their values come back as 0.
  EXPECT_EQ(params.param_value[11], 0);
  EXPECT_EQ(params.param_value[96], 0);
  EXPECT_EQ(params.param_value[207], 0);
  // The title is kept with the line feed of its line, although the prompt gave it without one.
  EXPECT_STREQ(config.file_tit, "Test bench 4700\n");
}

TEST_F(ConfigFileTest, FileNameFoundInAnotherLetterCase) {
  dir.put("set.cfg", ".P 3 42\r\n");
  use_file("SET.CFG");
  ASSERT_EQ(config.read_config(), 1);
  EXPECT_EQ(params.param_value[3], 42);
}

// A file that cannot be opened must leave the table alone, so the clearing has to come after the
// opening.
TEST_F(ConfigFileTest, MissingFileLeavesTheValuesAndSaysSo) {
  params.param_value[7] = 77;
  use_file("missing.cfg");
  EXPECT_EQ(config.read_config(), 0);
  EXPECT_EQ(params.param_value[7], 77);
  EXPECT_EQ(row(24).substr(0, 37), kCantOf);
}

// Neither file matches "Set.CFG" exactly and both match it when case is ignored. Loading and
// saving both refuse, since picking one could load the wrong set or overwrite the wrong file.
TEST_F(ConfigFileTest, AmbiguousNameIsNotGuessed) {
  dir.put("set.cfg", ".P 3 1\r\n");
  dir.put("SET.cfg", ".P 3 2\r\n");
  use_file("Set.CFG");
  EXPECT_EQ(config.read_config(), 0);
  EXPECT_EQ(config.write_config(title_prompt), 0);
  EXPECT_EQ(dir.get("set.cfg"), ".P 3 1\r\n");
  EXPECT_EQ(row(24).substr(0, 37), kCantOf);
}

// The line feed alone ends a line, and the title comes back in the same form as from a file with
// CR and LF.
TEST_F(ConfigFileTest, LfOnlyFileReadsLikeADosFile) {
  dir.put("4700.CFG", fixture("lf_only.cfg"));
  params.param_value[40] = 9;
  ASSERT_EQ(config.read_config(), 1);
  EXPECT_STREQ(config.file_tit, "Unix edited\n");
  EXPECT_EQ(params.param_value[1], 10);
  EXPECT_EQ(params.param_value[20], 300);
  EXPECT_EQ(params.param_value[40], 0);  // everything is cleared before reading
}

TEST_F(ConfigFileTest, CtrlZEndsTheFile) {
  dir.put("4700.CFG", fixture("ctrl_z.cfg"));
  ASSERT_EQ(config.read_config(), 1);
  EXPECT_STREQ(config.file_tit, "Old DOS editor\n");
  EXPECT_EQ(params.param_value[1], 11);
  EXPECT_EQ(params.param_value[2], 22);
  EXPECT_EQ(params.param_value[3], 0) << "a line behind the Ctrl-Z";
}

TEST_F(ConfigFileTest, OnlyTheFirst79CharactersOfALineCount) {
  dir.put("4700.CFG", fixture("long_lines.cfg"));
  // Not 0 at the start, so the 0 expected below proves that the load replaced the old value.
  params.param_value[5] = 1;
  ASSERT_EQ(config.read_config(), 1);
  EXPECT_EQ(params.param_value[5], 0) << "the value stands behind column 79";
  EXPECT_EQ(params.param_value[6], 0) << "the rest of a long line is not a line of its own";
  EXPECT_EQ(params.param_value[7], 3);
  EXPECT_EQ(params.param_value[8], 1234) << "a name may run past column 79";
}

struct TitleCase {
  int length;
  const char* what;
  friend void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.what; }
};

// Takes the parameter through WithParamInterface because the fixture it extends is already a
// complete test class; TestWithParam would bring in a second ::testing::Test base.
class TitleRoundTrip : public ConfigFileTest, public ::testing::WithParamInterface<TitleCase> {};

// A line is read up to 79 characters. ".TITRE " takes 7, so 71 title characters and the line feed
// just fit (7 + 71 + 1 = 79). With 72 or more the title is cut to 72 and no room is left for the
// line feed.
TEST_P(TitleRoundTrip, ComesBackWithItsLineFeedUpTo71Characters) {
  std::string t;
  for (int i = 0; i < GetParam().length; ++i) t += static_cast<char>('A' + i % 26);
  title = t;
  ASSERT_EQ(config.write_config(title_prompt), 1);
  // Wiped because write_config leaves the typed title here, and the check must see what the load
  // brings back.
  std::memset(config.file_tit, 0, sizeof config.file_tit);
  ASSERT_EQ(config.read_config(), 1);
  const std::string expected = t.size() <= 71 ? t + "\n" : t.substr(0, 72);
  EXPECT_EQ(std::string(config.file_tit), expected);

  // Saved again with the title as read: one more empty line when it kept its line feed.
  title = keep_title;
  ASSERT_EQ(config.write_config(title_prompt), 1);
  const std::string file = dir.get("4700.CFG");
  // The head stops before the kept line feed, which the file holds as a line end of its own. After
  // it come three line ends (6 bytes) for a title of up to 71 characters, and two (4 bytes) for a
  // cut one.
  const std::string head = ".TITRE " + expected.substr(0, t.size() <= 71 ? t.size() : 72);
  EXPECT_EQ(file.substr(0, head.size() + (t.size() <= 71 ? 6 : 4)),
            head + (t.size() <= 71 ? "\r\n\r\n\r\n" : "\r\n\r\n"));
  std::memset(config.file_tit, 0, sizeof config.file_tit);
  ASSERT_EQ(config.read_config(), 1);
  // A second round gives the same title, so the extra empty line does not make the title grow from
  // save to save.
  EXPECT_EQ(std::string(config.file_tit), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TitleRoundTrip,
                         ::testing::Values(TitleCase{0, "empty"}, TitleCase{1, "one"}, TitleCase{70, "seventy"},
                                           TitleCase{71, "longest_kept_whole"}, TitleCase{72, "cut_to_72"},
                                           TitleCase{80, "longest_typed"}),
                         [](const auto& info) { return std::string(info.param.what); });

// One line for the parser and the single table entry it should change.
struct LineCase {
  const char* what;
  const char* line;
  int param;  // -1: no value set
  int16_t value;
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }
};

class GetParamLines : public ConfigFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(GetParamLines, SetsOneValueOrNone) {
  const LineCase& c = GetParam();
  // The same filler everywhere lets the loop below catch a write to a wrong parameter as well as a
  // missing one.
  for (int n = 0; n < configurator::kParamCount; ++n) params.param_value[n] = 555;
  std::snprintf(inp_line, sizeof inp_line, "%s", c.line);
  std::snprintf(config.file_tit, sizeof config.file_tit, "title");
  // The result is 0 whether or not the line sets something, so it does not tell if a value was
  // found; only the table does.
  EXPECT_EQ(config.get_param(), 0);
  for (int n = 0; n < configurator::kParamCount; ++n)
    EXPECT_EQ(params.param_value[n], n == c.param ? c.value : 555) << n;
  EXPECT_STREQ(config.file_tit, "title");
}

// Numbers follow the C prefixes: 0x1F is 31 and 010 is 8. Values keep their low 16 bits, so 65535
// becomes -1 and -40000 becomes -40000 + 65536 = 25536. Parameter numbers are not wrapped: 208 and
// -1 lie outside 0 to 207 and set nothing. Text without digits counts as 0, both as number and as
// value.
INSTANTIATE_TEST_SUITE_P(
    Lines, GetParamLines,
    ::testing::Values(LineCase{"writer_form", ".P 5  100  ; I2t motor\n", 5, 100},
                      LineCase{"two_digits", ".P12   -3  ; Adjust factor sine/cosine\n", 12, -3},
                      LineCase{"hex_number_and_value", ".P0x10 0x1F\n", 16, 31},
                      LineCase{"octal_value", ".P 7 010\n", 7, 8},
                      LineCase{"octal_number", ".P010 5\n", 8, 5},
                      LineCase{"65535_is_minus_one", ".P 3 65535\n", 3, -1},
                      LineCase{"minus_40000_keeps_low_bits", ".P 3 -40000\n", 3, 25536},
                      LineCase{"beyond_long", ".P 3 99999999999999999999\n", 3, -1},
                      LineCase{"anywhere_in_the_line", "  x .P 9 12 ; y\n", 9, 12},
                      LineCase{"last_parameter", ".P207 4", 207, 4},
                      LineCase{"no_digits_is_parameter_0", ".Pabc\n", 0, 0},
                      LineCase{"no_value_is_0", ".P 4\n", 4, 0},
                      LineCase{"number_too_big", ".P208 5\n", -1, 0},
                      LineCase{"number_negative", ".P-1 5\n", -1, 0},
                      LineCase{"comment", "; nothing here\n", -1, 0},
                      LineCase{"lower_case_p", ".p 5 100\n", -1, 0},
                      LineCase{"empty", "", -1, 0}),
    [](const auto& info) { return std::string(info.param.what); });

struct TitleLineCase {
  const char* what;
  const char* line;
  const char* title;
  friend void PrintTo(const TitleLineCase& c, std::ostream* os) { *os << c.what; }
};

class TitleLines : public ConfigFileTest, public ::testing::WithParamInterface<TitleLineCase> {};

// Parameter 5 is filled beforehand because one of the lines also looks like a setting for it; a
// title line must leave the value alone.
TEST_P(TitleLines, SetTheTitleAndNoValue) {
  const TitleLineCase& c = GetParam();
  params.param_value[5] = 555;
  std::snprintf(config.file_tit, sizeof config.file_tit, "old");
  std::snprintf(inp_line, sizeof inp_line, "%s", c.line);
  EXPECT_EQ(config.get_param(), 0);
  EXPECT_STREQ(config.file_tit, c.title);
  EXPECT_EQ(params.param_value[5], 555);
}

// ".TIT" makes a title line wherever it stands, even behind a ".P 5", and the title starts after
// the first blank that follows it: "My .TITLE name" gives "name". With no blank behind it the old
// title stays, while a blank with nothing after it empties the title.
INSTANTIATE_TEST_SUITE_P(
    Lines, TitleLines,
    ::testing::Values(TitleLineCase{"writer_form", ".TITRE Machine 3\n", "Machine 3\n"},
                      TitleLineCase{"tit_inside_a_name", ".P 5  100  ; My .TITLE name\n", "name\n"},
                      TitleLineCase{"no_blank_keeps_the_title", ".TITRE\n", "old"},
                      TitleLineCase{"empty_title", ".TITRE ", ""},
                      TitleLineCase{"cp437_kept", ".TIT Sch\x85tze \xb3\n", "Sch\x85tze \xb3\n"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ConfigFileTest, SavingAndLoadingKeepsCp437Names) {
  // Copies exactly the 12 bytes of the new text without its closing zero, so the rest of the
  // padded name stays in place behind it. The byte \x85 is outside ASCII and must reach the file
  // unchanged.
  std::memcpy(params.param_name[5], "Moteur \x85 I2t", 12);
  params.param_value[5] = 9;
  ASSERT_EQ(config.write_config(title_prompt), 1);
  EXPECT_NE(dir.get("4700.CFG").find(".P 5    9  ; Moteur \x85 I2t"), std::string::npos);
  ASSERT_EQ(config.read_config(), 1);
  EXPECT_EQ(params.param_value[5], 9);
}

}  // namespace
