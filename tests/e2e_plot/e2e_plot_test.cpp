// 4700U --plot as an operator runs it, in tmux: the plot of a known record
// fills terminals of 80 x 24 and 132 x 43 with its traces in the right cells
// and colours; the keys hide a trace, zoom, write the picture (which an XML
// parser reads, with the traces' points) and leave; a locale without UTF-8
// gets ASCII; a resize is followed; the notice below 80 x 24 lets only q and
// Esc through; and what cannot be shown is refused before any screen.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shell_session_test.h"
#include "tests/support/tmux_session.h"
#include "tests/support/xml_document.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScreenCapture;
using testsupport::TmuxSession;

// The palette numbers tmux gives the traces' colours: light cyan, yellow.
constexpr int kFirstTrace = 14, kSecondTrace = 11;

// 10 s at 10 samples a second: 68 steps from 0 to 1000 at 5 s, 67 stays at
// 0, so that the automatic scale is 0 to 1000 and each lies on the top or
// the bottom row of dots.
std::string step_record() {
  std::string text = "seconds,time,axis,68 Instant speed rpm,67 Instant current\n";
  for (int i = 0; i <= 100; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "%d.%06d,2027-01-04T20:31:%02d.%06d+00:00,1,%d,0\n", i / 10, i % 10 * 100000,
                  5 + i / 10, i % 10 * 100000, i < 50 ? 0 : 1000);
    text += line;
  }
  return text;
}

struct Frame {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The plot's frame, by its corners.
Frame frame_of(const ScreenCapture& s) {
  Frame f;
  for (int r = 1; r <= s.rows(); ++r)
    for (int c = 1; c <= s.cols(); ++c) {
      if (s.cell(c, r).ch == U'\u250C' || (s.cell(c, r).ch == U'+' && f.top == 0 && c > 1 && s.cell(c + 1, r).ch == U'-')) {
        if (f.top == 0) f = {c, r, 0, 0};
      }
      if (s.cell(c, r).ch == U'\u2518') f.right = c, f.bottom = r;
    }
  if (f.top && !f.bottom)  // ASCII: the bottom right corner is a '+' too
    for (int r = s.rows(); r > f.top && !f.bottom; --r)
      if (s.cell(s.cols(), r).ch == U'+') f.right = s.cols(), f.bottom = r;
  return f;
}

class PlotE2E : public testsupport::ShellSessionTest {
 protected:
  PlotE2E() : ShellSessionTest("/tmp/e2e-plot-") {}

  void SetUp() override {
    ShellSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::ofstream(dir_ + "/step.csv") << step_record();
    std::ofstream(dir_ + "/bad.csv") << "Pair of motorpoles,2\n";
  }

