// The Windows programs as an operator runs them, under Wine in tmux: each
// .exe on a console of its own, its COM port a dosdevices link onto a
// drivesim pseudo-terminal, the screen read back with its colours. What Wine
// shows of a console is what a terminal shows of it: cells, colours and the
// glyphs as Unicode, no blinking.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "configurator/tables.h"
#include "drivesim/application.h"
#include "tests/support/shell_session_test.h"
#include "tests/support/tmux_session.h"
#include "tests/support/trace_text.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScreenCapture;
using testsupport::shell_quote;
using testsupport::TmuxSession;

const std::string kWindowsBuild = WINDOWS_BUILD;
const std::string kWineRun = WINE_RUN;
const std::string kDrivesim = DRIVESIM_PATH;

std::string wine_prefix() {
  const char* p = std::getenv("KEP_WINEPREFIX");
  return p && *p ? p : "/tmp/kep-wine-" + std::to_string(getuid());
}

// The Windows name of a file of the test's directory: Wine's drive Z: is
// the root.
std::string windows_path(const std::string& unix_path) {
  std::string p = "Z:" + unix_path;
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

// A line's trace as read back: the heading, the lines (their rows joined)
// with their time and mark taken off, by mark ('>', '<', '*'), and the ending.
struct TraceText {
  std::string heading, ending;
  std::vector<std::string> sent, received, events;
};

TraceText read_trace(const std::string& text) {
  const testsupport::TraceText read = testsupport::read_trace_text(text);
  TraceText t{read.heading, read.ending, {}, {}, {}};
  for (const testsupport::TraceLine& l : read.lines)
    (l.mark == '>' ? t.sent : l.mark == '<' ? t.received : t.events).push_back(l.rest());
  return t;
}

std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// The session's shell: drivesim on the test's link, a COM port of Wine's
// onto it, the program under Wine; how the program ended goes to "rc".
class WineSessionTest : public testsupport::ShellSessionTest {
 protected:
  explicit WineSessionTest(const char* exe) : ShellSessionTest("/tmp/e2e-wine-"), exe_(kWindowsBuild + "/" + exe) {}

  void SetUp() override {
    ShellSessionTest::SetUp();
    if (IsSkipped()) return;
    if (!std::filesystem::exists(exe_)) GTEST_SKIP() << exe_ << " is not built (make windows)";
    if (access("/usr/lib/wine/wine64", X_OK) != 0) GTEST_SKIP() << "wine64 is not installed";
    // The prefix is made once, by the first program that runs in it.
    ASSERT_EQ(std::system((shell_quote(kWineRun) + " cmd /c exit 0 >/dev/null 2>&1").c_str()), 0);
    // A port number of the test's own: tests run side by side in one prefix.
    for (int n = 10 + getpid() % 200;; ++n) {
      const std::string l = wine_prefix() + "/dosdevices/com" + std::to_string(n);
      if (symlink(link().c_str(), l.c_str()) == 0) {
        com_ = "COM" + std::to_string(n);
        com_link_ = l;
        break;
      }
      ASSERT_EQ(errno, EEXIST) << l;
    }
  }
  void TearDown() override {
    ShellSessionTest::TearDown();
    if (!com_link_.empty()) std::filesystem::remove(com_link_);
  }

  // Ctrl-C in the pane is a SIGINT for its whole foreground group (Wine
  // makes the program's CTRL_C_EVENT of it): the shell stays, for the status.
  TmuxSession& start(const std::string& args, const std::string& drivesim_args) {
    return start_shell("trap true INT; " + start_drivesim(kDrivesim, drivesim_args) + "echo BEFORE-THE-PROGRAM; " +
                       shell_quote(kWineRun) +
                       " " + shell_quote(exe_) + " " + args + "; echo $? > rc; " + kStopDrivesim +
                       "echo SHELL-DONE; sleep 30");
  }
  std::string rc() {
    for (int i = 0; i < 100 && file("rc").empty(); ++i) std::this_thread::sleep_for(50ms);
    return file("rc");
  }

  std::string exe_;
  std::string com_, com_link_;
};

class ConfiguratorOnWine : public WineSessionTest {
 protected:
  ConfiguratorOnWine() : WineSessionTest("4700U.exe") {}
  TmuxSession& start_online(const std::string& extra = "") {
    TmuxSession& t = start("/DEV=" + com_ + extra, "--axes 1,15");
    EXPECT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(2).find("ONLINE    connected") != std::string::npos; }, 30s))
        << t.capture().text() << file("drivesim.log");
    return t;
  }
  configurator::Messages messages_;
  configurator::ParamTable names_;
};

