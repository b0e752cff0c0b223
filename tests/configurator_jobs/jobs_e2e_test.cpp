// 4700U's jobs as scripts run them: the real program against build/drivesim
// on a pseudo-terminal, with its exit status, standard output and standard
// error; on one line, and on several at once (three drivesim, one of them
// failing: the others' results exact).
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/drivesim_process.h"
#include "tests/support/scratch_dir.h"

namespace {

using test_support::DrivesimProcess;
using test_support::ScratchDir;
using test_support::spawn_program;
using nlohmann::json;

// The status stays -1 unless the program ended by exiting: WIFEXITED is false for one that a
// signal killed. So a test that expects 128 + SIGTERM also proves that the program caught the
// signal and chose its exit status itself.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// GoogleTest makes a new fixture for each test, so no test sees another's files. The
// DrivesimProcess objects are locals of the test bodies and end before `dir` does. drivesim()
// gives one fixed link name, "line", so a test that wants a second drive ends the first one
// before.
class Jobs : public ::testing::Test {
 protected:
  // drivesim on a link in the directory, stopped with the object.
  DrivesimProcess drivesim(std::vector<std::string> extra) { return {DRIVESIM_PATH, dir.file("line"), std::move(extra)}; }
  // 4700U with `args`, and --device for the line of `sim` when there is one,
  // in the directory.
  // With `terminate_when`, `sig` goes to 4700U as soon as that holds.
  Outcome run(std::vector<std::string> args, const DrivesimProcess* sim,
              const std::function<bool()>& terminate_when = nullptr, int sig = SIGTERM) {
    // The order of the words matters: the test's own arguments come first and --device last. An
    // option at the end of `args` that lacks its value is then followed by "--device", which the
    // trace test relies on.
    std::vector<std::string> all{PROGRAM_4700U};
    all.insert(all.end(), args.begin(), args.end());
    if (sim) all.insert(all.end(), {"--device", sim->link()});
    // Both outputs go to files in the directory, so a `terminate_when` can read ".out" while the
    // program is still running.
    const pid_t pid = spawn_program(all, dir.file(".out"), dir.file(".err"), dir.path());
    EXPECT_GT(pid, 0);
    if (terminate_when) {
      // The wait is bounded, so a program that never reaches the awaited state fails the test
      // instead of hanging it. The steady clock keeps the 30 seconds right if the system's time is
      // set meanwhile.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!terminate_when() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The condition is asked once more here, so it has to be one that goes on holding. EXPECT
      // does not return: the signal is sent after a timeout too, and waitpid below is not left
      // with a program that has no reason to end.
      EXPECT_TRUE(terminate_when()) << "the moment for the signal never came";
      kill(pid, sig);
    }
    Outcome r;
    int st = 0;
    if (waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    // Read after waitpid, when the program can write no more.
    r.out = dir.get(".out");
    r.err = dir.get(".err");
    // Both files go away so that dir.entries() shows what the job left and nothing of run()'s own;
    // the Ctrl-C test compares that whole listing.
    std::filesystem::remove(dir.file(".out"));
    std::filesystem::remove(dir.file(".err"));
    return r;
  }
  // Gives the text from the first `start` up to the line feed, without it. In a file with CR LF
  // line ends the '\r' therefore stays, and the expected strings end in it. Without `start` the
  // result is empty; without a line feed after it, substr stops at the end of the text.
  std::string line_of(const std::string& file, const std::string& start) {
    const std::string text = dir.get(file);
    const size_t at = text.find(start);
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
  }

  ScratchDir dir;
};

TEST_F(Jobs, BackUpRestoreStoreAndDiffEveryAxisOfALine) {
  DrivesimProcess sim = drivesim({"--axes", "1,3,5", "--eeprom", dir.file("eeprom.txt")});
  Outcome r = run({"--scan"}, &sim);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "axis 1: firmware version 0x0472\naxis 3: firmware version 0x0472\naxis 5: firmware version 0x0472\n");

