// TARN as the operator meets it when things go wrong: the line goes away in
// the middle of a transfer and comes back, the program is ended by a signal,
// the terminal is too small or resized while a question is open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <sstream>

#include "tests/e2e_tarn/tarn_session.h"

namespace tarne2e {
namespace {

// The settings of the drive's line as a program opening it finds them. A
// pseudo-terminal has no modem lines to look at (TIOCMGET fails on it), but
// its settings outlive the programs that open it while drivesim holds it:
// TARN's port gives back what it found only when its close runs, the same
// close that drops DTR and RTS.
std::optional<termios> line_settings(const std::filesystem::path& link) {
  const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios t{};
  const bool ok = tcgetattr(fd, &t) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  return t;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b);
}

// TARN's main thread, the one that runs its waits: how often it has been
// switched out so far (a wait loop that wakes on every tick counts up), and
// whether it is running right now (a loop that never sleeps is nearly always
// found running, even when nothing preempts it).
std::filesystem::path main_thread(pid_t pid) {
  return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
}

long context_switches(pid_t pid) {
  std::ifstream status(main_thread(pid) / "status");
  long total = 0;
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream words(line);
    std::string key;
    long n = 0;
    if (words >> key >> n && (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:")) total += n;
  }
  return total;
}

bool running(pid_t pid) {
  std::ifstream stat(main_thread(pid) / "stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'R';
}

// 48 blocks: 6.6 s of block frames at 19200 bit/s.
constexpr size_t kFirmwareSize = 48 * 128;

struct LineAndTerminal : TarnEndToEnd {
  void write_firmware(size_t size = kFirmwareSize) {
    firmware = random_bytes(size, 4702);
    const std::string hex = intel_hex(0, firmware);
    write_file(dir / "FW.HEX", std::vector<uint8_t>(hex.begin(), hex.end()));
  }
  std::vector<uint8_t> firmware;
};

// drivesim closes its line 4 s after its start, in the middle of the
// transfer, and opens a new one at the same path 4 s later.
TEST_F(LineAndTerminal, LineLostInATransferIsNamedAndTheNextCommandOpensItAgain) {
  write_firmware();
  start_drive({"--hangup-after", "4", "--hangup-for", "4"});
  start_tarn();
  file_command("T", "FW.HEX", "> Line lost: ", 30s);
  ScreenCapture s = session->capture();
  EXPECT_TRUE(s.contains("     > Acknoledge not received from TARN. Transfer abborted !")) << s.text();
  EXPECT_TRUE(s.contains("the line hung up")) << s.text();
  EXPECT_FALSE(s.contains("programmation succesfully ended.")) << s.text();

  // Lost and idle: asleep until a key. Fifty looks over a second.
  const pid_t pid = tarn_pid();
  ASSERT_GT(pid, 0);
  const long before = context_switches(pid);
  int found_running = 0;
  for (int i = 0; i < 50; ++i) {
    if (running(pid)) ++found_running;
    std::this_thread::sleep_for(20ms);
  }
  const long woke = context_switches(pid) - before;
  EXPECT_LT(woke, 10) << "TARN woke up " << woke << " times in a second with the line lost and no key";
  EXPECT_LE(found_running, 5) << "TARN was running at " << found_running << " of 50 looks";

  // While the line is away, a command says so and is not run.
  session->send_literal("V");
  ASSERT_TRUE(session->wait_for_text("> Command not run: the line is not open.")) << session->capture().text();
  EXPECT_TRUE(session->capture().contains("V : Port not initialized: ")) << session->capture().text();
  EXPECT_FALSE(session->capture().contains("Monitor version")) << session->capture().text();

  // Back: the next command opens the line again and runs.
  for (int i = 0; i < 750 && !std::filesystem::exists(link()); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(std::filesystem::exists(link())) << "drivesim did not bring its line back";
  file_command("T", "", "programmation succesfully ended.", 60s);
  EXPECT_TRUE(session->capture().contains("T : Port successfully initialized !")) << session->capture().text();
  quit();
  ASSERT_EQ(drive->stop(), 0);
  const std::vector<uint8_t> flash = read_file(image());
  ASSERT_EQ(flash.size(), kFlashSize);
  EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + kFirmwareSize, flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

// SIGTERM and SIGHUP in the middle of a transfer: the terminal is given
// back as it was, and the line's close runs (its settings are back).
struct SignalEnd : LineAndTerminal, testing::WithParamInterface<int> {};

TEST_P(SignalEnd, GivesTheTerminalAndTheLineBack) {
  write_firmware();
  start_drive();
  const std::optional<termios> before = line_settings(link());
  ASSERT_TRUE(before);
  start_tarn();
  const pid_t pid = tarn_pid();
  ASSERT_GT(pid, 0);
  const std::optional<termios> open = line_settings(link());
  ASSERT_TRUE(open);
  EXPECT_EQ(cfgetospeed(&*open), B19200) << "TARN has set up the line";
  EXPECT_FALSE(same_settings(*before, *open));

  session->send_literal("T");
  ASSERT_TRUE(session->wait_for_text("> Enter filename (")) << session->capture().text();
  session->send_literal("FW.HEX");
  session->send_keys({"Enter"});
  ASSERT_TRUE(session->wait_for_text(" 2 8;")) << "the second block is on its way: " << session->capture().text();
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  ASSERT_TRUE(session->wait_for_exit()) << session->capture().text();

  EXPECT_EQ(shell_file("tarn.status"), std::to_string(128 + GetParam()));
  EXPECT_FALSE(shell_file("stty.before").empty());
  EXPECT_EQ(shell_file("stty.before"), shell_file("stty.after")) << "the terminal's settings are back";
  EXPECT_EQ(session->query("#{alternate_on}"), "0") << "the normal screen is back";
  const std::optional<termios> after = line_settings(link());
  ASSERT_TRUE(after);
  EXPECT_TRUE(same_settings(*before, *after)) << "the port's close gave the line back";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnd, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& i) { return std::string(i.param == SIGTERM ? "SIGTERM" : "SIGHUP"); });

// Too small at the start, then shrunk while the file question is open: what
// was typed before is all there; what was typed while the terminal was too
// small, where no one could see what it did, never arrived.
TEST_F(LineAndTerminal, TooSmallOrResizedWhileAskingKeepsTheTypedName) {
  write_firmware(4 * 128);
  start_drive();
  TmuxSession::Options small;
  small.cols = 70;
  small.rows = 20;
  start_tarn(small, false);
  ASSERT_TRUE(session->wait_for_text("needs a terminal of 80 x 25")) << session->capture().text();
  session->resize(80, 25);
  ASSERT_TRUE(session->wait_for_text("TARN> ")) << session->capture().text();
  EXPECT_TRUE(session->capture().contains("K E P  4 7 0 0"));

  session->send_literal("T");
  ASSERT_TRUE(session->wait_for_text("> Enter filename (")) << session->capture().text();
  session->send_literal("FW.");
  ASSERT_TRUE(session->wait_for_text("Enter filename ( ): FW.")) << session->capture().text();
  session->resize(60, 20);
  ASSERT_TRUE(session->wait_for_text("This one is 60 x 20")) << session->capture().text();
  session->send_literal("HEXX");
  session->send_keys({"BSpace"});
  session->resize(80, 25);
  ASSERT_TRUE(session->wait_until([](const ScreenCapture& c) {
    return !c.contains("needs a terminal") && c.contains("Enter filename ( ): FW.");
  })) << session->capture().text();
  session->send_literal("HEX");
  ASSERT_TRUE(session->wait_for_text("Enter filename ( ): FW.HEX")) << session->capture().text();
  EXPECT_FALSE(session->capture().contains("FW.HEXH")) << session->capture().text();
  EXPECT_FALSE(session->capture().contains("FW.HEXX")) << session->capture().text();
  session->send_keys({"Enter"});
  ASSERT_TRUE(session->wait_for_text("programmation succesfully ended.", 60s)) << session->capture().text();
  quit();
}

// A device that cannot be opened ends the program with the reason on
// standard error, where the terminal would act on a raw escape sequence.
TEST_F(LineAndTerminal, PortThatCannotBeOpenedIsNamedWithoutRawControlBytes) {
  const std::string device = (dir / "no\x1b[31mline\a").string();
  TmuxSession::Options o;
  o.working_dir = dir.string();
  const std::string command = testsupport::shell_quote(TARN_EXE) + " " + testsupport::shell_quote("/DEV=" + device) +
                              " 2> tarn.err; echo $? > tarn.status";
  session = std::make_unique<TmuxSession>(std::vector<std::string>{"sh", "-c", command}, o);
  ASSERT_TRUE(session->wait_for_exit()) << session->capture().text();
  EXPECT_EQ(shell_file("tarn.status"), "1");
  const std::string err = shell_file("tarn.err");
  EXPECT_NE(err.find("TARN: Port not initialized: " + (dir / "no\\x1B[31mline\\x07").string() + ": No such file"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  EXPECT_EQ(err.find('\a'), std::string::npos) << err;
}

}  // namespace
}  // namespace tarne2e