std::string page_line(int k, const char* name, int value) {
  char buf[100];
  std::snprintf(buf, sizeof buf, " %3u %s %6d    $%04X", static_cast<unsigned>(k), padded(name, 39).c_str(), value,
                static_cast<unsigned>(static_cast<uint16_t>(value)));
  return padded(buf, 80);
}

TEST_F(ConfiguratorOnWine, ReadsTheDriveOverTheComPortIntoItsColouredScreen) {
  TmuxSession& t = start_online();
  const drivesim::ParamTable drive = drivesim::default_parameters(1);
  ASSERT_TRUE(t.wait_until([&](const ScreenCapture& s) { return s.row_text(20) == page_line(15, names_.param_name[15], drive[15]); }, 20s))
      << t.capture().text();
  const ScreenCapture s = t.capture();
  EXPECT_EQ(s.row_text(1).substr(0, 79), messages_.msg_tit1);
  for (int col = 1; col <= 79; ++col) {
    ASSERT_EQ(s.cell(col, 1).bg, 7) << col;
    if (s.cell(col, 1).ch != U' ') {
      ASSERT_EQ(s.cell(col, 1).fg, 0) << col;
    }
  }
  for (int k = 1; k < 16; ++k) EXPECT_EQ(s.row_text(5 + k), page_line(k, names_.param_name[k], drive[k])) << k;
  EXPECT_EQ(s.row_text(25).substr(0, 79), padded(messages_.msg_tit25, 79));
  // The second help page holds code page 437's a grave.
  t.send_keys({"F1"});
  ASSERT_TRUE(t.wait_for_text("page 1")) << t.capture().text();
  t.send_keys({"F1"});
  ASSERT_TRUE(t.wait_for_text("page 2")) << t.capture().text();
  EXPECT_EQ(t.capture().row_text(7), padded("     Select axis no 1 \u00e0 10", 81));
}

TEST_F(ConfiguratorOnWine, FunctionKeysWithShiftCtrlAndAltReachTheProgram) {
  TmuxSession& t = start_online();
  t.send_keys({"C-F5"});
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(2).substr(0, 8) == " Axe 15 "; }))
      << t.capture().text();
  t.send_keys({"S-F1"});
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(2).substr(0, 8) == " Axe 1  "; }))
      << t.capture().text();
  t.send_keys({"PageDown"});
  ASSERT_TRUE(t.wait_for_text("Pg1")) << t.capture().text();
  t.send_keys({"M-F10"});
  ASSERT_TRUE(t.wait_for_text(messages_.msg_sendsorder)) << t.capture().text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_until([&](const ScreenCapture& s) { return !s.contains(messages_.msg_sendsorder); }))
      << t.capture().text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 20s)) << t.capture().text();
  EXPECT_EQ(rc(), "0\n");
  EXPECT_TRUE(t.capture().contains("Exiting program...")) << "the last screen stays in the window";
}

// Ctrl-C is the console's CTRL_C_EVENT: the program ends as by SIGINT. The
// screen buffer it gives back is not checked: Wine's console on a terminal
// does not draw the buffer it switches back to, and knows nothing of the
// terminal's text from before the program anyway.
TEST_F(ConfiguratorOnWine, CtrlCEndsItAsByAnInterrupt) {
  TmuxSession& t = start_online();
  t.send_keys({"C-c"});
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 20s)) << t.capture().text();
  EXPECT_EQ(rc(), "130\n");
}

TEST_F(ConfiguratorOnWine, ComPortThatIsNotThereIsNamedWithWhereToLook) {
  TmuxSession& t = start("/DEV=COM249", "");
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 20s)) << t.capture().text();
  EXPECT_EQ(rc(), "1\n");
  const std::string text = t.capture().text();
  EXPECT_NE(text.find("Error on intializing the interrupt handlers"), std::string::npos) << text;
  EXPECT_NE(text.find("COM249: no such port"), std::string::npos) << text;
  EXPECT_NE(text.find("Device Manager"), std::string::npos) << text;
}