  // {axis} becomes the axis number, so one pattern gives AXIS1.CFG, AXIS3.CFG and AXIS5.CFG. The
  // speed is the short form of 38400 bit/s; the scan before ran at the default speed on the same
  // drivesim.
  r = run({"--backup", dir.file("AXIS{axis}.CFG"), "--axis", "all", "--baud", "38", "--title", "line 4"}, &sim);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int a : {1, 3, 5}) {
    const std::string name = "AXIS" + std::to_string(a) + ".CFG";
    EXPECT_EQ(dir.get(name).substr(0, 15), ".TITRE line 4\r\n") << name;
    // Parameter 71 holds the axis address, so this line differs from file to file and shows that
    // no axis was saved under another's name.
    EXPECT_EQ(line_of(name, ".P71"), ".P71    " + std::to_string(a) + "  ; Axis address                           \r")
        << name;
  }

  // A changed value goes to axis 3 and into its EEPROM.
  std::string set = dir.get("AXIS3.CFG");
  // Old and new text are both 9 characters long, so the columns of the file stay as they were.
  // Should the old text be missing, find gives npos and replace throws, which fails the test.
  set.replace(set.find(".P 5  300"), 9, ".P 5  123");
  dir.put("NEW3.CFG", set);
  // Status 1 means that the sets differ, not that the job failed; the differences themselves are
  // on standard output.
  r = run({"--diff", dir.file("NEW3.CFG"), "--axis", "3"}, &sim);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "  5  I2t motor                     file    123  drive    300\n1 parameter differs on axis 3\n");
  r = run({"--restore", dir.file("NEW3.CFG"), "--axis", "3", "--store"}, &sim);
  ASSERT_EQ(r.status, 0) << r.err;
  // A line of drivesim's EEPROM file reads axis, parameter, value. Without --store the new value
  // would be in the drive's working set alone.
  EXPECT_NE(dir.get("eeprom.txt").find("3 5 123"), std::string::npos) << dir.get("eeprom.txt");
  r = run({"--diff", dir.file("NEW3.CFG"), "--axis", "3"}, &sim);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "no difference on axis 3\n");
  // The other axes kept theirs.
  r = run({"--diff", dir.file("AXIS1.CFG"), "--axis", "1"}, &sim);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

struct FaultCase {
  const char* seed;
  const char* baud;
};

// Jobs already derives from ::testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
class JobsUnderFaults : public Jobs, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(JobsUnderFaults, GiveExactFilesAndValues) {
  {
    // The block ends the clean drive before the faulty one starts on the same link name.
    DrivesimProcess clean = drivesim({"--axes", "1,2"});
    ASSERT_EQ(run({"--backup", dir.file("REF{axis}.CFG"), "--axis", "1,2"}, &clean).status, 0);
  }
  // Clears the link's name for the next drivesim; remove() does nothing when there is no such
  // file.
  std::filesystem::remove(dir.file("line"));
  DrivesimProcess sim = drivesim({"--axes", "1,2", "--corrupt", "1%", "--drop", "5%", "--seed", GetParam().seed});
  Outcome r = run({"--backup", dir.file("GOT{axis}.CFG"), "--axis", "1,2", "--baud", GetParam().baud, "--json"}, &sim);
  ASSERT_EQ(r.status, 0) << r.err;
  // The files are compared whole. Both backups are made without a title, so nothing in them may
  // differ but a wrong value.
  for (const char* a : {"1", "2"})
    EXPECT_EQ(dir.get(std::string("GOT") + a + ".CFG"), dir.get(std::string("REF") + a + ".CFG")) << a;
  const json report = json::parse(r.out);
  // Without this check the test would also pass on a line where no fault came up, and prove
  // nothing.
  EXPECT_GT(report["line"]["noise_bytes"].get<int>(), 0) << "the line was noisy";