  // Runs 4700U with `args` in the test's directory, its standard error in
  // "err", and writes its exit status into "rc" once it has ended.
  // `before` runs first in the same shell (drivesim started, say), `after` once it has ended.
  TmuxSession& start(const std::string& args, int cols, int rows, std::vector<std::pair<std::string, std::string>> env = {},
                     const std::string& term = "xterm-256color", const std::string& before = "",
                     const std::string& after = "") {
    TmuxSession::Options o;
    o.cols = cols;
    o.rows = rows;
    o.working_dir = dir_;
    o.env = std::move(env);
    o.term = term;
    const std::string script = before + testsupport::shell_quote(CONFIGURATOR_PATH) + " " + args +
                               " 2> err; echo $? > rc; " + after + "echo SHELL-DONE; sleep 30";
    session_ = std::make_unique<TmuxSession>(std::vector<std::string>{"sh", "-c", script}, o);
    return *session_;
  }
  std::string ended() { return exit_status_written(); }
  // The plot is up once its key row is.
  bool plotted(TmuxSession& t) { return t.wait_for_text("p picture  q quit"); }
};

struct Size {
  int cols, rows;
};

class Sizes : public PlotE2E, public ::testing::WithParamInterface<Size> {};

// 68 is on the bottom row of dots left of 5 s and on the top row after, in
// its colour; 67 on the bottom row all along, seen where 68 is not there.
TEST_P(Sizes, AKnownRecordsTracesAreInTheirCellsAndColours) {
  const Size size = GetParam();
  TmuxSession& t = start("--plot step.csv", size.cols, size.rows);
  ASSERT_TRUE(plotted(t)) << t.capture().text() << file("err");
  const ScreenCapture s = t.capture();
  const Frame f = frame_of(s);
  ASSERT_GT(f.top, 0) << s.text();
  EXPECT_EQ(f.top, 4) << "under the header and the legend of two";
  EXPECT_EQ(f.right, size.cols);
  EXPECT_EQ(f.bottom, size.rows - 2);
  EXPECT_EQ(s.row_text(1).rfind(" 4700U plot: step.csv, axis 1   ", 0), 0u) << s.row_text(1);
  EXPECT_NE(s.row_text(1).find("10.0 samples/s"), std::string::npos) << s.row_text(1);
  EXPECT_NE(s.row_text(2).find("68 Instant speed rpm   now 1000  min 0  max 1000  rpm"), std::string::npos) << s.row_text(2);
  EXPECT_EQ(s.cell(4, 2).fg, kFirstTrace);
  EXPECT_EQ(s.cell(4, 3).fg, kSecondTrace);
  EXPECT_EQ(s.row_text(f.top + 1).rfind(" 1000 \u2524", 0), 0u) << s.row_text(f.top + 1);
  EXPECT_EQ(s.row_text(f.bottom - 1).rfind("    0 \u2524", 0), 0u) << s.row_text(f.bottom - 1);
  EXPECT_EQ(s.row_text(f.top).rfind("  rpm \u250C", 0), 0u);
  EXPECT_EQ(s.row_text(size.rows - 1).rfind(" t (s) 0 ", 0), 0u) << s.row_text(size.rows - 1);

  const int inner = f.right - f.left - 1;
  const int top = f.top + 1, bottom = f.bottom - 1;
  for (int c = f.left + 1; c < f.left + 1 + inner * 2 / 5; ++c) {
    SCOPED_TRACE("column " + std::to_string(c) + " of\n" + s.text());
    EXPECT_EQ(s.cell(c, bottom).ch, U'\u28C0');
    EXPECT_EQ(s.cell(c, bottom).fg, kFirstTrace) << "68 over 67";
    EXPECT_EQ(s.cell(c, top).ch, U' ');
  }
  for (int c = f.left + 1 + inner * 3 / 5; c < f.right; ++c) {
    SCOPED_TRACE("column " + std::to_string(c) + " of\n" + s.text());
    EXPECT_EQ(s.cell(c, top).ch, U'\u2809');
    EXPECT_EQ(s.cell(c, top).fg, kFirstTrace);
    EXPECT_EQ(s.cell(c, bottom).ch, U'\u28C0');
    EXPECT_EQ(s.cell(c, bottom).fg, kSecondTrace);
    for (int r = top + 1; r < bottom; ++r) EXPECT_EQ(s.cell(c, r).ch, U' ') << "row " << r;
  }
  t.send_keys({"q"});
  EXPECT_EQ(ended(), "0") << file("err");
  EXPECT_EQ(t.query("#{alternate_on}"), "0");
}

INSTANTIATE_TEST_SUITE_P(Terminals, Sizes, ::testing::Values(Size{80, 24}, Size{132, 43}),
                         [](const auto& info) {
                           return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows);
                         });

// The keys as the bottom row names them: a trace hidden, the time zoomed,
// the picture written and read back, then q; the picture's name stays on
// the terminal after the plot.
TEST_F(PlotE2E, KeysHideZoomWriteThePictureAndLeave) {
  TmuxSession& t = start("--plot step.csv", 80, 24);
  ASSERT_TRUE(plotted(t)) << t.capture().text() << file("err");
  const Frame f = frame_of(t.capture());
  t.send_keys({"2"});
  ASSERT_TRUE(t.wait_for_text("(hidden)")) << t.capture().text();
  ASSERT_TRUE(t.wait_until([&](const ScreenCapture& s) { return s.cell(f.right - 1, f.bottom - 1).ch == U' '; }))
      << "67 is no longer drawn: " << t.capture().text();
  t.send_keys({"+"});
  ASSERT_TRUE(t.wait_for_text("20:31:07.500 - 20:31:12.500")) << t.capture().text();
  t.send_keys({"p"});
  ASSERT_TRUE(t.wait_for_text(" picture written to " + dir_ + "/plot-")) << t.capture().text();
  std::string picture;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    if (e.path().extension() == ".svg") picture = e.path().filename().string();
  ASSERT_EQ(picture.size(), std::string("plot-20270104-203105.svg").size()) << picture;
  EXPECT_TRUE(t.capture().contains(dir_ + "/" + picture)) << t.capture().text();

  const testsupport::XmlDocument svg = testsupport::parse_xml(file(picture));
  ASSERT_TRUE(svg.root) << svg.error;
  EXPECT_EQ(svg.root->name, "svg");
  EXPECT_EQ(svg.root->attribute("version"), "1.1");
  const testsupport::XmlElement* trace = svg.root->by_id("trace-1");
  ASSERT_TRUE(trace);
  EXPECT_FALSE(svg.root->by_id("trace-2")) << "hidden on the screen, left out of the picture";
  const auto lines = trace->all("polyline");
  ASSERT_EQ(lines.size(), 1u);
  std::istringstream points(lines[0]->attribute("points"));
  size_t n = 0;
  for (std::string p; points >> p;) ++n;
  EXPECT_EQ(n, 53u) << "2.5 s to 7.5 s, and one sample either side";
  EXPECT_EQ(svg.root->by_id("time-range")->text.rfind("2027-01-04 20:31:07.500 - 20:31:12.500 +00:00, 5.000 s", 0), 0u);

  t.send_keys({"q"});
  ASSERT_EQ(ended(), "0") << file("err");
  EXPECT_EQ(t.query("#{alternate_on}"), "0");
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE"));
  EXPECT_TRUE(t.capture().contains("picture written to " + dir_ + "/" + picture)) << t.capture().text();
  EXPECT_EQ(file("err"), "");
}

