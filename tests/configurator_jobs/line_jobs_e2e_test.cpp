// 4700U's jobs over several lines as scripts run them: the real program
// against three drivesim processes, one of them failing; the others'
// results exact, the failing one named, the run's status its.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/drivesim_process.h"
#include "tests/support/scratch_dir.h"

namespace {

using nlohmann::json;
using test_support::DrivesimProcess;
using test_support::ScratchDir;

// `status` stays -1 unless the program exited of its own accord, so a start that failed or a death
// by signal matches no status expected below.
struct Outcome {
  int status = -1;
  std::string out, err;
};

class Lines : public ::testing::Test {
 protected:
  // The jobs' files get a directory of their own, so that made() sees neither the links, nor the
  // references, nor the captured output, which all lie in `dir` itself.
  Lines() { std::filesystem::create_directory(dir.file("out")); }

  // drivesim on the link dir/NAME.
  std::unique_ptr<DrivesimProcess> drivesim(const std::string& name, std::vector<std::string> extra) {
    return std::make_unique<DrivesimProcess>(DRIVESIM_PATH, dir.file(name), std::move(extra));
  }
  // 4700U with `args` in the directory; SIGTERM to it as soon as
  // `terminate_when` holds, when given.
  Outcome run(std::vector<std::string> args, const std::function<bool()>& terminate_when = nullptr) {
    args.insert(args.begin(), PROGRAM_4700U);
    const pid_t pid = test_support::spawn_program(args, dir.file(".out"), dir.file(".err"), dir.path());
    EXPECT_GT(pid, 0);
    // Polls every 20 ms for at most 30 s. SIGTERM goes out even when the moment never came: the
    // expectation only records the failure, and waitpid below still needs a process that ends.
    if (terminate_when) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!terminate_when() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(terminate_when()) << "the moment for the signal never came";
      kill(pid, SIGTERM);
    }
    Outcome r;
    int st = 0;
    // WIFEXITED leaves out a process the signal killed outright. The 128 + SIGTERM, that is 143,
    // expected further down can therefore come only from a program that caught the signal and
    // exited with that status itself.
    if (waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    // Read after waitpid, when the program can add nothing more to either file.
    r.out = dir.get(".out");
    r.err = dir.get(".err");
    return r;
  }
  std::vector<std::string> made() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("out")))
      names.push_back(e.path().filename().string());
    // directory_iterator gives its entries in no specified order; sorted, they can be compared
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir;
};

// One way for the middle line to fail, with what the run must then report. `status` is checked
// three times: as the program's exit status, as the summary's, and as that of the failing line's
// row.
struct Failure {
  const char* what;
  std::vector<std::string> drivesim;  // the failing drive's options
  const char* speed;                  // its line's in the file, "" for the command line's
  int status;
  const char* says;                   // in its row
};

// googletest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const Failure& c, std::ostream* os) { *os << c.what; }

class OneOfThreeFailing : public Lines, public ::testing::WithParamInterface<Failure> {};