  std::string set = dir.get("REF2.CFG");
  set.replace(set.find(".P20  200"), 9, ".P20  222");
  dir.put("NEW2.CFG", set);
  r = run({"--restore", dir.file("NEW2.CFG"), "--axis", "2", "--baud", GetParam().baud}, &sim);
  EXPECT_EQ(r.status, 0) << r.err;
  // The diff runs over the same noisy line, so status 0 needs both a right restore and a right
  // reading of it.
  r = run({"--diff", dir.file("NEW2.CFG"), "--axis", "2", "--baud", GetParam().baud}, &sim);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Seeds, JobsUnderFaults,
                         ::testing::Values(FaultCase{"1", "96"}, FaultCase{"2", "19"}, FaultCase{"3", "38"}));

// Each kind of failure has its own status for scripts: 2 for bad usage, 3 for a file, 4 for the
// port and 5 for a drive that does not answer.
TEST_F(Jobs, EndsWithTheStatusOfWhatWentWrong) {
  // No drive is given, so run() adds nothing and --backup is truly the last word.
  Outcome r = run({"--backup"}, nullptr);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "4700U: option --backup needs a value\nTry '4700U --help'.\n");
  EXPECT_EQ(r.out, "");

  r = run({"--scan", "--device", dir.file("no-such-port")}, nullptr);
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find(dir.file("no-such-port")), std::string::npos) << r.err;

  // With everything dropped the port still opens, so the job ends with 5 for the silence and not
  // with 4.
  DrivesimProcess sim = drivesim({"--drop", "100%"});
  r = run({"--backup", dir.file("B.CFG"), "--json"}, &sim);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(json::parse(r.out)["error"], "axis 1: no answer");
  EXPECT_FALSE(dir.has("B.CFG"));

  // A parameter number without a value. The drive on this line is silent, so status 3 in place of
  // 5 also shows that the file was judged before the drive's silence could end the job.
  dir.put("BAD.CFG", ".P5\r\n");
  r = run({"--restore", dir.file("BAD.CFG")}, &sim);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("line 1: no value for parameter 5"), std::string::npos) << r.err;
}

TEST_F(Jobs, ASignalOrALostLineEndsTheJobWithoutAFile) {
  {
    // A silent drive keeps the job waiting, which leaves time for the signal to meet it in the
    // middle of its work.
    DrivesimProcess silent = drivesim({"--drop", "100%"});
    // Its file under way, the job is waiting for the drive, its signals watched.
    const Outcome r = run({"--backup", dir.file("B.CFG")}, &silent, [&] {
      // The backup's working file starts with ".kep4700-" and lies beside its target; rfind from
      // position 0 tests for a prefix. Its presence shows that the job has got past its arguments
      // and the opening steps.
      for (const std::string& name : dir.entries())
        if (name.rfind(".kep4700-", 0) == 0) return true;
      return false;
    });
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_NE(r.err.find("stopped by SIGTERM"), std::string::npos) << r.err;
  }
  std::filesystem::remove(dir.file("line"));
  // The hang-up has to fall inside the job. At 9600 bit/s the 96 answers of 10 bytes, 10 bits each
  // on the line, take about one second, so 0.4 is before the end.
  DrivesimProcess going = drivesim({"--hangup-after", "0.4"});
  const Outcome r = run({"--backup", dir.file("B.CFG")}, &going);
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_NE(r.err.find("hung up"), std::string::npos) << r.err;
  for (const std::string& name : dir.entries()) EXPECT_EQ(name.find("B.CFG"), std::string::npos) << name;
}

