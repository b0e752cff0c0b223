// TARN's jobs as scripts run them: build/TARN with GNU-style options, no
// terminal, against build/drivesim on a pseudo-terminal, with firmware files
// made by the tools firmware builds use. What reaches drivesim's flash is
// read from the image it saves as it stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/drivesim_process.h"
#include "tests/support/firmware_files.h"
#include "tests/support/trace_text.h"

namespace {

using namespace std::chrono_literals;
using test_support::DrivesimProcess;
using test_support::have_tool;
using test_support::random_bytes;
using test_support::read_file;
using test_support::write_file;

// 1 MiB. expect_flash_holds demands exactly this size of a saved image and copies its parts
// without a bounds check, so each part's address plus its length must not go past 0x100000.
constexpr size_t kFlashSize = 1u << 20;

// What a job leaves behind: the status in the form shell_status gives it, and both outputs as
// text. The -1 stands only until finish() fills it in.
struct Finished {
  int code = -1;
  std::string out, err;
};

// A file that cannot be opened gives an empty string, not an error, so wait_for_err can poll
// before anything has been written. Read while a job still runs, it gives what the file holds at
// that moment.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// build/TARN started with `args`, standard output and error to files.
class TarnProcess {
 public:
  // The arguments come by value because the program's path is put in front of them. The output
  // files take their names from `name`, so jobs that run at the same time in one directory need
  // different names.
  TarnProcess(const std::filesystem::path& dir, const std::string& name, std::vector<std::string> args)
      : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
    args.insert(args.begin(), TARN_EXE);
    pid_ = test_support::spawn_program(args, out_, err_, dir);
    // A constructor cannot use ASSERT, which returns from the function. GoogleTest turns the
    // exception into a failure of the test instead.
    if (pid_ < 0) throw std::runtime_error("cannot start " TARN_EXE);
  }
  // Ends a job that finish() never collected, as when a failed ASSERT leaves the test early. After
  // finish() the pid is -1 and nothing happens here; the check matters because kill() with -1
  // signals every process the user may signal.
  ~TarnProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait comes back, and it leaves no zombie
      // behind.
      waitpid(pid_, nullptr, 0);
    }
  }

  // Only for use before finish(), which sets pid_ to -1, a value that kill() does not take as one
  // process.
  void signal(int sig) { ::kill(pid_, sig); }

  // Waits until standard error holds `text`; false when the job ended or
  // `limit` passed first.
  bool wait_for_err(const std::string& text, std::chrono::seconds limit) {
    // The steady clock does not jump when the system time is set, so the limit holds.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (slurp(err_).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until || ended()) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Waits for the end; a job that runs past `limit` is killed and fails the test.
  Finished finish(std::chrono::seconds limit) {
    Finished f;
    const auto until = std::chrono::steady_clock::now() + limit;
    int st = 0;
    // With WNOHANG, 0 means the job is still running. Any other result ends the loop; when the job
    // has ended, this same call has reaped it and put its status in st.
    while (waitpid(pid_, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        // ADD_FAILURE marks the test failed but goes on. A fatal assertion would not compile in a
        // function that returns a value, and the caller still gets the output written so far.
        ADD_FAILURE() << "TARN still running after " << limit.count() << " s";
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    // Once reaped, the number may be given to another process, so the destructor must not find it
    // here.
    pid_ = -1;
    f.code = test_support::shell_status(st);
    f.out = slurp(out_);
    f.err = slurp(err_);
    return f;
  }

 private:
  // Whether the process has ended, leaving it for finish() to reap.
  bool ended() const {
    // Zeroed first because waitid returns 0 both for a running and for an ended child; si_pid
    // tells them apart, staying 0 while the job runs. WNOWAIT keeps the status for finish(). An
    // error from waitid also counts as ended, which stops the polling.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
  }

  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
};

// Each test gets a new directory for its links, flash images and outputs, so tests do not meet
// each other's files.
struct TarnJobs : testing::Test {
  void SetUp() override {
    // An array, not a pointer to a literal: mkdtemp writes the chosen name over the X characters.
    char tmpl[] = "/tmp/tarn-jobs-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The drives go before the directory, since their links and flash images lie in it.
    drives.clear();
    std::error_code ec;
    // The error_code form does not throw, so a failed removal does not fail the test.
    std::filesystem::remove_all(dir, ec);
  }

  // drivesim running its application on dir/linkN, its flash saved in dir/flashN.img.
  DrivesimProcess& start_drive(int n = 0, std::vector<std::string> faults = {}) {
    std::vector<std::string> args{"--flash", image(n).string()};
    args.insert(args.end(), faults.begin(), faults.end());
    // The vector holds pointers so that the returned reference stays good when a later drive makes
    // it grow. Tests that index `drives` by line number rely on starting the lines in the order 0,
    // 1, 2.
    drives.push_back(std::make_unique<DrivesimProcess>(DRIVESIM_EXE, link(n).string(), args));
    return *drives.back();
  }
  // Runs one job from start to end on line n. The device and speed go after the test's own
  // arguments, so an option left without its value at the end of `args` is followed by --device.
  Finished tarn(std::vector<std::string> args, std::chrono::seconds limit, int n = 0) {
    args.insert(args.end(), {"--device", link(n).string(), "--baud", "19200"});
    return TarnProcess(dir, "tarn" + std::to_string(n), args).finish(limit);
  }
  std::filesystem::path image(int n = 0) const { return dir / ("flash" + std::to_string(n) + ".img"); }
  std::filesystem::path link(int n = 0) const { return dir / ("link" + std::to_string(n)); }
  // A failed ASSERT returns from sh only; the test is marked as failed but carries on with its
  // next step.
  void sh(const std::string& command) {
    // dir is made by mkdtemp: no character in it needs quoting.
    ASSERT_EQ(std::system(("cd " + dir.string() + " && " + command).c_str()), 0) << command;
  }
  // The flash drivesim saved, with `bytes` at `at` and erased elsewhere.
  void expect_flash_holds(int n, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& parts) {
    // Call it after the drive's stop(), which is when the image is saved. The whole flash is
    // compared, so a byte written outside the parts fails as well, and an empty list means that
    // all of it must be 0xFF.
    std::vector<uint8_t> expected(kFlashSize, 0xFF);
    for (const auto& [at, bytes] : parts) std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
    const std::vector<uint8_t> flash = read_file(image(n));
    ASSERT_EQ(flash.size(), kFlashSize);
    EXPECT_TRUE(flash == expected) << "drivesim's flash differs from the image";
  }

  std::filesystem::path dir;
  std::vector<std::unique_ptr<DrivesimProcess>> drives;
};

TEST_F(TarnJobs, SrecCatImageOf70KiBIsProgrammedAndVerified) {
  if (!have_tool("srec_cat")) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
  // From 0xF000 across 0x10000 and 0x20000: type 04 records.
  const std::vector<uint8_t> fw = random_bytes(70 * 1024, 4700);
  write_file(dir / "fw.bin", fw);
  sh("srec_cat fw.bin -binary -offset 0xF000 -o FW.HEX -intel");
  // Makes sure the file really has a type 04 record that sets the upper address word to 0001;
  // without it the test would not cover addresses above 64 KiB.
  ASSERT_NE(slurp(dir / "FW.HEX").find(":020000040001F9"), std::string::npos);

  start_drive();
  Finished f = tarn({"--program", "FW.HEX", "--verify"}, 300s);
  ASSERT_EQ(f.code, 0) << f.err;
  // 70 KiB is 71680 bytes, or 560 blocks of 128. From 0xF000 that is 0x11800 bytes, so the last
  // one is at 0x207FF.
  EXPECT_NE(f.out.find("programmed and verified 560 blocks, 71680 bytes (0x0F000..0x207FF) on axis 1"), std::string::npos) << f.out;
  // Without a terminal, a progress line at each tenth of each phase.
  EXPECT_EQ(std::count(f.err.begin(), f.err.end(), '\n'), 20) << f.err;
  EXPECT_NE(f.err.find("programming: 560/560 blocks, 71680/71680 bytes, 100%"), std::string::npos) << f.err;
  EXPECT_NE(f.err.find("verifying: 560/560 blocks, 71680/71680 bytes, 100%"), std::string::npos) << f.err;
  ASSERT_EQ(drives.back()->stop(), 0);
  expect_flash_holds(0, {{0xF000, fw}});
}

TEST_F(TarnJobs, ObjcopyImageOfAnElfAbove64KiBIsProgrammedAndAChangedByteFound) {
  if (!have_tool("objcopy")) GTEST_SKIP() << "objcopy (Debian package binutils) is not installed";
  // Code across 64 KiB and data above it: objcopy writes segment (02) and
  // start (03) records for an ELF within the first MiB.
  const std::vector<uint8_t> code = random_bytes(6 * 1024, 4701), data = random_bytes(4 * 1024, 4702);
  write_file(dir / "code.bin", code);
  write_file(dir / "data.bin", data);
  sh("objcopy -I binary -O elf32-i386 --change-section-address .data=0xF800"
     " --rename-section .data=.text,alloc,load,contents,code --set-start 0xF810 code.bin code.elf"
     " && objcopy --add-section .rodata=data.bin --set-section-flags .rodata=alloc,load,contents,readonly"
     " --change-section-address .rodata=0x1C000 code.elf fw.elf && objcopy -O ihex fw.elf FW.HEX");
  const std::string hex = slurp(dir / "FW.HEX");
  // A type 02 record with segment 0x1000, which moves the base to 0x1000 * 16 = 0x10000.
  ASSERT_NE(hex.find(":020000021000EC"), std::string::npos) << "segment records";
  ASSERT_NE(hex.find(":040000030000F810F1"), std::string::npos) << "a start address";

  start_drive();
  Finished f = tarn({"--program", "FW.HEX", "--verify", "--json"}, 120s);
  ASSERT_EQ(f.code, 0) << f.err;
  auto j = nlohmann::json::parse(f.out);
  EXPECT_TRUE(j["verified"].get<bool>());
  // 6 KiB of code make 48 blocks and 4 KiB of data 32; the gap between them, 0x11000 to 0x1BFFF,
  // is not counted.
  EXPECT_EQ(j["blocks"]["total"], 80);
  EXPECT_EQ(j["start_address"]["kind"], "segment");
  // The start record holds segment 0000 and offset F810: 0 * 16 + 0xF810.
  EXPECT_EQ(j["start_address"]["value"], 0xF810);
  ASSERT_EQ(drives.back()->stop(), 0);
  expect_flash_holds(0, {{0xF800, code}, {0x1C000, data}});

  // One byte changed above 64 KiB: --verify names its address.
  std::vector<uint8_t> flash = read_file(image());
  // XOR with a value other than zero changes the byte whatever it held. The address is offset
  // 0x105 of the data placed at 0x1C000.
  flash[0x1C105] ^= 0x5A;
  write_file(image(), flash);
  // Drops the stopped drive before a new one starts on the same link and the same, now altered,
  // image.
  drives.clear();
  start_drive();
  Finished v = tarn({"--verify", "FW.HEX"}, 120s);
  EXPECT_EQ(v.code, 1) << v.err;
  char named[80];
  std::snprintf(named, sizeof named, "first at 0x1C105 (file 0x%02X, flash 0x%02X)", data[0x105], flash[0x1C105]);
  EXPECT_NE(v.err.find("verify: 1 byte in 1 of 80 blocks differs from FW.HEX; " + std::string(named)), std::string::npos) << v.err;
  EXPECT_EQ(v.out, "");
}

// One way for a line to fail: the drivesim options that bring it about, the exit status the job
// must have and a text its standard error must hold. Two suites share the type.
struct Fault {
  const char* name;
  std::vector<std::string> drivesim;
  int code;
  std::string said;
};

// GoogleTest finds this by argument type and prints the name; otherwise it would dump the bytes of
// the struct.
void PrintTo(const Fault& c, std::ostream* os) { *os << c.name; }

class TarnJobFaults : public TarnJobs, public testing::WithParamInterface<Fault> {};

TEST_P(TarnJobFaults, EndWithTheirCode) {
  write_file(dir / "fw.bin", random_bytes(32 * 1024, 4703));
  start_drive(0, GetParam().drivesim);
  // 32 KiB from 0x8000 are 256 blocks, the total that the refused case names.
  Finished f = tarn({"--program", "fw.bin", "--address", "0x8000", "--quiet"}, 120s);
  EXPECT_EQ(f.code, GetParam().code) << f.err;
  EXPECT_NE(f.err.find(GetParam().said), std::string::npos) << f.err;
  EXPECT_EQ(f.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Line, TarnJobFaults,
    testing::Values(Fault{"EveryBlockRefused", {"--nak-every", "1"}, 6,
                          "block at 0x08000 refused with NAK 4 times after 0 of 256 blocks were programmed"},
                    Fault{"LineHungUp", {"--hangup-after", "3"}, 7, "line lost: "},
                    Fault{"NoMonitor", {"--boot-window", "0"}, 5, "the monitor did not answer the monitor request"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarnJobs, SignalEndsTheJobWithItsCodeAndGivesTheLineBack) {
  write_file(dir / "fw.bin", random_bytes(32 * 1024, 4704));
  start_drive();
  // Started directly and not through tarn(), which returns only after the job's end, too late for
  // a signal.
  TarnProcess p(dir, "tarn", {"--program", "fw.bin", "--address", "0", "--device", link().string(), "--baud", "19200", "--json"});
  // The first tenth's progress line: blocks are programmed, and most are still to come.
  ASSERT_TRUE(p.wait_for_err("programming: ", 60s)) << slurp(dir / "tarn.err");
  p.signal(SIGTERM);
  Finished f = p.finish(30s);
  EXPECT_EQ(f.code, 128 + SIGTERM) << f.err;
  EXPECT_NE(f.err.find("stopped by SIGTERM after "), std::string::npos) << f.err;
  // The JSON result must be there, and parse, even when a signal cut the job short.
  auto j = nlohmann::json::parse(f.out);
  EXPECT_EQ(j["signal"], SIGTERM);
  // The line is free again: the next job opens it.
  Finished v = tarn({"--monitor-version"}, 30s);
  EXPECT_EQ(v.code, 0) << v.err;
  EXPECT_NE(v.out.find("monitor version 0501"), std::string::npos) << v.out;
}

TEST_F(TarnJobs, SeveralAdaptersAtOnce) {
  // One process per line, as the README's example runs them.
  constexpr int kLines = 3;
  std::vector<std::vector<uint8_t>> fw;
  for (int n = 0; n < kLines; ++n) {
    // Each line has its own image, so data that went to the wrong drive shows in the comparison.
    fw.push_back(random_bytes(4 * 1024, 4710 + n));
    write_file(dir / ("fw" + std::to_string(n) + ".bin"), fw.back());
    start_drive(n);
  }
  // Pointers, because a TarnProcess must not be copied: the destructor of a copy would kill the
  // job.
  std::vector<std::unique_ptr<TarnProcess>> jobs;
  for (int n = 0; n < kLines; ++n)
    jobs.push_back(std::make_unique<TarnProcess>(
        dir, "tarn" + std::to_string(n),
        std::vector<std::string>{"--program", "fw" + std::to_string(n) + ".bin", "--address", "0x4000", "--verify", "--quiet",
                                 "--device", link(n).string(), "--baud", "19200"}));
  // All jobs are running before the first wait. Each limit counts from the moment its job's turn
  // comes, not from its start.
  for (int n = 0; n < kLines; ++n) {
    Finished f = jobs[static_cast<size_t>(n)]->finish(120s);
    EXPECT_EQ(f.code, 0) << "line " << n << ": " << f.err;
  }
  for (int n = 0; n < kLines; ++n) {
    ASSERT_EQ(drives[static_cast<size_t>(n)]->stop(), 0);
    expect_flash_holds(n, {{0x4000, fw[static_cast<size_t>(n)]}});
  }
}

// One process for three lines, one of them failing: the others' flash
// exact, the table naming the one that failed, its status the job's.
class TarnOnLines : public TarnJobs, public testing::WithParamInterface<Fault> {};

TEST_P(TarnOnLines, OneFailsTheOthersAreExact) {
  constexpr int kLines = 3;
  const std::vector<uint8_t> fw = random_bytes(8 * 1024, 4740);
  write_file(dir / "fw.bin", fw);
  std::vector<std::string> args = {"--program", "fw.bin", "--address", "0x4000", "--verify", "--baud", "19200"};
  for (int n = 0; n < kLines; ++n) {
    // Only the middle line gets the fault, so there is a working line on either side of it.
    start_drive(n, n == 1 ? GetParam().drivesim : std::vector<std::string>{});
    args.insert(args.end(), {"--device", link(n).string()});
  }
  Finished f = TarnProcess(dir, "tarn", args).finish(180s);
  EXPECT_EQ(f.code, GetParam().code) << f.err;
  EXPECT_NE(f.err.find("TARN: " + link(1).string() + ": " + GetParam().said), std::string::npos) << f.err;
  std::istringstream out(f.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(out, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u) << f.out;  // the heading, a row a line, the failed line
  for (int n : {0, 2}) {
    // Row 0 is the heading, so line n stands in row n + 1. rfind with position 0 tests for a
    // prefix; 8 KiB are the 64 blocks it names.
    const std::string& row = rows[static_cast<size_t>(n) + 1];
    EXPECT_EQ(row.rfind(link(n).string() + "  program + verify  programmed and verified 64 blocks", 0), 0u) << f.out;
  }
  EXPECT_EQ(rows[2].rfind(link(1).string() + "  program + verify  ", 0), 0u) << f.out;
  EXPECT_EQ(rows[4], "1 of 3 lines failed: " + link(1).string());
  for (int n : {0, 2}) {
    ASSERT_EQ(drives[static_cast<size_t>(n)]->stop(), 0);
    expect_flash_holds(n, {{0x4000, fw}});
  }
}

// The job runs at 19200 bit/s throughout, so a drive set to 9600 never makes sense of its request.
INSTANTIATE_TEST_SUITE_P(
    Line, TarnOnLines,
    testing::Values(Fault{"HungUp", {"--hangup-after", "2"}, 7, "line lost: "},
                    Fault{"EveryBlockRefused", {"--nak-every", "1"}, 6,
                          "block at 0x04000 refused with NAK 4 times after 0 of 64 blocks were programmed"},
                    Fault{"WrongSpeed", {"--baud", "9600"}, 5, "the monitor did not answer the monitor request"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarnJobs, ReadIntoHexGivesBackWhatWasProgrammed) {
  if (!have_tool("srec_cat")) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
  const std::vector<uint8_t> fw = random_bytes(3 * 1024, 4720);
  write_file(dir / "fw.bin", fw);
  start_drive();
  // 3 KiB is 0xC00, so the image runs from 0xFC00 up to, not including, 0x10800. It crosses 64
  // KiB, and the end given to --read is exclusive.
  ASSERT_EQ(tarn({"--program", "fw.bin", "--address", "0xFC00", "--quiet"}, 60s).code, 0);
  Finished r = tarn({"--read", "0xFC00:0x10800", "-o", "back.hex", "--quiet"}, 60s);
  ASSERT_EQ(r.code, 0) << r.err;
  // srec_cat reads the file back to the same bytes.
  sh("srec_cat back.hex -intel -offset -0xFC00 -o back.bin -binary");
  EXPECT_TRUE(read_file(dir / "back.bin") == fw);
}

}  // namespace

namespace {

// The trace's lines of one mark ('>', '<' or '*'), each without its time and mark.
std::vector<std::string> trace_lines(const std::string& trace, char mark) {
  // The mark is in column 14 with a space on each side, and the text starts at column 16. Shorter
  // lines, and lines with nothing after the mark, are passed over; the order of the file is kept.
  std::vector<std::string> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);)
    if (line.size() > 16 && line[14] == mark && line[13] == ' ' && line[15] == ' ') out.push_back(line.substr(16));
  return out;
}

TEST_F(TarnJobs, TraceHoldsTheJobsLineFromOpenToClose) {
  const std::vector<uint8_t> fw = random_bytes(256, 4730);
  write_file(dir / "fw.bin", fw);
  start_drive();
  Finished f = tarn({"--program", "fw.bin", "--address", "0x8000", "--quiet", "--trace", "job.trace"}, 60s);
  ASSERT_EQ(f.code, 0) << f.err;
  const std::string trace = slurp(dir / "job.trace");
  EXPECT_EQ(trace.rfind("# line trace of TARN, started ", 0), 0u) << trace.substr(0, 200);
  const std::vector<std::string> events = trace_lines(trace, '*');
  ASSERT_FALSE(events.empty()) << trace.substr(0, 400);
  EXPECT_EQ(events.front().rfind("opened " + link().string() + ", 19200 bit/s", 0), 0u) << events.front();
  // Opening, closing and the end note make three events; the check also keeps the index size() - 2
  // below within the list.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 2], "closed");
  EXPECT_EQ(events.back(), "trace ended, no trace lines lost");
  // Both blocks went out (2 x 128 data bytes in frames) and the monitor answered.
  const testsupport::TraceText read = testsupport::read_trace_text(trace);
  EXPECT_EQ(std::count_if(read.lines.begin(), read.lines.end(),
                          [](const testsupport::TraceLine& l) { return l.mark == '>' && l.bytes.size() == 265; }),
            2);
  EXPECT_FALSE(trace_lines(trace, '<').empty());
  ASSERT_EQ(drives.back()->stop(), 0);
  expect_flash_holds(0, {{0x8000, fw}});
}

// Arguments that spoil the trace option, with the exit status and the error text they must lead
// to.
struct BadTrace {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* says;
};
void PrintTo(const BadTrace& b, std::ostream* os) { *os << b.name; }

class TarnJobBadTrace : public TarnJobs, public testing::WithParamInterface<BadTrace> {};

// Nothing is opened or sent: the drive never sees a byte, its flash stays erased.
TEST_P(TarnJobBadTrace, EndsBeforeTheLineOpens) {
  write_file(dir / "fw.bin", random_bytes(128, 4731));
  start_drive();
  std::vector<std::string> args{"--program", "fw.bin", "--address", "0x8000"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  // tarn() adds --device right after these arguments, so a bare --trace stands directly before it.
  // The check for a file of that name shows whether it was swallowed.
  Finished f = tarn(args, 30s);
  EXPECT_EQ(f.code, GetParam().code) << f.err;
  EXPECT_NE(f.err.find(GetParam().says), std::string::npos) << f.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "--device")) << "the option after --trace taken for its file";
  ASSERT_EQ(drives.back()->stop(), 0);
  expect_flash_holds(0, {});
}

// The two cases end differently: 2 for a command line that lacks the file name, 3 for a trace file
// whose folder does not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, TarnJobBadTrace,
    testing::Values(BadTrace{"NoFile", {"--trace"}, 2, "TARN: --trace needs a file\nTry 'TARN --help'."},
                    BadTrace{"FolderMissing", {"--trace", "no/such/folder/job.trace"}, 3, "no/such/folder/job.trace"}),
    [](const testing::TestParamInfo<BadTrace>& i) { return std::string(i.param.name); });

}  // namespace
