// Options found in a command tail the DOS way, as both programs read theirs.
#include "cli/dos_options.h"

#include <gtest/gtest.h>

#include <string>

namespace cli {
namespace {

TEST(DosOptions, OnlyTheLettersAToZAreUpperCased) {
  EXPECT_EQ(upper_case_tail(" /com3 /bd19 /msgin=Noms.txt"), " /COM3 /BD19 /MSGIN=NOMS.TXT");
  // Bytes beyond ASCII (a name in code page 437 or UTF-8) keep their value and place.
  const std::string accented = " /msgin=\x82t\xC3\xA9.txt";
  EXPECT_EQ(upper_case_tail(accented), " /MSGIN=\x82T\xC3\xA9.TXT");
  EXPECT_EQ(upper_case_tail(""), "");
}

TEST(DosOptions, NumberAfterTheFirstOccurrence) {
  const struct {
    const char* text;
    const char* option;
    std::optional<long> number;
  } cases[] = {
      {" /COM3", "/COM", 3},
      {" /COM2/BD19", "/BD", 19},   // no separator needed
      {" /COM2/BD19", "/COM", 2},
      {" /COM 2", "/COM", 2},       // leading blanks skipped
      {" /COM-1", "/COM", -1},      // a sign is taken
      {" /COM", "/COM", 0},         // no digits
      {" /COMX", "/COM", 0},
      {" /COM4 /COM2", "/COM", 4},  // only the first one counts
      {" /BD9600", "/BD", 9600},
      {" /BD19", "/COM", std::nullopt},
      {"", "/COM", std::nullopt},
      {" /com3", "/COM", std::nullopt},  // the search sees the text as given
  };
  for (const auto& c : cases) EXPECT_EQ(number_after_option(c.text, c.option), c.number) << c.text << " " << c.option;
}

TEST(DosOptions, WhereTheTextAfterAnOptionBegins) {
  EXPECT_EQ(after_option(" /MSGIN=A.TXT /MSGOUT", "/MSGIN="), 8u);
  EXPECT_EQ(after_option(" /MSGIN=A.TXT /MSGOUT", "/MSGOUT"), 21u);
  EXPECT_EQ(after_option(" /MSGIN=A.TXT", "/MSGOUT"), std::nullopt);
}

}  // namespace
}  // namespace cli