// A line feed at the very end gives no extra empty line: "a\nb\n" and "a\nb" both give two. A test
// that cares whether the last line was finished has to look at the text itself.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(Jobs, WatchOnAFaultyLineHasGapsAndNoWrongValue) {
  const std::vector<std::string> watch = {"--watch", "5,12,20,73,95", "--count", "20", "--baud", "38"};
  std::vector<std::string> reference;
  {
    DrivesimProcess clean = drivesim({});
    const Outcome r = run(watch, &clean);
    ASSERT_EQ(r.status, 0) << r.err;
    reference = lines_of(r.out);
  }
  // One header line and 20 passes.
  ASSERT_EQ(reference.size(), 21u);
  std::filesystem::remove(dir.file("line"));
  DrivesimProcess sim = drivesim({"--drop", "10%", "--corrupt", "0.5%", "--seed", "3"});
  const Outcome r = run(watch, &sim);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> got = lines_of(r.out);
  ASSERT_EQ(got.size(), 21u) << r.out;
  EXPECT_EQ(got[0], reference[0]);
  // The columns are seconds, time, axis, then the values. The text after ",1," is therefore the
  // values of axis 1, without the times, which differ from run to run. The first clean pass serves
  // as the measure for the passes of the faulty run.
  const std::string values = reference[1].substr(reference[1].find(",1,") + 3);
  size_t gaps = 0;
  for (size_t i = 1; i < got.size(); ++i) {
    std::istringstream want(values), have(got[i].substr(got[i].find(",1,") + 3));
    // The comma operator makes the second getline the loop's condition: both rows move on together
    // and the loop ends with the fields of the received row.
    for (std::string w, h; std::getline(want, w, ','), std::getline(have, h, ',');) {
      // An empty field means that the value was not obtained in that pass, which is allowed here.
      // A field with a number in it has to be the right one.
      if (h.empty())
        ++gaps;
      else
        EXPECT_EQ(h, w) << "line " << i << ": " << got[i];
    }
  }
  EXPECT_GT(gaps, 0u) << "the faults were there";
}

// The signal goes out once the alarm's line is in ".out". Standard output is a file here, so the
// program has to pass on its event lines as they come, and not when it ends.
TEST_F(Jobs, WatchStoppedByCtrlCKeepsItsRecordAndTellsTheAlarm) {
  DrivesimProcess sim = drivesim({"--alarm", "6@0.5"});
  const Outcome r = run({"--watch", "68,69", "--events", "-o", dir.file("NIGHT.CSV")}, &sim,
                        [&] { return dir.get(".out").find("alarm Overspeed ON") != std::string::npos; }, SIGINT);
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  const std::vector<std::string> out = lines_of(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_NE(out[0].find(" axis 1 status V6OK ON"), std::string::npos) << out[0];
  EXPECT_NE(out[1].find(" axis 1 alarm Overspeed ON"), std::string::npos) << out[1];
  const std::string record = dir.get("NIGHT.CSV");
  const std::vector<std::string> lines = lines_of(record);
  // The header and at least two passes, so that "passes" in the plural is right below.
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(record.back(), '\n') << "a whole last line";
  // The watched parameters are 68 and 69; --events adds 64 and 65, from which status and alarms
  // are told.
  EXPECT_EQ(lines[0], "seconds,time,axis,68 Instant speed rpm,69 Resolver position,64 Statusregister,65 Alarm register");
  // The count comes from the record itself: 41 lines would be "40 passes". Standard error and the
  // closing line on standard output must both agree with it.
  const std::string passes = std::to_string(lines.size() - 1) + " passes";
  EXPECT_EQ(r.err, "4700U: stopped by SIGINT after " + passes + "\n");
  EXPECT_EQ(out[2], passes + " without a gap, " + dir.file("NIGHT.CSV") + " written");
  // The whole listing is compared, so a working file left behind would fail here. Capitals sort
  // before small letters.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"NIGHT.CSV", "line"}));
}

// The trace's lines of one mark ('>', '<' or '*'), each without its time and mark.
std::vector<std::string> trace_lines(const std::string& trace, char mark) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  // A trace line has 13 characters of time, a blank, the mark, a blank, and its text from position
  // 16. The heading line has an 'o' at position 13 and is passed over; so is a line with no text
  // after the mark.
  for (std::string line; std::getline(in, line);)
    if (line.size() > 16 && line[13] == ' ' && line[14] == mark && line[15] == ' ') out.push_back(line.substr(16));
  return out;
}

