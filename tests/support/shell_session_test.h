// A fixture for end-to-end tests of a full-screen program: a private
// directory, and a tmux session whose shell runs the program, writes down how
// it ended in the file "rc" and then says SHELL-DONE. Teardown ends a program
// that is still running as an operator would (Esc), so that nothing of the
// run is written into the directory while it is being removed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/tmux_session.h"

namespace testsupport {

class ShellSessionTest : public ::testing::Test {
 protected:
  // `dir_prefix` names the test's directories, e.g. "/tmp/e2e-4700u-".
  explicit ShellSessionTest(std::string dir_prefix) : dir_prefix_(std::move(dir_prefix)) {}

  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    std::string tmpl = dir_prefix_ + "XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }

  void TearDown() override {
    if (session_ && file("rc").empty()) {
      session_->send_keys({"Escape"});
      session_->wait_for_text("SHELL-DONE", std::chrono::seconds(5));
    }
    session_.reset();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // The bytes of a file in the test's directory ("" when it is not there).
  std::string file(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // The exit status the shell wrote into "rc" once the program had ended,
  // or "" when it has not written one within 10 s.
  std::string exit_status_written() const {
    for (int i = 0; i < 500 && file("rc").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string rc = file("rc");
    while (!rc.empty() && rc.back() == '\n') rc.pop_back();
    return rc;
  }

  // Runs `script` in the session's shell, in the test's directory.
  TmuxSession& start_shell(const std::string& script) {
    TmuxSession::Options o;
    o.working_dir = dir_;
    session_ = std::make_unique<TmuxSession>(std::vector<std::string>{"sh", "-c", script}, o);
    return *session_;
  }

  // The link drivesim makes in the test's directory.
  std::string link() const { return dir_ + "/line"; }
  // Shell text that starts `drivesim` with `args` on link() and waits for the
  // link; kStopDrivesim ends it again. It runs in a session of its own: a
  // Ctrl-C typed in the pane is for the program under test, not the drive.
  std::string start_drivesim(const std::string& drivesim, const std::string& args) const {
    return "setsid " + shell_quote(drivesim) + " --link " + link() + " " + args + " > drivesim.log 2>&1 & DRIVESIM=$!; " +
           "while [ ! -e " + link() + " ]; do sleep 0.05; done; ";
  }
  static constexpr const char* kStopDrivesim = "kill $DRIVESIM; wait $DRIVESIM; ";

  std::string dir_;
  std::unique_ptr<TmuxSession> session_;

 private:
  std::string dir_prefix_;
};

}  // namespace testsupport