// The line's trace in a file named as on Windows; the program reads the
// drive for a while and leaves.
TEST_F(ConfiguratorOnWine, TracesTheLine) {
  TmuxSession& t = start_online(" /TRACE=4700U.TRC");
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 20s)) << t.capture().text();
  EXPECT_EQ(rc(), "0\n");
  const TraceText trace = read_trace(file("4700U.TRC"));
  EXPECT_EQ(trace.heading.rfind("# line trace of 4700U, started ", 0), 0u) << trace.heading;
  ASSERT_EQ(trace.events.size(), 2u) << file("4700U.TRC");
  EXPECT_EQ(trace.events[0], "opened " + com_ + ", 9600 bit/s 8N1");
  EXPECT_EQ(trace.events[1], "closed");
  EXPECT_NE(std::find(trace.sent.begin(), trace.sent.end(), "02 31 52 30 30 30 30 30 03 52   .1R00000.R"),
            trace.sent.end())
      << "the read of parameter 0: " << file("4700U.TRC");
  EXPECT_FALSE(trace.received.empty()) << file("4700U.TRC");
  EXPECT_EQ(trace.ending, "trace ended, no trace lines lost");
}

// What runs on Linux only says so, and the program does not start.
struct LinuxOnlyCase {
  const char* name;
  const char* exe;
  const char* args;
  const char* rc;
  const char* says;
};

class LinuxOnlyOnWine : public WineSessionTest, public ::testing::WithParamInterface<LinuxOnlyCase> {
 protected:
  LinuxOnlyOnWine() : WineSessionTest(GetParam().exe) {}
};

TEST_P(LinuxOnlyOnWine, SaysItNeedsLinux) {
  TmuxSession& t = start(GetParam().args, "");
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 20s)) << t.capture().text();
  EXPECT_EQ(rc(), GetParam().rc);
  EXPECT_TRUE(t.capture().contains(GetParam().says)) << t.capture().text();
}

INSTANTIATE_TEST_SUITE_P(
    Options, LinuxOnlyOnWine,
    ::testing::Values(LinuxOnlyCase{"Sim4700U", "4700U.exe", "/SIM", "1\n", "/SIM needs Linux"},
                      LinuxOnlyCase{"SimTarn", "TARN.exe", "/SIM", "1\n", "/SIM needs Linux"}),
    [](const auto& info) { return std::string(info.param.name); });

class TarnOnWine : public WineSessionTest {
 protected:
  TarnOnWine() : WineSessionTest("TARN.exe") {}
  // Ctrl-P (the other speed, 9600 in the banner), then Q: the program ends well.
  void other_speed_then_quit(TmuxSession& t) {
    t.send_keys({"C-p"});
    ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(5).find("9600 ") != std::string::npos; }))
        << t.capture().text();
    t.send_literal("Q");
    ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 20s)) << t.capture().text();
    EXPECT_EQ(rc(), "0\n");
  }
};

std::string intel_hex(uint16_t at, const std::vector<uint8_t>& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 16) {
    const size_t n = std::min<size_t>(16, bytes.size() - i);
    const auto a = static_cast<uint16_t>(at + i);
    unsigned sum = static_cast<unsigned>(n) + (a >> 8) + (a & 0xFF);
    char buf[16];
    std::snprintf(buf, sizeof buf, ":%02X%04X00", static_cast<unsigned>(n), static_cast<unsigned>(a));
    out += buf;
    for (size_t k = 0; k < n; ++k) {
      std::snprintf(buf, sizeof buf, "%02X", bytes[i + k]);
      out += buf;
      sum += bytes[i + k];
    }
    std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += buf;
  }
  return out + ":00000001FF\r\n";
}