TEST_F(Jobs, TraceHoldsTheJobsLineFromOpenToClose) {
  DrivesimProcess sim = drivesim({"--axes", "2"});
  const Outcome r = run({"--scan", "--trace", dir.file("scan.trace")}, &sim);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "axis 2: firmware version 0x0472\n");
  const std::string trace = dir.get("scan.trace");
  EXPECT_EQ(trace.rfind("# line trace of 4700U, started ", 0), 0u) << trace.substr(0, 200);
  const std::vector<std::string> events = trace_lines(trace, '*');
  // Opening, closing and the end of the trace make three; the check also keeps size() - 2 below in
  // range.
  ASSERT_GE(events.size(), 3u) << trace.substr(0, 400);
  EXPECT_EQ(events.front().rfind("opened " + sim.link() + ", 9600 bit/s", 0), 0u) << events.front();
  // "closed" comes before the trace's own last line: the trace has to outlive the line to record
  // its closing.
  EXPECT_EQ(events[events.size() - 2], "closed");
  EXPECT_EQ(events.back(), "trace ended, no trace lines lost");
  // Every axis 1..15 was asked; only axis 2 answered.
  EXPECT_GE(trace_lines(trace, '>').size(), 15u);
  EXPECT_FALSE(trace_lines(trace, '<').empty());
}

TEST_F(Jobs, ATraceThatCannotBeWrittenEndsTheJobBeforeTheLineOpens) {
  DrivesimProcess sim = drivesim({"--eeprom", dir.file("eeprom.txt")});
  dir.put("IN.CFG", ".P 5  123\r\n");
  // "--trace" last, and before the --device that run() adds: no file named after that.
  Outcome r = run({"--restore", dir.file("IN.CFG"), "--store", "--device", sim.link(), "--trace"}, nullptr);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "4700U: --trace needs a file\nTry '4700U --help'.\n");
  // Now run() adds --device right after --trace, and that word must not be taken for the file's
  // name.
  r = run({"--restore", dir.file("IN.CFG"), "--store", "--trace"}, &sim);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "4700U: --trace needs a file\nTry '4700U --help'.\n");
  EXPECT_FALSE(dir.has("--device"));
  r = run({"--restore", dir.file("IN.CFG"), "--store", "--trace", dir.file("no/such/folder/t.trace")}, &sim);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("no/such/folder/t.trace"), std::string::npos) << r.err;
  // Nothing was sent: the drive's EEPROM still holds its own value.
  r = run({"--diff", dir.file("IN.CFG")}, &sim);
  // The file says 123 for parameter 5. Had the restore gone through, the sets would be equal and
  // the status 0.
  EXPECT_EQ(r.status, 1) << r.err;
}

// Several lines at once: drivesim processes on links of their own, the
// backups made in a folder of their own.
class Lines : public Jobs {
 protected:
  // The base class has made `dir` by now. A folder apart keeps links, line lists and reference
  // files out of made().
  Lines() { std::filesystem::create_directory(dir.file("out")); }

