// TARN in tmux against build/drivesim on a pseudo-terminal: the session,
// the drive and the files of one test.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/drivesim_process.h"
#include "tests/support/firmware_files.h"
#include "tests/support/tmux_session.h"

namespace tarne2e {

using test_support::DrivesimProcess;
using testsupport::ScreenCapture;
using testsupport::TmuxSession;
using namespace std::chrono_literals;
using test_support::have_tool;
using test_support::random_bytes;
using test_support::read_file;
using test_support::write_file;

inline void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

inline constexpr size_t kFlashSize = 1u << 20;

// An Intel HEX text of `bytes` from `at`: 16-byte records, a type 04 record
// wherever the upper address word changes, the end record, CR LF.
inline std::string intel_hex(uint32_t at, const std::vector<uint8_t>& bytes) {
  std::string out;
  auto record = [&out](uint16_t address, uint8_t type, const uint8_t* data, size_t n) {
    char hex[3];
    unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF) + type;
    auto put = [&](unsigned b) {
      std::snprintf(hex, sizeof hex, "%02X", b & 0xFF);
      out += hex;
    };
    out += ':';
    put(static_cast<unsigned>(n));
    put(address >> 8);
    put(address);
    put(type);
    for (size_t i = 0; i < n; ++i) {
      put(data[i]);
      sum += data[i];
    }
    put(0x100 - (sum & 0xFF));
    out += "\r\n";
  };
  uint32_t upper = 0;
  for (size_t i = 0; i < bytes.size(); i += 16) {
    const uint32_t a = at + static_cast<uint32_t>(i);
    if ((a >> 16) != upper) {
      upper = a >> 16;
      const uint8_t word[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
      record(0, 0x04, word, 2);
    }
    record(static_cast<uint16_t>(a), 0x00, bytes.data() + i, std::min<size_t>(16, bytes.size() - i));
  }
  record(0, 0x01, nullptr, 0);
  return out;
}

struct TarnEndToEnd : testing::Test {
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    char tmpl[] = "/tmp/tarn-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    session.reset();
    drive.reset();
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }

  // drivesim in its flash monitor on dir/link, its flash saved in dir/flash.img.
  void start_drive(const std::vector<std::string>& faults = {}) {
    std::vector<std::string> args{"--monitor", "--no-pacing", "--flash", image().string()};
    args.insert(args.end(), faults.begin(), faults.end());
    drive = std::make_unique<DrivesimProcess>(DRIVESIM_EXE, link().string(), args);
  }
  // TARN in tmux; a shell around it writes down its exit status, which tmux
  // does not always keep for a pane whose terminal closed first, and the
  // terminal's settings before and after.
  void start_tarn(TmuxSession::Options o = {}, bool wait_for_prompt = true) {
    o.working_dir = dir.string();
    for (const char* f : {"tarn.status", "stty.before", "stty.after"}) std::remove((dir / f).c_str());
    std::string command = "stty -g > stty.before; " + testsupport::shell_quote(TARN_EXE) + " " +
                          testsupport::shell_quote("/DEV=" + link().string()) +
                          " /BD19200; st=$?; stty -g > stty.after; echo $st > tarn.status";
    session = std::make_unique<TmuxSession>(std::vector<std::string>{"sh", "-c", command}, o);
    if (wait_for_prompt) {
      ASSERT_TRUE(session->wait_for_text("TARN> ")) << session->capture().text();
    }
  }
  // The process of TARN: the child of the shell in the pane.
  pid_t tarn_pid() {
    const std::string shell = session->query("#{pane_pid}");
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    pid_t pid = -1;
    children >> pid;
    return pid;
  }
  // What the shell wrote, once it wrote it.
  std::string shell_file(const std::string& name) {
    std::string text;
    for (int i = 0; i < 250; ++i) {
      std::ifstream in(dir / name);
      std::getline(in, text);
      if (!text.empty()) break;
      std::this_thread::sleep_for(20ms);
    }
    return text;
  }
  // Runs "T" or "C" on `file`; waits for `outcome`.
  void file_command(const std::string& key, const std::string& file, const std::string& outcome,
                    std::chrono::milliseconds timeout) {
    session->send_literal(key);
    ASSERT_TRUE(session->wait_for_text("> Enter filename (")) << session->capture().text();
    session->send_literal(file);
    session->send_keys({"Enter"});
    ASSERT_TRUE(session->wait_for_text(outcome, timeout)) << session->capture().text();
  }
  void quit() {
    session->send_literal("Q");
    ASSERT_TRUE(session->wait_for_exit()) << session->capture().text();
    EXPECT_EQ(shell_file("tarn.status"), "0");
  }
  std::filesystem::path image() const { return dir / "flash.img"; }
  std::filesystem::path link() const { return dir / "link"; }

  std::filesystem::path dir;
  std::unique_ptr<DrivesimProcess> drive;
  std::unique_ptr<TmuxSession> session;
};

}  // namespace tarne2e