TEST_F(PlotE2E, WithoutUtf8ItIsDrawnInAscii) {
  TmuxSession& t = start("--plot step.csv", 80, 24, {{"LC_ALL", "C"}});
  ASSERT_TRUE(plotted(t)) << t.capture().text() << file("err");
  const ScreenCapture s = t.capture();
  for (int r = 1; r <= s.rows(); ++r)
    for (int c = 1; c <= s.cols(); ++c) ASSERT_LT(static_cast<uint32_t>(s.cell(c, r).ch), 0x80u) << c << "," << r << "\n" << s.text();
  const Frame f = frame_of(s);
  ASSERT_EQ(f.bottom, 22) << s.text();
  EXPECT_EQ(s.cell(f.left + 2, f.bottom - 1).ch, U'.') << s.text();
  EXPECT_EQ(s.cell(f.right - 2, f.top + 1).ch, U'\'') << s.text();
  EXPECT_EQ(s.cell(f.right - 2, f.top + 1).fg, kFirstTrace);
  t.send_keys({"Escape"});
  EXPECT_EQ(ended(), "0");
}

TEST_F(PlotE2E, AResizeIsFollowedAndBelowEightyByTwentyFourOnlyQGetsThrough) {
  TmuxSession& t = start("--plot step.csv", 80, 24);
  ASSERT_TRUE(plotted(t)) << t.capture().text();
  t.resize(132, 43);
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return frame_of(s).right == 132 && frame_of(s).bottom == 41; }))
      << t.capture().text();
  t.resize(80, 23);
  ASSERT_TRUE(t.wait_for_text("This one is 80 x 23; at least 80 x 24 will do.")) << t.capture().text();
  EXPECT_TRUE(t.capture().contains("except q or Esc, which end the plot.")) << t.capture().text();
  t.send_keys({"p", "+"});  // behind the notice: dropped
  t.send_keys({"q"});
  EXPECT_EQ(ended(), "0") << t.capture().text();
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_NE(e.path().extension(), ".svg") << "no picture from a key behind the notice";
}

// --svg writes the picture of the whole record without a terminal.
TEST_F(PlotE2E, ThePictureOfARecordNeedsNoTerminal) {
  TmuxSession& t = start("--plot step.csv --svg step.svg > out", 80, 24);
  ASSERT_EQ(ended(), "0") << file("err");
  (void)t;
  EXPECT_EQ(file("out"), "plot of step.csv (2 traces, 101 samples, 10.000 s) written to step.svg\n");
  const testsupport::XmlDocument svg = testsupport::parse_xml(file("step.svg"));
  ASSERT_TRUE(svg.root) << svg.error;
  for (const char* id : {"trace-1", "trace-2"}) {
    ASSERT_TRUE(svg.root->by_id(id)) << id;
    std::istringstream points(svg.root->by_id(id)->all("polyline")[0]->attribute("points"));
    size_t n = 0;
    for (std::string p; points >> p;) ++n;
    EXPECT_EQ(n, 101u) << id;
  }
}

