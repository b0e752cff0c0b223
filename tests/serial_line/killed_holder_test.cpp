// Exclusive use across programs and users: while a program holds the line a
// second one is refused, and once the holder is gone, even killed with no
// chance to close, the line opens again for any user allowed to use it. The
// programs run as nobody (setpriv), on a pseudo-terminal that nobody made,
// so that its mode lets them in and no device file is touched.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/line_service.h"
#include "platform/posix/serial_port.h"

extern char** environ;

namespace {

constexpr int kPatienceMs = 5000;  // only reached when something is broken

// line_holder as the user nobody, its stdin and stdout ours.
class AsNobody {
 public:
  explicit AsNobody(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> all = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", LINE_HOLDER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "setpriv", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~AsNobody() {
    end_stdin();
    if (stdout_ >= 0) ::close(stdout_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;

  // The next line it prints, without its line end ("" if none comes).
  std::string line() {
    std::string got;
    while (true) {
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, kPatienceMs) != 1) return got;
      char c;
      if (::read(stdout_, &c, 1) != 1) return got;
      if (c == '\n') return got;
      got += c;
    }
  }
  void end_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  // Killed as by kill -9: no destructor, no orderly close of the line.
  void kill_hard() {
    ASSERT_GT(pid_, 0);
    ASSERT_EQ(kill(pid_, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
};

// Whether a user who owns none of it may run `path`: every directory on the
// way searchable by others, the file executable by them.
bool others_may_run(const std::string& path) {
  struct stat st {};
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    if (::stat(path.substr(0, slash).c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) != 0;
}

class HeldLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "running programs as the user nobody takes root";
    if (::access("/usr/bin/setpriv", X_OK) != 0 && ::access("/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "setpriv (util-linux) is not installed";
    if (!others_may_run(LINE_HOLDER)) GTEST_SKIP() << "the user nobody may not run " << LINE_HOLDER;
    far_end_.emplace(std::vector<std::string>{"pty"});
    path_ = far_end_->line();
    ASSERT_EQ(path_.rfind("/dev/", 0), 0u) << "the pseudo-terminal: " << path_;
  }

  std::optional<AsNobody> far_end_;
  std::string path_;
};

TEST_F(HeldLine, ASecondProgramIsRefusedWhileTheFirstHoldsIt) {
  AsNobody holder({"hold", path_});
  ASSERT_EQ(holder.line(), std::string("held"));
  AsNobody second({"open", path_});
  EXPECT_EQ(second.line(), "refused " + path_ + ": in use by another program");
  platform::LineService lines;
  const platform::OpenResult by_root = platform::open_serial_port(path_, {}, lines);
  EXPECT_EQ(by_root.port, nullptr) << "root is refused too";
  EXPECT_EQ(by_root.error, path_ + ": in use by another program");
}

TEST_F(HeldLine, OpensAgainAfterItsHolderWasKilled) {
  {
    AsNobody holder({"hold", path_});
    ASSERT_EQ(holder.line(), std::string("held"));
    holder.kill_hard();
  }
  AsNobody next({"open", path_});
  EXPECT_EQ(next.line(), std::string("opened"));
}

TEST_F(HeldLine, OpensAgainAfterItsHolderEnded) {
  {
    AsNobody holder({"hold", path_});
    ASSERT_EQ(holder.line(), std::string("held"));
  }  // stdin ends: the holder closes the line and ends
  AsNobody next({"open", path_});
  EXPECT_EQ(next.line(), std::string("opened"));
}

}  // namespace
