// The real drivesim program on a pseudo-terminal link in a temporary
// directory, spoken to byte for byte. Waits are generous deadlines, never
// measured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/drivesim/line_helpers.h"

namespace drivesim_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An upper limit and not a delay: the waits return as soon as their condition holds or their bytes
// are there, so only a failing test, or one that expects silence, uses up its time.
constexpr auto kPatience = 5s;

// Tests the condition before looking at the clock, so it is tried at least once, and once more
// after the last sleep. The steady clock keeps a change of the system time from cutting the wait
// short.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Runs one child process at a time in a directory of its own. A test calls start, then open_line,
// then talk; stop or wait_exit collects the child. -1 in pid_ or fd_ means there is none. A test
// that starts the program again must stop the first run and close its line before, as both members
// are simply overwritten.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be an array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/drivesim-program-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    link_ = dir_ + "/line";
  }

  void TearDown() override {
    close_line();
    // The check matters: kill with -1 would signal every process the user may signal. SIGKILL also
    // ends a child that hangs, and waitpid makes sure it is gone before its directory is removed.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // Starts drivesim with --link and the given options; output goes to files.
  void start(std::vector<std::string> options, bool wait_for_link = true) {
    std::vector<std::string> args = {DRIVESIM_BINARY, "--link", link_};
    args.insert(args.end(), options.begin(), options.end());
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // Both files are truncated at each start, so after a restart they hold the output of the
      // latest run alone.
      int out = open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv;
      // The pointers lead into the strings of args, which must stay unchanged until execv. The
      // list has to end with a null pointer.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
      // from the test process, which would otherwise run and be written twice.
      _exit(127);
    }
    if (wait_for_link) {
      ASSERT_TRUE(wait_until([&] { return fs::is_symlink(link_); })) << "no link appeared";
    }
  }

  // Sends the signal and returns the exit status.
  int stop(int sig = SIGTERM) {
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // For runs that end by themselves. It waits without a deadline, so it must not be used on a
  // drive that goes on serving.
  int wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void open_line(speed_t speed = B9600) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    fd_ = open(link_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd_, 0) << strerror(errno);
    set_speed(speed);
  }

  void set_speed(speed_t speed) {
    termios t{};
    ASSERT_EQ(tcgetattr(fd_, &t), 0);
    // A terminal starts out with echo, line editing and signal characters on. Raw mode lets the
    // frames through unchanged; without it the 0x03 in a reply would be taken as an interrupt.
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    ASSERT_EQ(tcsetattr(fd_, TCSANOW, &t), 0);
  }

  void close_line() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Writes the bytes and collects the reply until it has `expect` bytes or
  // the line stays quiet for `quiet`.
  std::string talk(const std::string& out, size_t expect, std::chrono::milliseconds quiet = kPatience) {
    EXPECT_EQ(write(fd_, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    std::string in;
    while (in.size() < expect) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
      char buf[512];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    return in;
  }

  // A file that does not exist reads as empty, so a wait can poll for its content before the
  // program has created it.
  std::string file(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string dir_, link_;
  pid_t pid_ = -1;
  int fd_ = -1;
};

// The last byte is the XOR of those before it: 02, 31, 52, five times 30 and 03 give 52. In the
// answer one 30 has become 33, which turns the 52 into 51.
const std::string kReadParam0 = bytes({0x02, 0x31, 0x52, 0x30, 0x30, 0x30, 0x30, 0x30, 0x03, 0x52});
const std::string kAnswerParam0 = bytes({0x02, 0x31, 0x52, 0x30, 0x30, 0x30, 0x30, 0x33, 0x03, 0x51});

TEST_F(Program, HelpListsTheOptions) {
  start({"--help"}, false);
  EXPECT_EQ(wait_exit(), 0);
  const std::string help = file("stdout");
  for (const char* name : {"--link", "--axes", "--baud", "--latency", "--no-pacing", "--flash", "--eeprom",
                           "--monitor", "--corrupt", "--drop", "--late", "--nak-every", "--hangup-after", "--alarm"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
  EXPECT_FALSE(fs::exists(link_));
}

// The version comes from the build, and answers before anything is opened:
// no link even where --link and other options are given.
TEST_F(Program, VersionIsTheBuildsAndOpensNothing) {
  // There is no link to wait for, so start is told not to, and the exit status is collected
  // instead.
  start({"--axes", "1,3", "--version", "--monitor"}, false);
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_EQ(file("stdout"), "drivesim " KEP_VERSION "\n");
  EXPECT_EQ(file("stderr"), "");
  EXPECT_FALSE(fs::exists(link_));
}

TEST_F(Program, RefusesABadCommandLine) {
  start({"--axes", "99"}, false);
  // A bad command line ends with 2. Failures met after parsing, such as a trace file or link that
  // cannot be made, end with 1.
  EXPECT_EQ(wait_exit(), 2);
  EXPECT_NE(file("stderr").find("--axes"), std::string::npos);
}

TEST_F(Program, AnswersTheWorkedFramesByteForByte) {
  start({"--axes", "1,12", "--no-pacing"});
  open_line();
  EXPECT_EQ(hex_bytes(talk(kReadParam0, 10)), hex_bytes(kAnswerParam0));
  // A write and a read of the same register in one go. Only the read is answered, so the ten bytes
  // are its reply, with the 0064 just written.
  EXPECT_EQ(talk(bytes({0x02, 0x31, 0x57, 0x35, 0x30, 0x30, 0x36, 0x34, 0x03, 0x50}) +
                     bytes({0x02, 0x31, 0x52, 0x35, 0x03, 0x57}),
                 10),
            bytes({0x02, 0x31, 0x52, 0x35, 0x30, 0x30, 0x36, 0x34, 0x03, 0x55}));
  // An axis is sent as 0x30 plus its number, so axis 12 is 0x3C, which is no longer a digit.
  EXPECT_EQ(hex_bytes(talk(bytes({0x02, 0x3C, 0x52, 0x40, 0x03, 0x2F}), 10)),
            hex_bytes(bytes({0x02, 0x3C, 0x52, 0x40, 0x30, 0x30, 0x30, 0x30, 0x03, 0x2F})));
  EXPECT_EQ(talk(bytes({0x02, 0x32, 0x52, 0x40, 0x03, 0x2C}), 1, 300ms), "") << "axis 2 is not there";
}

TEST_F(Program, PacedRepliesArriveWhole) {
  start({});
  open_line(B19200);
  // Pacing is left on here. Both requests go out in one write, and the replies must come back in
  // order, whole and with nothing between them.
  EXPECT_EQ(talk(kReadParam0 + kReadParam0, 20), kAnswerParam0 + kAnswerParam0);
}

TEST_F(Program, StopsCleanlyAndRemovesTheLink) {
  for (int sig : {SIGTERM, SIGINT}) {
    start({"--no-pacing"});
    open_line();
    EXPECT_EQ(stop(sig), 0) << sig;
    // symlink_status looks at the link itself. Plain exists would follow it and report a link left
    // behind as gone, once its terminal is closed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_))) << sig;
    close_line();
  }
}

TEST_F(Program, KeepsServingWhenProgramsCloseAndReopenTheLine) {
  start({"--no-pacing"});
  for (int i = 0; i < 3; ++i) {
    open_line();
    EXPECT_EQ(talk(kReadParam0, 10), kAnswerParam0) << i;
    close_line();
  }
  // Nobody on the line for a while: still alive and answering.
  std::this_thread::sleep_for(200ms);
  // With WNOHANG, waitpid gives 0 while the child still runs and its process id once it has ended.
  EXPECT_EQ(waitpid(pid_, nullptr, WNOHANG), 0);
  open_line();
  EXPECT_EQ(talk(kReadParam0, 10), kAnswerParam0);
}

TEST_F(Program, ProgramsTheFlashAndSavesItAtExit) {
  start({"--no-pacing", "--flash", dir_ + "/flash.bin"});
  open_line();
  // The frame and the "MR" go out in one write, so the request falls inside the boot window the
  // frame opens. The single byte 0x06 is the acknowledgement.
  EXPECT_EQ(talk(frame("1CH") + "MR", 1), "\x06");
  std::string body = "1F0010";  // flash address 0x100
  // hex4 gives four digits and substr keeps the last two, one data byte: 127 is "007F" and becomes
  // "7F".
  for (int i = 0; i < 128; ++i) body += hex4(static_cast<uint16_t>(i)).substr(2);
  EXPECT_EQ(talk(frame(body), 1), "\x06");
  // The read reaches the same address with another number: 0010 counts steps of 16 bytes and 0002
  // steps of 128, both 0x100. The reply has 265 bytes: the start byte, 6 of header, 256 digits for
  // 128 bytes, the end byte and the checksum.
  std::string dump = talk(frame("1R0002"), 265);
  ASSERT_EQ(dump.size(), 265u);
  EXPECT_EQ(dump.substr(0, 7), "\x02" "1R0002");
  EXPECT_EQ(dump.substr(7, 6), "000102");
  EXPECT_EQ(hex_bytes(talk(frame("1V "), 9)), hex_bytes(bytes({0x02, 0x31, 0x56, 0x30, 0x35, 0x30, 0x31, 0x03, 0x62})));
  EXPECT_EQ(stop(), 0);
  const std::string image = file("flash.bin");
  // The whole image of 1 MiB is saved, not just the part written. The bytes at 0xFF and 0x180,
  // either side of the 128 written, must still be 0xFF.
  ASSERT_EQ(image.size(), 1u << 20);
  EXPECT_EQ(static_cast<uint8_t>(image[0xFF]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(image[0x100]), 0x00);
  EXPECT_EQ(static_cast<uint8_t>(image[0x17F]), 0x7F);
  EXPECT_EQ(static_cast<uint8_t>(image[0x180]), 0xFF);

  // The next run starts from the saved image.
  close_line();
  // With --monitor the drive takes the read at once, without the frame and request that opened the
  // monitor in the first run.
  start({"--no-pacing", "--flash", dir_ + "/flash.bin", "--monitor"});
  open_line();
  EXPECT_EQ(talk(frame("1R0002"), 265).substr(7, 6), "000102");
}

TEST_F(Program, AnswersTheMonitorRequestOnlyInTheBootWindow) {
  start({"--no-pacing", "--boot-window", "300"});
  open_line();
  EXPECT_EQ(talk("MR", 1, 300ms), "");
  // The 400 ms of silence outlast the window of 300 ms, so the "MR" that follows comes too late.
  // The last line sends both together and is answered.
  EXPECT_EQ(talk(frame("1CH"), 1, 400ms), "") << "the window closes unused";
  EXPECT_EQ(talk("MR", 1, 300ms), "");
  EXPECT_EQ(talk(frame("1CH") + "MR", 1), "\x06");
}

TEST_F(Program, StoresTheEepromAtOnceAndLoadsItNextTime) {
  const std::string eeprom = dir_ + "/eeprom.txt";
  start({"--no-pacing", "--eeprom", eeprom});
  open_line();
  // Asking for 0 bytes returns right after the write, so the wait below watches the file while the
  // program is still running. The value travels as hexadecimal 10E1 and is stored as decimal 4321.
  talk(frame("1W5" + hex4(4321)) + frame("1ST"), 0);
  EXPECT_TRUE(wait_until([&] { return file("eeprom.txt").find("1 5 4321\n") != std::string::npos; }));
  EXPECT_EQ(stop(), 0);
  close_line();
  start({"--no-pacing", "--eeprom", eeprom});
  open_line();
  EXPECT_EQ(talk(frame("1R5"), 10), frame("1R5" + hex4(4321)));
}

TEST_F(Program, AFixedSpeedAnswersOnlyThatSpeedAndSendsGarbageAtAnother) {
  start({"--no-pacing", "--baud", "19200"});
  open_line(B9600);
  // The drive sends as many bytes as the proper reply has, but none that can be read as one. The
  // speed is then changed on the open line, and the next request is answered without a reopen.
  const std::string back = talk(kReadParam0, kReadParam0.size());
  EXPECT_EQ(back.size(), kReadParam0.size());
  EXPECT_TRUE(only_garbage(back)) << hex_bytes(back);
  set_speed(B19200);
  EXPECT_EQ(talk(kReadParam0, 10), kAnswerParam0);
}

TEST_F(Program, HangsUpAndComesBackAtTheSameLink) {
  start({"--no-pacing", "--hangup-after", "0.5", "--hangup-for", "0.5"});
  open_line();
  EXPECT_EQ(talk(kReadParam0, 10), kAnswerParam0);
  // The program sees its device go away...
  std::string rest;
  pollfd p{fd_, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 5000), 0);
  EXPECT_NE(p.revents & (POLLHUP | POLLERR | POLLIN), 0);
  char c;
  // A line that has gone gives end of file or an error. One byte of data here would mean that it
  // still lives.
  EXPECT_LE(read(fd_, &c, 1), 0);
  close_line();
  // ... and a new one at the same path later.
  ASSERT_TRUE(wait_until([&] {
    int fd = open(link_.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    close(fd);
    return true;
  }));
  open_line();
  EXPECT_EQ(talk(kReadParam0, 10), kAnswerParam0);
  EXPECT_EQ(stop(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

TEST_F(Program, TracesEveryByteInAndOut) {
  start({"--no-pacing", "--trace"});
  open_line();
  EXPECT_EQ(talk(kReadParam0, 10), kAnswerParam0);
  // The trace is read after the program has ended, so that nothing is still on its way to the
  // file.
  EXPECT_EQ(stop(), 0);
  const std::string trace = file("stderr");
  EXPECT_NE(trace.find(" < 02 31 52 30 30 30 30 30 03 52   .1R00000.R\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" > 02 31 52 30 30 30 30 33 03 51   .1R00003.Q\n"), std::string::npos) << trace;
}

// The trace in a file: the line's events as the far end set it, the bytes
// as they were written, paced, and what happened to the line.
TEST_F(Program, TracesIntoAFileWithTheLinesEvents) {
  start({"--trace", dir_ + "/drive.trace", "--hangup-after", "0.5", "--hangup-for", "0.5"});
  open_line(B19200);
  EXPECT_EQ(talk(kReadParam0, 10), kAnswerParam0);
  close_line();
  // Stopping before this would end the trace without the reopening. The wait polls the file, which
  // the program writes as it runs.
  ASSERT_TRUE(wait_until([&] { return file("drive.trace").find("* opened again ") != std::string::npos; }))
      << file("drive.trace");
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(file("stderr").find("02 31"), std::string::npos) << "no trace on standard error";

  std::vector<std::string> events;
  std::istringstream lines(file("drive.trace"));
  for (std::string line; std::getline(lines, line);) {
    // An event has " * " after the first 13 characters and its text from the 17th on. Bytes are
    // reduced to one word each, so a single list shows the order of events and traffic. ASSERT on
    // its size guards the indexing below.
    if (line.size() > 16 && line.compare(13, 3, " * ") == 0) events.push_back(line.substr(16));
    if (line.find(" < 02 31 52 30 30 30 30 30 03 52") != std::string::npos) events.push_back("order");
    if (line.find(" > 02 31 52 30 30 30 30 33 03 51") != std::string::npos) events.push_back("answer");
  }
  const std::string slave = " -> /dev/pts/";
  ASSERT_EQ(events.size(), 9u) << file("drive.trace");
  // The number of the terminal differs from run to run, so only the start of the line is compared.
  EXPECT_EQ(events[0].rfind("opened " + link_ + slave, 0), 0u) << events[0];
  EXPECT_EQ(events[1], "speed changed to 19200 bit/s 8N1");
  EXPECT_EQ(events[2], "order");
  EXPECT_EQ(events[3], "answer");
  EXPECT_EQ(events[4], "lost: hung up (--hangup-after)");
  EXPECT_EQ(events[5], "closed");
  EXPECT_EQ(events[6].rfind("opened again " + link_ + slave, 0), 0u) << events[6];
  EXPECT_EQ(events[7], "closed");
  EXPECT_EQ(events[8], "trace ended, no trace lines lost");
}

TEST_F(Program, RefusesATraceFileItCannotWrite) {
  start({"--trace", dir_ + "/no/such/dir/t"}, false);
  EXPECT_EQ(wait_exit(), 1);
  EXPECT_NE(file("stderr").find("cannot write the trace " + dir_ + "/no/such/dir/t: No such file or directory"),
            std::string::npos)
      << file("stderr");
}

TEST_F(Program, NeverReplacesAFileAtTheLinkPath) {
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // program starts.
  std::ofstream(link_) << "precious";
  start({"--no-pacing"}, false);
  EXPECT_EQ(wait_exit(), 1);
  EXPECT_EQ(file("line"), "precious");
}

// The operator's slip, a link in a directory not made yet, is named as such
// with the command that mends it; a file where the directory should be too.
TEST_F(Program, SaysWhenTheLinksDirectoryIsMissing) {
  std::ofstream(dir_ + "/plain") << "a file";
  const struct {
    std::string link, says;
  } cases[] = {
      {dir_ + "/kep/line", "cannot create the link " + dir_ + "/kep/line: the directory " + dir_ +
                               "/kep does not exist; make it first: mkdir -p " + dir_ + "/kep"},
      {dir_ + "/a b/line", "the directory " + dir_ + "/a b does not exist; make it first: mkdir -p '" + dir_ +
                               "/a b'"},
      {dir_ + "/plain/line", "cannot create the link " + dir_ + "/plain/line: " + dir_ + "/plain is not a directory"},
  };
  for (const auto& c : cases) {
    // start passes link_ to the program, so changing it is enough to try the next path. The path
    // with a space must come back in quotes, or the command shown would make two directories.
    link_ = c.link;
    start({"--no-pacing"}, false);
    EXPECT_EQ(wait_exit(), 1) << c.link;
    EXPECT_NE(file("stderr").find(c.says), std::string::npos) << file("stderr");
  }
  // The program only names the command and does not create the directory itself.
  EXPECT_FALSE(fs::exists(dir_ + "/kep"));
}

TEST_F(Program, ReplacesAStaleLink) {
  fs::create_symlink(dir_ + "/gone", link_);
  start({"--no-pacing"});
  // start waits for a symbolic link, and the stale one already satisfies it. exists follows the
  // link, so it turns true only when the link leads to a real terminal.
  ASSERT_TRUE(wait_until([&] { return fs::exists(link_); }));
  open_line();
  EXPECT_EQ(talk(kReadParam0, 10), kAnswerParam0);
}

}  // namespace
}  // namespace drivesim_test
