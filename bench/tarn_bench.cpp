// How long TARN takes to program a 16 KiB image at 19200 bit/s into
// build/drivesim, against the line time of what has to cross the line: 128
// block frames of 265 bytes and their 128 acknowledgements, 10 bit times a
// byte. The whole program runs ("T", the file name, Enter) on a headless
// console; only the keys are scripted.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "flashprog/tarn.h"
#include "platform/serial_opener.h"
#include "platform/wakeup.h"

extern char** environ;

namespace {

constexpr int kImageBytes = 16 * 1024;
constexpr int kBlocs = kImageBytes / 128;
constexpr long kBaud = 19200;

// Keys given in advance; sleeps in poll() on the line's wakeup until the deadline.
class HeadlessHost : public platform::Keyboard, public platform::Waiter, public platform::Display {
 public:
  explicit HeadlessHost(platform::MonotonicTickClock& clock) : clock_(clock) {}
  void type(const std::string& s) {
    for (char c : s) keys_.push_back(platform::bios_value_of_code(static_cast<uint8_t>(c)));
  }
  int peek() override { return keys_.empty() ? 0 : keys_.front(); }
  uint16_t read() override {
    uint16_t k = keys_.front();
    keys_.pop_front();
    return k;
  }
  void wait(std::optional<int32_t> deadline) override {
    if (!keys_.empty()) return;
    int timeout_ms = 5000;  // nothing ever waits this long in the run
    if (deadline) timeout_ms = static_cast<int>((clock_.until(*deadline).count() + 999'999) / 1'000'000);
    pollfd p{wakeup.fd(), POLLIN, 0};
    ::poll(&p, 1, timeout_ms);
    wakeup.drain();
  }
  void present(const platform::Console&) override {}

  platform::Wakeup wakeup;

 private:
  platform::MonotonicTickClock& clock_;
  std::deque<uint16_t> keys_;
};

std::string hex_image(const std::filesystem::path& p) {
  std::string s;
  char line[64];
  for (int a = 0; a < kImageBytes; a += 16) {
    unsigned sum = 16 + (a >> 8) + (a & 0xFF);
    int n = std::snprintf(line, sizeof line, ":10%04X00", a);
    for (int i = 0; i < 16; ++i) {
      unsigned b = (a * 7 + i * 13) & 0xFF;
      sum += b;
      n += std::snprintf(line + n, sizeof line - n, "%02X", b);
    }
    std::snprintf(line + n, sizeof line - n, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    s += line;
  }
  s += ":00000001FF\r\n";
  std::ofstream(p, std::ios::binary) << s;
  return p.string();
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/bench-tarn-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::filesystem::path dir = tmpl;
  std::string link = (dir / "link").string();
  std::string file = hex_image(dir / "IMG.HEX");

  std::vector<std::string> args{DRIVESIM_EXE, "--link", link, "--monitor"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t drivesim = -1;
  if (posix_spawn(&drivesim, DRIVESIM_EXE, nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "bench_tarn: cannot start %s\n", DRIVESIM_EXE);
    return 1;
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  int status = 0;
  {
    platform::MonotonicTickClock clock;
    HeadlessHost headless(clock);
    platform::Console console;
    platform::Host host{console, headless, clock, headless, headless, platform::device_opener(&headless.wakeup)};
    flashprog::Tarn tarn(host, flashprog::split_program_args({"/DEV=" + link, "/BD19200"}));
    if (!tarn.start()) {
      std::fprintf(stderr, "bench_tarn: %s\n", tarn.failure().c_str());
      status = 1;
    } else {
      headless.type("T" + file + "\r");
      auto t0 = std::chrono::steady_clock::now();
      tarn.loop_turn();
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

      std::string screen;
      for (int r = 1; r <= 25; ++r) screen += console.row_text(r);
      bool ok = screen.find("programmation succesfully ended.") != std::string::npos;
      double line = kBlocs * (265.0 + 1.0) * 10.0 / kBaud;
      std::printf("TARN programming %d KiB (%d blocks) at %ld bit/s into drivesim%s\n", kImageBytes / 1024, kBlocs, kBaud,
                  ok ? "" : "  -- FAILED, the transfer did not end well");
      std::printf("  measured:  %8.3f s (from the key to the end of the command)\n", took);
      std::printf("  line time: %8.3f s (%d block frames of 265 bytes and %d ACKs, 10 bits a byte)\n", line, kBlocs, kBlocs);
      std::printf("  ratio:     %8.4f   (target at most 1.05)\n", took / line);
      if (!ok) status = 1;
    }
  }
  ::kill(drivesim, SIGTERM);
  waitpid(drivesim, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
