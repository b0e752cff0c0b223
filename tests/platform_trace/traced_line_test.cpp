// A serial line on a real pseudo-terminal, traced through its service: the
// trace sees what the line moves and what happens to it, and a trace whose
// file holds still costs trace lines, never a byte of the line. The test
// plays the far end on the master and sleeps in the line service as the
// program's wait does. Waits have generous limits; nothing is timed.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/line_trace.h"
#include "platform/posix/line_service.h"
#include "platform/posix/pty.h"
#include "platform/posix/serial_port.h"
#include "tests/platform_trace/trace_file.h"
#include "tests/support/pty_line_fixture.h"

namespace tracetest {
namespace {

using platform::LineSettings;

using test_support::Outbox;

std::string frames(const std::string& body, int n) {
  std::string f = "\x02" + body + "\x03";
  char sum = 0;
  for (char c : f) sum ^= c;
  f += sum;
  std::string all;
  for (int i = 0; i < n; ++i) all += f;
  return all;
}

class TracedLine : public test_support::PtyLineFixture {
 protected:
  void TearDown() override { lines_.set_trace(nullptr); }

  std::unique_ptr<platform::SerialPort> open(LineSettings settings) {
    platform::OpenResult r = platform::open_serial_port(pty_->slave_path(), settings, lines_);
    EXPECT_NE(r.port, nullptr) << r.error;
    return std::move(r.port);
  }
};

// Lines without their times: "> 02 31 ..." and "* opened ...".
std::vector<std::string> untimed(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.size() > 14 && l[0] != '#') out.push_back(l.substr(14));
  return out;
}

TEST_F(TracedLine, TheTraceSeesTheOpenTheSettingsTheBytesTheLossAndTheClose) {
  TraceFile f;
  f.now_us = 0;
  // The test's clock stands: the lines' order is what is looked at here.
  lines_.set_trace(&f.trace());
  auto port = open({9600, 'n', 8, 1});
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(port->configure({19200, 'n', 8, 1}));
  ASSERT_TRUE(port->configure({19200, 'n', 8, 1}));  // no change, no line
  Outbox outbox;
  port->set_transmit_source(&outbox);
  port->set_receive_handler([this](uint8_t b) { received_.push_back(static_cast<char>(b)); });
  outbox.put(frames("1TE", 1));
  port->kick_transmitter();
  ASSERT_TRUE(serve_until([&] { return far_end_.size() >= 6; }));
  write_far_end("\x06" + frames("1R00003", 1));
  ASSERT_TRUE(serve_until([&] { return received_.size() >= 11; }));
  pty_.reset();  // the far end closes: the line is lost
  ASSERT_TRUE(serve_until([&] { return port->lost(); }));
  port->close();
  lines_.set_trace(nullptr);

  const std::vector<std::string> lines = untimed(f.all_lines());
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].rfind("* opened /dev/pts/", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(", 9600 bit/s 8N1, the device counts no line errors"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "* speed changed to 19200 bit/s 8N1");
  EXPECT_EQ(lines[2], "> 02 31 54 45 03 21   .1TE.!");
  EXPECT_EQ(lines[3], "< 06   .");
  EXPECT_EQ(lines[4], "< 02 31 52 30 30 30 30 33 03 51   .1R00003.Q");
  EXPECT_EQ(lines[5].rfind("* lost: /dev/pts/", 0), 0u) << lines[5];
  EXPECT_EQ(lines[6], "* closed");
  EXPECT_EQ(lines[7], "* trace ended, no trace lines lost");
}

// A line opened on a service without a trace is not traced, and one opened
// again after the trace is set is "opened again".
TEST_F(TracedLine, OpenedAgainOnlyOnTheSameTrace) {
  TraceFile f;
  auto untraced = open({9600, 'n', 8, 1});
  untraced->close();
  lines_.set_trace(&f.trace());
  open({9600, 'n', 8, 1})->close();
  open({9600, 'n', 8, 1})->close();
  lines_.set_trace(nullptr);
  const std::vector<std::string> lines = untimed(f.all_lines());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind("* opened /dev/pts/", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "* closed");
  EXPECT_EQ(lines[2].rfind("* opened again /dev/pts/", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "* closed");
}

// The trace's file holds still from the start (a pipe nobody reads): both
// ways, every byte crosses the line in order all the same, and the trace
// has lost lines to show for it.
TEST_F(TracedLine, AStalledTraceCostsTraceLinesNotLineBytes) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  (void)fcntl(fds[1], F_SETPIPE_SZ, 4096);
  platform::LineTraceOptions options;
  options.buffer_bytes = 1024;
  auto trace = platform::LineTrace::on_descriptor(fds[1], "in the pipe", "tracetest", options);
  lines_.set_trace(trace.get());

  auto port = open({115200, 'n', 8, 1});
  ASSERT_NE(port, nullptr);
  Outbox outbox;
  port->set_transmit_source(&outbox);
  port->set_receive_handler([this](uint8_t b) { received_.push_back(static_cast<char>(b)); });
  const std::string out = frames("1R00000", 400), in = frames("1R0", 600);
  outbox.put(out);
  port->kick_transmitter();
  write_far_end(in);
  ASSERT_TRUE(serve_until([&] { return far_end_.size() >= out.size() && received_.size() >= in.size(); }))
      << far_end_.size() << " of " << out.size() << " sent, " << received_.size() << " of " << in.size()
      << " received";
  EXPECT_EQ(far_end_, out);
  EXPECT_EQ(received_, in);
  EXPECT_GT(trace->lost_lines(), 0u);

  port->close();
  lines_.set_trace(nullptr);
  // Let the writer go: read the pipe to its end.
  std::thread drain([fd = fds[0]] {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });
  trace->finish();
  drain.join();
  close(fds[0]);
}

}  // namespace
}  // namespace tracetest