  // Held by pointer so that a test can end one drive and start another in its place.
  std::unique_ptr<DrivesimProcess> drivesim_on(const std::string& name, std::vector<std::string> extra) {
    return std::make_unique<DrivesimProcess>(DRIVESIM_PATH, dir.file(name), std::move(extra));
  }
  // Lists each entry of the folder, working files included, which the signal test needs. The order
  // of a directory_iterator is unspecified, hence the sort.
  std::vector<std::string> made() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("out")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

struct Failure {
  const char* what;
  std::vector<std::string> drivesim;  // the failing drive's options
  const char* speed;                  // its line's in the file, "" for the command line's
  int status;
  const char* says;                   // in its row
};

// GoogleTest finds this by the argument's type and prints the case's name; without it the failure
// text would show the struct's bytes.
void PrintTo(const Failure& c, std::ostream* os) { *os << c.what; }

class OneOfThreeFailing : public Lines, public ::testing::WithParamInterface<Failure> {};

TEST_P(OneOfThreeFailing, LeavesTheOthersExact) {
  const Failure& c = GetParam();
  auto a = drivesim_on("a", {"--axes", "1,2"});
  auto b = drivesim_on("b", {"--axes", "1"});
  // What each good line gives alone.
  ASSERT_EQ(run({"--backup", dir.file("REF-a-{axis}.CFG"), "--axis", "1,2", "--device", a->link(), "--baud", "38"},
                nullptr)
                .status,
            0);
  ASSERT_EQ(run({"--backup", dir.file("REF-b-1.CFG"), "--device", b->link(), "--baud", "38"}, nullptr).status, 0);

  // The failing drive anew for each run: a hang-up counts from its start.
  std::unique_ptr<DrivesimProcess> bad;
  auto start_bad = [&] {
    // The old process ends before the new one is made. Assigning alone would start the new one
    // first, while the old one still held the link.
    bad.reset();
    std::filesystem::remove(dir.file("bad"));
    bad = drivesim_on("bad", c.drivesim);
  };
  start_bad();
  // One line per port: the link, its speed, its axes, and a comment after '#'. The failing drive
  // stands between the good ones. Its speed may be empty, which leaves it the --baud of the
  // command line.
  dir.put("lines", a->link() + " 38400 1,2\n" + bad->link() + " " + c.speed + "\n" + b->link() + " 38  # one axis\n");
  Outcome r = run({"--backup", dir.file("out/M-{line}-{axis}.CFG"), "--lines", dir.file("lines"), "--baud", "38"}, nullptr);
  // One failing line gives the whole program its status, though the two others succeeded.
  ASSERT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_EQ(made(), (std::vector<std::string>{"M-a-1.CFG", "M-a-2.CFG", "M-b-1.CFG"}));
  EXPECT_EQ(dir.get("out/M-a-1.CFG"), dir.get("REF-a-1.CFG"));
  EXPECT_EQ(dir.get("out/M-a-2.CFG"), dir.get("REF-a-2.CFG"));
  EXPECT_EQ(dir.get("out/M-b-1.CFG"), dir.get("REF-b-1.CFG"));
  // The table's last line names the line that failed, and only that one.
  const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  EXPECT_NE(last.find(bad->link()), std::string::npos) << r.out;
  EXPECT_EQ(last.find(a->link()), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("4700U: " + bad->link() + ": "), std::string::npos) << r.err;

  std::filesystem::remove_all(dir.file("out"));
  std::filesystem::create_directory(dir.file("out"));
  start_bad();
  r = run({"--backup", dir.file("out/M-{line}-{axis}.CFG"), "--lines", dir.file("lines"), "--baud", "38", "--json"},
          nullptr);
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
      // The file says 38400 for one line and 38 for the other; both mean the same speed.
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
  auto a = drivesim_on("a", {"--drop", "100%"});
  auto b = drivesim_on("b", {"--drop", "100%"});
  // The folder gets one entry for each line as its backup starts, so the signal waits for both.
  const Outcome r = run({"--backup", dir.file("out/{line}.CFG"), "--device", a->link(), "--device", b->link(),
                         "--json"},
                        nullptr, [&] { return made().size() == 2; });  // both files under way
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  const json summary = json::parse(r.out);
  ASSERT_EQ(summary["lines"].size(), 2u) << summary.dump(1);
  for (const json& e : summary["lines"]) {
    EXPECT_EQ(e["exit_status"], 128 + SIGTERM) << e;
    EXPECT_EQ(e["result"], "stopped by SIGTERM") << e;
  }
  // The folder is listed whole, so this covers the working files as well as the finished ones.
  EXPECT_TRUE(made().empty()) << "no file half made";
}

}  // namespace
