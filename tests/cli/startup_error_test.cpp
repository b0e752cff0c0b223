// A start-up error as printed: the program's words as they are, the outside
// text escaped, one line end.
#include "cli/startup_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string printed(const cli::StartupError& e) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  cli::print(f, e);
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

TEST(StartupError, OwnWordsAsTheyAreTheDetailEscaped) {
  const cli::StartupError e{"Error on intializing the interrupt handlers\n\n",
                                 "/dev/\x1b]0;X\a: No such file or directory"};
  EXPECT_EQ(printed(e),
            "Error on intializing the interrupt handlers\n\n/dev/\\x1B]0;X\\x07: No such file or directory\n");
}

TEST(StartupError, NothingAtAllWhenEmpty) {
  EXPECT_EQ(printed({}), "");
  EXPECT_EQ(printed({"TARN: ", ""}), "TARN: \n") << "a message without detail is still said";
}

}  // namespace