struct Refusal {
  const char* name;
  std::string args;
  std::string term;
  std::string rc;
  std::string err;  // how standard error begins
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refusals : public PlotE2E, public ::testing::WithParamInterface<Refusal> {};

// Refused before anything is drawn: the alternate screen never taken.
TEST_P(Refusals, ComeBeforeAnyScreen) {
  const Refusal& r = GetParam();
  TmuxSession& t = start(r.args, 80, 24, {}, r.term);
  ASSERT_EQ(ended(), r.rc) << t.capture().text();
  EXPECT_EQ(file("err").rfind(r.err, 0), 0u) << file("err");
  EXPECT_EQ(file("err").find('\n'), file("err").size() - 1) << "one line: " << file("err");
  EXPECT_EQ(file("out"), "");
  EXPECT_EQ(t.query("#{alternate_on}"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        Refusal{"OutputNotATerminal", "--plot step.csv > out", "xterm-256color", "2",
                "4700U: standard output is not a terminal\n"},
        Refusal{"DumbTerminal", "--plot step.csv", "dumb", "2",
                "4700U: terminal type \"dumb\" cannot move the cursor or clear the screen\n"},
        Refusal{"FaultyRecord", "--plot bad.csv", "xterm-256color", "3",
                "4700U: bad.csv line 1: not a record of 4700U --watch: its first line is not "
                "seconds,time,axis,<parameter>,...\n"},
        Refusal{"NoRecord", "--plot none.csv", "xterm-256color", "3", "4700U: cannot read none.csv: "},
        Refusal{"LiveOutputNotATerminal", "--plot 68,67 --device line > out", "xterm-256color", "2",
                "4700U: standard output is not a terminal\n"},
        Refusal{"LiveDumbTerminal", "--plot 68,67 --device line", "dumb", "2",
                "4700U: terminal type \"dumb\" cannot move the cursor or clear the screen\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Live from drivesim: the motor switched on over the line first (the order
// TE to axis 1; the plot sends none), then the plot follows its speed up to
// the set point of 1000 rpm, and q leaves with 0; the line's trace holds
// reads only. SIGINT ends it with 130 (a Ctrl-C typed on the plot is a key,
// the terminal being raw, as in the interactive program).
class LivePlotE2E : public PlotE2E {
 protected:
  // 4700U's process id in "plot.pid".
  TmuxSession& start_live(const std::string& args) {
    const std::string motor_on = "{ stty 9600 raw -echo; printf '\\0021TE\\003!'; sleep 0.3; } <> " + link() + " >&0; ";
    const std::string own_pid = "sh -c 'echo $$ > plot.pid; exec \"$0\" \"$@\"' ";
    return start("--plot 68,67 --device " + link() + " " + args, 80, 24, {}, "xterm-256color",
                 start_drivesim(DRIVESIM_PATH, "") + motor_on + own_pid, kStopDrivesim);
  }
  // The speed's legend says its current value near the set point.
  static bool running(const ScreenCapture& s) {
    const std::string legend = s.row_text(2);
    const size_t now = legend.find("now ");
    return legend.find("68 Instant speed rpm") != std::string::npos && now != std::string::npos &&
           std::atoi(legend.c_str() + now + 4) >= 900;
  }
};

TEST_F(LivePlotE2E, ShowsTheSpeedOfADriveWhoseMotorRuns) {
  TmuxSession& t = start_live("--trace line.trace");
  ASSERT_TRUE(plotted(t)) << t.capture().text() << file("err") << file("drivesim.log");
  EXPECT_EQ(t.capture().row_text(1).rfind(" 4700U plot: axis 1, live", 0), 0u) << t.capture().row_text(1);
  const bool up = t.wait_until(running, std::chrono::seconds(30));
  const ScreenCapture s = t.capture();
  ASSERT_TRUE(up) << s.text() << file("err");
  int dots = 0;  // of the speed's trace, in its colour
  for (int r = 5; r < s.rows() - 2; ++r)
    for (int c = 8; c < s.cols(); ++c)
      dots += s.cell(c, r).ch >= U'\u2801' && s.cell(c, r).ch <= U'\u28FF' && s.cell(c, r).fg == kFirstTrace;
  EXPECT_GT(dots, 0) << s.text();
  t.send_keys({"q"});
  EXPECT_EQ(ended(), "0") << file("err");
  EXPECT_EQ(file("err"), "");
  EXPECT_EQ(t.query("#{alternate_on}"), "0");

  std::istringstream trace(file("line.trace"));
  int orders = 0;
  for (std::string line; std::getline(trace, line);) {
    const size_t sent = line.find(" > 02 31 ");
    if (sent == std::string::npos || line.find_first_not_of(' ') != line.find_first_of("0123456789")) continue;
    ++orders;
    EXPECT_EQ(line.substr(sent + 9, 2), "52") << "an order that is no read: " << line;
  }
  EXPECT_GE(orders, 2) << "both parameters read: " << file("line.trace");
}

TEST_F(LivePlotE2E, SigintEndsItWith130) {
  TmuxSession& t = start_live("");
  ASSERT_TRUE(plotted(t)) << t.capture().text() << file("err");
  ASSERT_TRUE(t.wait_until(running, std::chrono::seconds(30))) << t.capture().text();
  const int pid = std::atoi(file("plot.pid").c_str());
  ASSERT_GT(pid, 1) << file("plot.pid");
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  EXPECT_EQ(ended(), "130") << file("err");
  EXPECT_EQ(t.query("#{alternate_on}"), "0");
}

}  // namespace