// The trace of a run named by its full Windows path, beside drivesim's of
// the same line: what one end sent the other received, frame for frame, and
// the port's second open at the other speed is on it.
TEST_F(TarnOnWine, TracesTheLineAsTheDriveSeesIt) {
  TmuxSession& t = start("/DEV=" + com_ + " /BD19200 " + shell_quote("/TRACE=" + windows_path(dir_ + "/TARN.TRC")),
                         "--monitor --trace drive.trace");
  ASSERT_TRUE(t.wait_for_text("TARN> ", 30s)) << t.capture().text() << file("drivesim.log");
  t.send_literal("V");
  ASSERT_TRUE(t.wait_for_text("Monitor version: ")) << t.capture().text();
  ASSERT_NO_FATAL_FAILURE(other_speed_then_quit(t));
  const TraceText tarn = read_trace(file("TARN.TRC"));
  const TraceText drive = read_trace(file("drive.trace"));
  EXPECT_EQ(tarn.heading.rfind("# line trace of TARN, started ", 0), 0u) << tarn.heading;
  // Ctrl-P opens the port again at the other speed.
  EXPECT_EQ(tarn.events, (std::vector<std::string>{"opened " + com_ + ", 19200 bit/s 8N1", "closed",
                                                   "opened again " + com_ + ", 9600 bit/s 8N1", "closed"}))
      << file("TARN.TRC");
  EXPECT_NE(std::find(tarn.sent.begin(), tarn.sent.end(), "02 31 56 20 03 46   .1V .F"), tarn.sent.end())
      << file("TARN.TRC");
  EXPECT_FALSE(tarn.received.empty()) << file("TARN.TRC");
  EXPECT_EQ(tarn.ending, "trace ended, no trace lines lost");
  EXPECT_EQ(tarn.sent, drive.received);
  EXPECT_EQ(tarn.received, drive.sent);
}

TEST_F(TarnOnWine, ProgramsAHexFileOverTheComPortAndComparesIt) {
  std::vector<uint8_t> data(1000);
  std::mt19937 gen(4700);
  for (auto& b : data) b = static_cast<uint8_t>(gen());
  std::ofstream(dir_ + "/FW.HEX", std::ios::binary) << intel_hex(0x0400, data);
  TmuxSession& t = start("/DEV=" + com_ + " /BD19200", "--monitor --flash " + dir_ + "/flash.img");
  ASSERT_TRUE(t.wait_for_text("TARN> ", 30s)) << t.capture().text() << file("drivesim.log");
  EXPECT_TRUE(t.capture().contains("19200")) << t.capture().text();
  t.send_literal("T");
  ASSERT_TRUE(t.wait_for_text("> Enter filename (")) << t.capture().text();
  t.send_literal("fw");  // FW.HEX, whatever the case
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("programmation succesfully ended.", 60s)) << t.capture().text();
  t.send_literal("c");
  ASSERT_TRUE(t.wait_for_text("> Enter filename (fw.HEX)")) << t.capture().text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("comparison succesfully ended.", 60s)) << t.capture().text();
  ASSERT_NO_FATAL_FAILURE(other_speed_then_quit(t));
  std::ifstream in(dir_ + "/flash.img", std::ios::binary);
  const std::vector<uint8_t> flash((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(flash.size(), 1u << 20);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 0x400)) << "the flash holds the file";
  EXPECT_EQ(flash[0x3FF], 0xFF);
  EXPECT_EQ(flash[0x400 + data.size()], 0xFF);
}

// The jobs without the screens, as a script on Windows runs them: standard
// output and error go to files, the pane shows the progress on the console.
class JobsOnWine : public WineSessionTest {
 protected:
  explicit JobsOnWine(const char* exe) : WineSessionTest(exe) {}
  TmuxSession& run_job(const std::string& args, const std::string& drivesim_args) {
    return start(args + " --device " + com_ + " >out 2>err", drivesim_args);
  }
};

class ConfiguratorJobsOnWine : public JobsOnWine {
 protected:
  ConfiguratorJobsOnWine() : JobsOnWine("4700U.exe") {}
};

TEST_F(ConfiguratorJobsOnWine, BackupOfEveryAxisThatAnswersWritesAFileEach) {
  TmuxSession& t = run_job("--backup B{axis}.CFG --axis all --title SITE_7 --baud 38", "--axes 1,3");
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 60s)) << t.capture().text() << file("err");
  EXPECT_EQ(rc(), "0\n") << file("err");
  for (const char* axis : {"1", "3"}) {
    const std::string cfg = file(std::string("B") + axis + ".CFG");
    EXPECT_EQ(cfg.rfind(".TITRE SITE_7\r\n", 0), 0u) << "the title, in a DOS text file: " << cfg.substr(0, 100);
    // Parameter 71 is the axis address: read from that drive, not another.
    const size_t p71 = cfg.find(".P71 ");
    ASSERT_NE(p71, std::string::npos) << cfg.substr(0, 400);
    EXPECT_EQ(std::atoi(cfg.c_str() + p71 + 4), std::atoi(axis)) << cfg.substr(p71, 60);
    EXPECT_NE(file("out").find(std::string("axis ") + axis + ": 96 parameters read"), std::string::npos) << file("out");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/B2.CFG"));
}

