// The listing's "may open" as another user sees it: the probe runs as the
// user nobody (setpriv), with or without a supplementary group, on files of
// our own whose mode and group we set; no device file is touched.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "other_user.h"
#include "tests/support/scratch_dir.h"

// Starts a helper program as an unprivileged user and checks the verdict it prints for a plain
// file whose mode and group each case sets. The fixture skips unless the test is root, setpriv is
// there and the helper can be reached. The body then makes the file, runs the helper with its
// output on a pipe and compares the one line with the expected text. A pipe or spawn that fails
// yields no lines, which the size check catches before lines[0] is read.
extern char** environ;

namespace {

using ports_test::others_may_run;
using test_support::ScratchDir;

constexpr gid_t kOtherGroup = 64999;  // a group that nobody is not in, named or not

// The probe's lines as nobody, with `groups` as its supplementary groups.
std::vector<std::string> probe_as_nobody(const std::string& groups, const std::vector<std::string>& paths) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on descriptor 1 has no close-on-exec flag, so it survives into the helper while
  // the pipe's own two ends close there.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> args = {"setpriv", "--reuid=65534", "--regid=65534"};
  args.push_back(groups.empty() ? "--clear-groups" : "--groups=" + groups);
  args.push_back(PORT_ACCESS_PROBE);
  args.insert(args.end(), paths.begin(), paths.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "setpriv", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[1024];
  // The parent's write end is already closed, so read returns 0 once the child is gone; with it
  // open the loop would wait for ever.
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  if (spawned == 0) waitpid(pid, nullptr, 0);
  std::vector<std::string> lines;
  // Text after the last newline is dropped: "yes\nno" gives the one line "yes".
  for (size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
    lines.push_back(text.substr(from, nl - from));
  return lines;
}

struct AccessCase {
  const char* name;
  mode_t mode;
  gid_t group;          // the file's group
  std::string groups;   // nobody's supplementary groups ("" none)
  std::string verdict;  // "{path}" stands for the file
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class AccessAsNobody : public ::testing::TestWithParam<AccessCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "running the probe as the user nobody takes root";
    if (::access("/usr/bin/setpriv", X_OK) != 0 && ::access("/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "setpriv (util-linux) is not installed";
    if (!others_may_run(PORT_ACCESS_PROBE)) GTEST_SKIP() << "the user nobody may not run " << PORT_ACCESS_PROBE;
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);  // nobody may look inside
  }
  ScratchDir dir_;
};

std::string with_path(std::string text, const std::string& path) {
  const size_t at = text.find("{path}");
  if (at != std::string::npos) text.replace(at, 6, path);
  return text;
}

TEST_P(AccessAsNobody, SaysWhetherAndWhatToDo) {
  const AccessCase& c = GetParam();
  const std::string device = dir_.file("ttyUSB0");
  const int fd = ::open(device.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_EQ(chown(device.c_str(), 0, c.group), 0);
  // Set after creation because the umask cuts the mode given to open: 0666 under 022 would become
  // 0644 and change the verdict.
  ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
  const std::vector<std::string> lines = probe_as_nobody(c.groups, {device});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], with_path(c.verdict, device));
}

const std::string kOwnerOnly =
    "no: Permission denied; only its owner 'root' may read and write it: ask the administrator to give it to a "
    "group of yours, e.g. dialout with a udev rule";

// Joining a group helps only where the group may both read and write. 0660 with group 0 earns the
// advice to join 'root'; in 0640, 0600 and 0644 the group digit lacks write, so the owner text is
// due, even to a member.
INSTANTIATE_TEST_SUITE_P(
    Modes, AccessAsNobody,
    ::testing::Values(
        AccessCase{"open_to_everyone", 0666, 0, "", "yes"},
        AccessCase{"a_group_of_its_own_that_may", 0660, kOtherGroup, std::to_string(kOtherGroup), "yes"},
        AccessCase{"a_group_that_may_only_read", 0640, kOtherGroup, std::to_string(kOtherGroup), kOwnerOnly},
        AccessCase{"its_group_may_and_nobody_is_not_in_it", 0660, 0, "",
                   "no: Permission denied; add your user to the group 'root' and log in again"},
        AccessCase{"only_the_owner", 0600, 0, "", kOwnerOnly},
        AccessCase{"everyone_may_read_only", 0644, 0, "", kOwnerOnly}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses the fixture for its skips and its directory only; GetParam has no value in a TEST_F.
TEST_F(AccessAsNobody, AMissingDeviceSaysSo) {
  const std::vector<std::string> lines = probe_as_nobody("", {dir_.file("ttyUSB9")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "no: No such file or directory");
}

}  // namespace