TEST_P(OneOfThreeFailing, LeavesTheOthersExact) {
  const Failure& c = GetParam();
  auto a = drivesim("a", {"--axes", "1,2"});
  auto b = drivesim("b", {"--axes", "1"});
  // What each good line gives alone.
  ASSERT_EQ(run({"--backup", dir.file("REF-a-{axis}.CFG"), "--axis", "1,2", "--device", a->link(), "--baud", "38"})
                .status,
            0);
  ASSERT_EQ(run({"--backup", dir.file("REF-b-1.CFG"), "--device", b->link(), "--baud", "38"}).status, 0);

  // The failing drive anew for each run: a hang-up counts from its start.
  std::unique_ptr<DrivesimProcess> bad;
  auto start_bad = [&] {
    // The old process object goes before its link name is cleared and taken again. With the
    // assignment alone, the new one would be built while the old still existed, and the old one's
    // destructor would run after it.
    bad.reset();
    std::filesystem::remove(dir.file("bad"));
    bad = drivesim("bad", c.drivesim);
  };
  start_bad();
  // Three forms of a line: speed and axes, speed or nothing, and speed with a trailing comment.
  // Where `c.speed` is empty the line takes --baud 38 from the command line, which is how the 9600
  // drive comes to be addressed at the wrong speed.
  dir.put("lines", a->link() + " 38400 1,2\n" + bad->link() + " " + c.speed + "\n" + b->link() + " 38  # one axis\n");
  Outcome r = run({"--backup", dir.file("out/M-{line}-{axis}.CFG"), "--lines", dir.file("lines"), "--baud", "38"});
  ASSERT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_EQ(made(), (std::vector<std::string>{"M-a-1.CFG", "M-a-2.CFG", "M-b-1.CFG"}));
  EXPECT_EQ(dir.get("out/M-a-1.CFG"), dir.get("REF-a-1.CFG"));
  EXPECT_EQ(dir.get("out/M-a-2.CFG"), dir.get("REF-a-2.CFG"));
  EXPECT_EQ(dir.get("out/M-b-1.CFG"), dir.get("REF-b-1.CFG"));
  // The table's last line names the line that failed, and only that one.
  const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  // The search for the newline starts at size - 2 to step over the one that ends the output: in
  // "x\nyz\n", 5 characters long, it starts at 3, finds the newline at 1, and `last` is "yz\n".
  EXPECT_NE(last.find(bad->link()), std::string::npos) << r.out;
  EXPECT_EQ(last.find(a->link()), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("4700U: " + bad->link() + ": "), std::string::npos) << r.err;

  // The --json run starts like the first, with an empty directory and a failing drive whose time
  // begins anew.
  std::filesystem::remove_all(dir.file("out"));
  std::filesystem::create_directory(dir.file("out"));
  start_bad();
  r = run({"--backup", dir.file("out/M-{line}-{axis}.CFG"), "--lines", dir.file("lines"), "--baud", "38", "--json"});
  ASSERT_EQ(r.status, c.status) << r.out << r.err;
  const json summary = json::parse(r.out);
  EXPECT_EQ(summary["exit_status"], c.status);
  ASSERT_EQ(summary["lines"].size(), 4u) << summary.dump(1);  // a 1, a 2, bad, b 1
  for (const json& e : summary["lines"]) {
    if (e["line"] == bad->link()) {
      EXPECT_EQ(e["exit_status"], c.status) << e;
      EXPECT_NE(e["result"].get<std::string>().find(c.says), std::string::npos) << e;
    } else {
      EXPECT_EQ(e["exit_status"], 0) << e;
      // Line a says 38400 and line b says 38 in the file; both must come out as the full rate.
      EXPECT_EQ(e["job"]["baud"], 38400) << e;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneOfThreeFailing,
    ::testing::Values(Failure{"hang-up", {"--hangup-after", "0.8"}, "96", 7, "hung up"},
                      Failure{"wrong speed", {"--baud", "9600"}, "", 5, "axis 1: no answer"},
                      Failure{"silent", {"--drop", "100%"}, "", 5, "axis 1: no answer"}));

TEST_F(Lines, ASignalStopsEveryLineAndTheSummaryStillComes) {
  auto a = drivesim("a", {"--drop", "100%"});
  auto b = drivesim("b", {"--drop", "100%"});
  // Neither drive answers, so no backup can complete. Two entries in `out` mean that both lines
  // have begun, and that is when the signal is sent.
  const Outcome r = run({"--backup", dir.file("out/{line}.CFG"), "--device", a->link(), "--device", b->link(),
                         "--json"},
                        [&] { return made().size() == 2; });  // both files under way
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  const json summary = json::parse(r.out);
  ASSERT_EQ(summary["lines"].size(), 2u) << summary.dump(1);
  for (const json& e : summary["lines"]) {
    EXPECT_EQ(e["exit_status"], 128 + SIGTERM) << e;
    EXPECT_EQ(e["result"], "stopped by SIGTERM") << e;
  }
  // The two files that were the cue for the signal must be gone again once the program has ended.
  EXPECT_TRUE(made().empty()) << "no file half made";
}

}  // namespace
