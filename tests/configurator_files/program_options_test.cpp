// 4700U itself with the options that end it before the full screen: no
// terminal, no serial port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using cfgfiles_test::TempDir;

struct ProgramRun {
  // Stays -1 if the fork or the wait failed or a signal ended the program; 127 means the child
  // could not be set up or the program not started.
  int status = -1;
  std::string out;
};

// Runs the program in `cwd` with no terminal: input from /dev/null, output to a file.
ProgramRun run_4700u(const std::string& cwd, const std::vector<std::string>& args) {
  const std::string out_path = cwd + "/.stdout";
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Leaves by _exit, as below, so that the child does not flush its copy of the test's stdio
    // buffers or run its exit handlers.
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(PROGRAM_4700U)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(PROGRAM_4700U, argv.data());
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  // Read only after the wait, when the program has written everything, and then removed so that
  // tests can list the directory without it.
  run.out = TempDir::read_file(out_path);
  unlink(out_path.c_str());
  return run;
}

TEST(ProgramOptions, HelpPrintsTheOptionsAndEnds) {
  TempDir dir;
  for (const char* option : {"-h", "--help"}) {
    // The help option stands between two others, so it must win wherever it comes, and the port
    // that does not exist must not matter.
    const ProgramRun run = run_4700u(dir.path(), {"/COM2", option, "/DEV=" + dir.file("no-such-port")});
    EXPECT_EQ(run.status, 0) << option;
    for (const char* name : {"/COM", "/BD", "/MSGIN=", "/MSGOUT", "/DEV=", "/SIM", "--help"})
      EXPECT_NE(run.out.find(name), std::string::npos) << option << " " << name;
  }
  EXPECT_TRUE(dir.entries().empty());
}

TEST(ProgramOptions, MsgoutWritesTheDumpWithoutATerminalOrPort) {
  TempDir dir;
  const ProgramRun run = run_4700u(dir.path(), {"/msgout", "/DEV=" + dir.file("no-such-port")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, " writing MSGOUT.TXT \n\r") << "the bytes the program writes, as written";
  EXPECT_EQ(dir.get("MSGOUT.TXT"), cfgfiles_test::fixture("MSGOUT.TXT"));
}

TEST(ProgramOptions, MsgoutShowsTheMessageFileItLoaded) {
  TempDir dir;
  dir.put("fr.msg", ".MSG59 HORS LIGNE\r\n");
  // FR.MSG has no directory and is found because the child changed to dir first; its other letter
  // case is accepted too.
  const ProgramRun run = run_4700u(dir.path(), {"/MSGIN=FR.MSG", "/MSGOUT"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(dir.get("MSGOUT.TXT").find("\r\n.MSG59 HORS LI\r\n"), std::string::npos);
}

TEST(ProgramOptions, DumpThatCannotBeMadeIsReportedAndThenTheScreenIsWanted) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("MSGOUT.TXT").c_str(), 0700), 0);
  // The exit status is not compared: a failed dump does not end the program, which goes on towards
  // the full screen.
  const ProgramRun run = run_4700u(dir.path(), {"/MSGOUT", "/DEV=" + dir.file("no-such-port")});
  EXPECT_NE(run.out.find("Cannot open file                      MSGOUT.TXT"), std::string::npos) << run.out;
  struct stat st;
  ASSERT_EQ(stat(dir.file("MSGOUT.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(ProgramOptions, TextsWrittenBeforeTheScreenNeverCarryControlBytes) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("MSGOUT.TXT").c_str(), 0700), 0);
  // The message that reports the dump comes from the message file: an escape
  // sequence that would retitle the terminal, a bell, a CR alone.
  dir.put("evil.msg", ".MSG7 \x1b]0;pwned\a\x1b[2J\rgone\r\n");
  // Message 7 is the text "Cannot open file", so the failed dump prints the loaded text in its
  // place, followed by the file name.
  const ProgramRun run = run_4700u(dir.path(), {"/MSGIN=evil.msg", "/MSGOUT", "/DEV=" + dir.file("no-such-port")});
  EXPECT_NE(run.out.find("pwned"), std::string::npos) << "the text itself is shown: " << run.out;
  EXPECT_NE(run.out.find("MSGOUT.TXT"), std::string::npos) << run.out;
  for (size_t i = 0; i < run.out.size(); ++i) {
    const char c = run.out[i];
    // The program's own line end is "\n\r"; the text's lone CR is no control.
    const bool line_end = c == '\n' || (c == '\r' && i > 0 && run.out[i - 1] == '\n');
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and be
    // taken for a control byte.
    EXPECT_TRUE(line_end || static_cast<unsigned char>(c) >= 0x20) << "control byte " << int{c} << " in " << run.out;
  }
  // DEL is 0x7f, above the limit of 0x20 in the loop, so it needs a check of its own.
  EXPECT_EQ(run.out.find('\x7f'), std::string::npos);
}

}  // namespace