TEST_F(ConfiguratorJobsOnWine, DiffAgainstAnotherDriveNamesTheDifferencesAndExitsOne) {
  TmuxSession& t = start("--backup A1.CFG --device " + com_ + " >/dev/null 2>&1 && " + shell_quote(kWineRun) + " " +
                             shell_quote(exe_) + " --diff A1.CFG --axis 2 --device " + com_ + " >out 2>err",
                         "--axes 1,2");
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 60s)) << t.capture().text() << file("err");
  EXPECT_EQ(rc(), "1\n") << file("err");
  EXPECT_NE(file("out").find(" 71  Axis address"), std::string::npos) << file("out");
}

// A job's --trace, from before its line opens until it has closed.
TEST_F(ConfiguratorJobsOnWine, TracesTheJobsLine) {
  TmuxSession& t = run_job("--backup B.CFG --trace JOB.TRC", "");
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 60s)) << t.capture().text() << file("err");
  EXPECT_EQ(rc(), "0\n") << file("err");
  const TraceText trace = read_trace(file("JOB.TRC"));
  EXPECT_EQ(trace.heading.rfind("# line trace of 4700U, started ", 0), 0u) << trace.heading;
  EXPECT_EQ(trace.events, (std::vector<std::string>{"opened " + com_ + ", 9600 bit/s 8N1", "closed"}))
      << file("JOB.TRC");
  EXPECT_GE(trace.sent.size(), 96u) << "a read of every parameter: " << file("JOB.TRC");
  EXPECT_GE(trace.received.size(), 96u) << file("JOB.TRC");
  EXPECT_EQ(trace.ending, "trace ended, no trace lines lost");
}

class TarnJobsOnWine : public JobsOnWine {
 protected:
  TarnJobsOnWine() : JobsOnWine("TARN.exe") {}
};

TEST_F(TarnJobsOnWine, ProgramAndVerifyPutTheFileInTheFlash) {
  std::vector<uint8_t> data(3000);
  std::mt19937 gen(13);
  for (auto& b : data) b = static_cast<uint8_t>(gen());
  std::ofstream(dir_ + "/FW.HEX", std::ios::binary) << intel_hex(0x2000, data);
  TmuxSession& t = run_job("--program fw.hex --verify --baud 19200", "--flash " + dir_ + "/flash.img");
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 90s)) << t.capture().text() << file("err");
  EXPECT_EQ(rc(), "0\n") << file("err");
  EXPECT_NE(file("out").find("programmed and verified 24 blocks"), std::string::npos) << file("out");
  std::ifstream in(dir_ + "/flash.img", std::ios::binary);
  const std::vector<uint8_t> flash((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(flash.size(), 1u << 20);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 0x2000)) << "the flash holds the file";
}

// Ctrl-C in the console stops the job as SIGINT stops it on Linux: the line
// let go, what was done said, status 130.
TEST_F(TarnJobsOnWine, CtrlCStopsTheJobAndSaysHowFarItGot) {
  std::vector<uint8_t> data(64 * 1024, 0x5A);
  std::ofstream(dir_ + "/BIG.HEX", std::ios::binary) << intel_hex(0x0000, data);
  TmuxSession& t = start("--program BIG.HEX --device " + com_ + " >out", "--flash " + dir_ + "/flash.img");
  ASSERT_TRUE(t.wait_for_text("programming: ", 60s)) << t.capture().text();
  t.send_keys({"C-c"});
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 30s)) << t.capture().text();
  EXPECT_EQ(rc(), "130\n");
  EXPECT_TRUE(t.capture().contains("stopped by SIGINT after ")) << t.capture().text();
  EXPECT_EQ(file("out"), "") << "no line of success";
}

}  // namespace
