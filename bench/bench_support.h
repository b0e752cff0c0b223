// What the benchmarks share: the programs they run (this build's, or those
// of another build named in KEP_BENCH_BUILD, to measure the same figures of
// two builds), drivesim on a link of its own, a program on a pseudo-terminal
// of its own, and what /proc says of a process's CPU time and sleeps.
//
// The benchmarks watch the programs from outside only (their terminal, their
// line, /proc), so that they measure any build of them alike.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
inline double seconds_since(Clock::time_point t) { return seconds_between(t, Clock::now()); }

inline void sleep_for(std::chrono::milliseconds ms) {
  timespec ts{static_cast<time_t>(ms.count() / 1000), static_cast<long>(ms.count() % 1000) * 1'000'000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
  }
}

// A program of this build, or of the build directory in KEP_BENCH_BUILD.
inline std::string program(const char* name, const char* built_here) {
  const char* other = std::getenv("KEP_BENCH_BUILD");
  if (other && *other) return (std::filesystem::path(other) / name).string();
  return built_here;
}
inline std::string drivesim_exe() { return program("drivesim", DRIVESIM_EXE); }

// Which build is measured, for the heading of a benchmark's figures.
inline std::string measured_build() {
  const char* other = std::getenv("KEP_BENCH_BUILD");
  return other && *other ? other : "this build";
}

inline pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// CPU time of a process, all its threads (nanoseconds from /proc's
// scheduler statistics), and how often its threads went to sleep and were
// woken again (the voluntary context switches /proc counts).
struct ProcessUse {
  double cpu_s = 0;
  unsigned long wakes = 0;
};

// A process of the benchmark's, stopped (SIGTERM) and reaped with the object.
class Spawned {
 public:
  Spawned(const std::vector<std::string>& args, const std::string& log) : pid_(spawn(args, log)) {
    if (pid_ < 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~Spawned() {
    if (reaped_) return;
    kill(pid_, SIGTERM);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  pid_t pid() const { return pid_; }

  // Waits for the process to end by itself, at most `timeout`; true when it
  // did, with exit status 0.
  bool ended_well(std::chrono::seconds timeout) { return ended_well_with_use(timeout).has_value(); }

  // The same, with what the process used (its own CPU and wakes, from the
  // kernel's account at its end); nullopt when it did not end well.
  std::optional<ProcessUse> ended_well_with_use(std::chrono::seconds timeout) {
    const auto give_up = Clock::now() + timeout;
    int st = 0;
    rusage use{};
    while (!reaped_ && Clock::now() < give_up) {
      if (wait4(pid_, &st, WNOHANG, &use) == pid_)
        reaped_ = true;
      else
        sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped_ || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return std::nullopt;
    return ProcessUse{static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                          static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6,
                      static_cast<unsigned long>(use.ru_nvcsw)};
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// drivesim on <private dir>/line, stopped with the object.
class Drivesim {
 public:
  explicit Drivesim(const std::vector<std::string>& extra = {})
      : dir_("bench-drivesim"), link_(dir_.file("line")), process_(args(extra), dir_.file("drivesim.log")) {
    // 10 ms steps, 5 s at most.
    for (int i = 0; i < 500 && !std::filesystem::exists(link_); ++i) sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(link_)) throw std::runtime_error("drivesim made no link");
  }
  const std::string& link() const { return link_; }

 private:
  std::vector<std::string> args(const std::vector<std::string>& extra) const {
    std::vector<std::string> a = {drivesim_exe(), "--link", link_};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  test_support::ScratchDir dir_;
  std::string link_;
  Spawned process_;
};

inline ProcessUse process_use(pid_t pid) {
  ProcessUse use;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream sched(task.path() / "schedstat");
    unsigned long long ns = 0;
    sched >> ns;
    use.cpu_s += static_cast<double>(ns) / 1e9;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.wakes += std::stoul(line.substr(line.find(':') + 1));
  }
  return use;
}

// A process's share of one core and its wakes per second over a span.
class UseMeter {
 public:
  explicit UseMeter(pid_t pid) : pid_(pid), start_(process_use(pid)), t0_(Clock::now()) {}
  struct Figures {
    double cpu_percent = 0;
    double wakes_per_s = 0;
    double wall_s = 0;
  };
  Figures read() const {
    const ProcessUse now = process_use(pid_);
    const double wall = seconds_since(t0_);
    return {100.0 * (now.cpu_s - start_.cpu_s) / wall, static_cast<double>(now.wakes - start_.wakes) / wall, wall};
  }

 private:
  pid_t pid_;
  ProcessUse start_;
  Clock::time_point t0_;
};

// A program on a pseudo-terminal of 80 x 25 of its own (TERM xterm-256color,
// a UTF-8 locale); everything it writes to the terminal is read and counted.
class TerminalChild {
 public:
  struct Options {
    std::string cwd;  // empty: the benchmark's
  };

  TerminalChild(const std::vector<std::string>& args, const Options& options) {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    // Laid out before the fork: the child only changes directory and execs.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      const std::string s = *e;
      if (s.rfind("TERM=", 0) == 0 || s.rfind("LC_ALL=", 0) == 0) continue;
      env_strings.push_back(s);
    }
    env_strings.push_back("TERM=xterm-256color");
    env_strings.push_back("LC_ALL=C.UTF-8");
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string cwd = options.cwd;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("forkpty");
  }
  explicit TerminalChild(const std::vector<std::string>& args) : TerminalChild(args, Options{}) {}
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
  TerminalChild(const TerminalChild&) = delete;
  TerminalChild& operator=(const TerminalChild&) = delete;

  pid_t pid() const { return pid_; }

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
      if (r <= 0) break;
      n += static_cast<size_t>(r);
    }
    return n;
  }
  // Reads until `done` holds, at most `timeout`; false when the time ran out.
  bool drain_until(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
      if (Clock::now() >= end) return false;
      drain(std::chrono::milliseconds(20));
    }
    return true;
  }
  void type(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to the terminal");
  }
  bool running() { return !ended(); }

 private:
  bool ended() {
    int st = 0;
    if (!ended_ && waitpid(pid_, &st, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
};

// Keys as an xterm sends them.
namespace keys {
inline constexpr char kF2[] = "\x1bOQ";
inline constexpr char kF3[] = "\x1bOR";
inline constexpr char kF7[] = "\x1b[18~";
inline constexpr char kF8[] = "\x1b[19~";
inline constexpr char kAltF5[] = "\x1b[15;3~";
inline constexpr char kDown[] = "\x1b[B";
inline constexpr char kEnter[] = "\r";
}  // namespace keys

// One figure beside its limit, in one layout for every benchmark.
inline void print_figure(const std::string& what, const std::string& measured, const std::string& limit, bool within) {
  std::printf("  %-44s %-44s limit %-12s %s\n", what.c_str(), measured.c_str(), limit.c_str(),
              within ? "ok" : "OVER");
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace bench
