// What the configurator's benchmarks share: drivesim started on a link of
// their own, a headless host for the program in-process, and 4700U on a
// pseudo-terminal of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"
#include "platform/wakeup.h"

// Runs the two ends of a configurator measurement and watches them from outside or from within. A
// benchmark first builds a Drivesim, whose constructor returns once the link exists, then gives
// that link either to a program started in a TerminalChild or to one running in-process on a
// HeadlessHost. The host answers keyboard, waiting and display calls from one object, so a queued
// key keeps a wait from sleeping. The terminal child's output moves only while the benchmark
// drains it, and its CPU time and wakes come from /proc. Both process owners end and reap their
// child in the destructor.
extern char** environ;

namespace configbench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The time left is written back into ts, so a signal resumes the sleep instead of restarting it;
// 1500 ms becomes 1 s and 500,000,000 ns.
inline void sleep_for(std::chrono::milliseconds ms) {
  timespec ts{static_cast<time_t>(ms.count() / 1000), static_cast<long>(ms.count() % 1000) * 1'000'000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
  }
}

// Returns -1 on failure; otherwise the caller owns the pid and has to reap it. args[0] must be a
// path, since posix_spawn does not search PATH.
inline pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  // argv needs writable strings, and its pointers stay valid because the copy is complete before
  // the first one is taken.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Runs after the open, so stderr joins stdout in the log.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// drivesim on <private dir>/line, stopped with the object.
class Drivesim {
 public:
  explicit Drivesim(const std::vector<std::string>& extra = {}) {
    // mkdtemp writes the unique name into this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/bench-4700u-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    link_ = dir_ + "/line";
    std::vector<std::string> args = {DRIVESIM_EXE, "--link", link_};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = spawn(args, dir_ + "/drivesim.log");
    if (pid_ < 0) throw std::runtime_error("cannot start drivesim");
    // A benchmark may poll for its peer; 10 ms steps, 5 s at most.
    for (int i = 0; i < 500 && !std::filesystem::exists(link_); ++i) sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(link_)) throw std::runtime_error("drivesim made no link");
  }
  // The process is reaped before its directory goes, and the error_code overload keeps a failed
  // removal from throwing out of the destructor.
  ~Drivesim() {
    kill(pid_, SIGTERM);
    int st = 0;
    waitpid(pid_, &st, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& link() const { return link_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_, link_;
  pid_t pid_ = -1;
};

// No screen, keys given by the benchmark, sleeps in poll() on the line's
// wakeup until the deadline.
class HeadlessHost : public platform::Keyboard, public platform::Waiter, public platform::Display {
 public:
  explicit HeadlessHost(platform::MonotonicTickClock& clock) : clock_(clock) {}
  void press(int code) { keys_.push_back(platform::bios_value_of_code(code)); }
  int peek() override { return keys_.empty() ? 0 : keys_.front(); }
  // Throws on an empty queue, as no one could ever supply the key. The key is popped before on_key
  // runs, so the callback may press further ones.
  uint16_t read() override {
    if (keys_.empty()) throw std::runtime_error("the program waits for a key the benchmark did not give");
    const uint16_t k = keys_.front();
    keys_.pop_front();
    if (on_key) on_key(platform::code_of_bios_value(k));
    return k;
  }
  void wait(std::optional<int32_t> deadline) override {
    if (!keys_.empty()) return;
    int timeout_ms = 1000;
    // Rounds nanoseconds up to whole milliseconds, so that poll() does not end before the
    // deadline: 2,500,000 ns gives 3 ms, where truncation would give 2.
    if (deadline) timeout_ms = static_cast<int>((clock_.until(*deadline).count() + 999'999) / 1'000'000);
    pollfd p{wakeup.fd(), POLLIN, 0};
    ::poll(&p, 1, timeout_ms);
    wakeup.drain();
  }
  void present(const platform::Console&) override { ++presents; }

  // Public because the device opener is given its address; it must outlive whatever holds that
  // address.
  platform::Wakeup wakeup;
  std::function<void(int)> on_key;
  unsigned presents = 0;

 private:
  platform::MonotonicTickClock& clock_;
  std::deque<uint16_t> keys_;
};

// 4700U on a pseudo-terminal of 80 x 25; everything it writes is read and counted.
class TerminalChild {
 public:
  // argv is built before the fork, leaving the child little to do before it execs.
  explicit TerminalChild(const std::vector<std::string>& args) {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      execv(argv[0], argv.data());
      // Leaves without flushing stdio buffers copied from the benchmark or running its exit
      // handlers.
      _exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("forkpty");
  }
  ~TerminalChild() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Keep reading so that it can write its last bytes and end.
      for (int i = 0; i < 300 && !ended(); ++i) drain(std::chrono::milliseconds(10));
      int st = 0;
      if (!ended_) waitpid(pid_, &st, 0);
    }
    close(master_);
  }
  // Reads for `span`; returns the bytes read.
  size_t drain(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    size_t n = 0;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t r = read(master_, buf, sizeof buf);
      // On Linux the read fails with EIO once the child's side is closed, which ends the drain
      // before its span is over.
      if (r <= 0) break;
      n += static_cast<size_t>(r);
      seen_.append(buf, static_cast<size_t>(r));
      // Bounds memory in long runs: past 1 MiB only the newest 4096 bytes stay searchable.
      if (seen_.size() > 1 << 20) seen_.erase(0, seen_.size() - 4096);
    }
    return n;
  }
  // Searches all output kept so far, so older text matches at once; call forget_output() first to
  // wait for a fresh appearance.
  bool wait_for_text(const std::string& text, std::chrono::seconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (seen_.find(text) != std::string::npos) return true;
      drain(std::chrono::milliseconds(50));
    }
    // The last drain may have brought the text just as the time ran out.
    return seen_.find(text) != std::string::npos;
  }
  void type(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) < 0) throw std::runtime_error("write to the terminal");
  }
  // CPU time of the running child (all its threads) and of its main thread,
  // from /proc's scheduler statistics (nanoseconds).
  double cpu_seconds() const {
    double sum = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task"))
      sum += cpu_of(task.path() / "schedstat");
    return sum;
  }
  double main_thread_cpu_seconds() const {
    // On Linux the main thread's id equals the process id.
    return cpu_of("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/schedstat");
  }
  static double cpu_of(const std::filesystem::path& schedstat) {
    std::ifstream in(schedstat);
    // The first number in schedstat is the time spent on a CPU; an unreadable file counts as 0.
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e9;
  }
  // How often the child's threads (all, and the main one) went to sleep and
  // were woken again: the voluntary context switches that /proc counts.
  unsigned long wakeups() const {
    unsigned long sum = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task"))
      sum += wakeups_of(task.path() / "status");
    return sum;
  }
  unsigned long main_thread_wakeups() const {
    return wakeups_of("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/status");
  }
  static unsigned long wakeups_of(const std::filesystem::path& status) {
    std::ifstream in(status);
    std::string line;
    // Matching at the start of the line keeps the nonvoluntary_ctxt_switches line out.
    while (std::getline(in, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoul(line.substr(line.find(':') + 1));
    return 0;
  }
  void forget_output() { seen_.clear(); }

 private:
  // Reaps the child without blocking and remembers it, because a second waitpid on a reaped pid
  // would fail.
  bool ended() {
    int st = 0;
    if (!ended_ && waitpid(pid_, &st, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  std::string seen_;
};

}  // namespace configbench
