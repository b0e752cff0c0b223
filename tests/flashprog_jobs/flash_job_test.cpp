// The flash jobs whole, against drivesim's drive in process: what reaches
// the flash, what the job says, and the exit code of every way it ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "flashprog/bloc_reply.h"
#include "flashprog/jobs/exit_codes.h"
#include "flashprog/jobs/firmware_image.h"
#include "flashprog/jobs/flash_job.h"
#include "tests/flashprog/hex_text.h"
#include "tests/flashprog_jobs/job_harness.h"
#include "tests/flashprog_jobs/noisy_line.h"

namespace jobstest {
namespace {

using namespace flashprog::jobs;

// One MiB, so valid addresses run from 0 to 0xFFFFF. It is the upper end of the erased checks and
// the size of the flash images the tests load into the drive.
constexpr size_t kFlash = 1u << 20;

// A firmware file of `bytes` from `at`, as srec_cat writes one.
std::string firmware_hex(uint32_t at, const std::vector<uint8_t>& bytes) { return write_intel_hex(at, bytes); }

// `from` is included and `to` is not, so ranges join without overlap: one check may end at the
// address where the programmed bytes begin. An empty range counts as erased.
bool erased(const std::vector<uint8_t>& flash, size_t from, size_t to) {
  return std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(from), flash.begin() + static_cast<std::ptrdiff_t>(to),
                     [](uint8_t b) { return b == 0xFF; });
}

// The end of the flash is not checked: the caller must keep `at` plus the length of `bytes` within
// it.
bool holds(const std::vector<uint8_t>& flash, uint32_t at, const std::vector<uint8_t>& bytes) {
  return std::equal(bytes.begin(), bytes.end(), flash.begin() + at);
}

// `args` is taken by value, so the shared kLine stays as it is and each test extends its own copy.
std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<std::string> more) {
  args.insert(args.end(), more);
  return args;
}

const std::vector<std::string> kLine = {"--device", "/dev/sim", "--baud", "19200", "--quiet"};

// A drive running its application: every job has to reach the monitor first.
TEST(FlashJob, ProgramAndVerifyAcross64KiBFromTheApplication) {
  JobHarness h;
  TempDir dir;
  const auto fw = random_bytes(5000, 1);  // blocks 0xFF80 to 0x11300, the first and last in part
  const std::string file = dir.put("fw.hex", firmware_hex(0xFFC0, fw));
  // Guards the premise of the test: were the drive already in its monitor, the job could succeed
  // without ever having to get it there.
  ASSERT_FALSE(h.link.drive().in_monitor());

  JobRun r = h.run(with(kLine, {"--program", file, "--verify"}));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  // The file's 5000 bytes end at 0xFFC0 + 5000 = 0x11348, so its last byte is 0x11347. Whole
  // blocks of 128 bytes run from 0xFF80 to 0x11380, which is 0x1400 = 5120 bytes, or 40 blocks.
  // The line thus counts bytes in whole blocks but gives the address range of the file itself.
  EXPECT_NE(r.out.find("programmed and verified 40 blocks, 5120 bytes (0x0FFC0..0x11347) on axis 1"), std::string::npos) << r.out;
  const auto& flash = h.link.drive().flash(1);
  EXPECT_TRUE(holds(flash, 0xFFC0, fw));
  // This range and the next take in the parts of the end blocks the file does not cover, 64 bytes
  // before it and 56 after it. They were sent with their blocks, so they pass only if the job
  // fills such gaps with 0xFF.
  EXPECT_TRUE(erased(flash, 0, 0xFFC0));
  EXPECT_TRUE(erased(flash, 0xFFC0 + fw.size(), kFlash));
  EXPECT_EQ(h.link.drive().flash_writes(1), 40u) << "every block once";
  EXPECT_TRUE(h.link.drive().in_monitor()) << "without --boot the monitor stays";
}

TEST(FlashJob, BlocksGoOnceInAddressOrderWhateverTheFileOrder) {
  JobHarness h;
  TempDir dir;
  using tarntest::data;
  // The second half of block 0x100 comes first, then another block, then its first half.
  const std::string text = data(0x0140, tarntest::counting(16, 0x40)) + data(0x0000, {0xAB}) +
                           data(0x0100, tarntest::counting(16, 0x00)) + tarntest::kEnd;
  // Blocks are 128 bytes, so 0x100 and 0x140 share the block 0x100 to 0x17F. The job has to gather
  // the whole file before it sends, or that block would go out twice.
  JobRun r = h.run(with(kLine, {"--program", dir.put("mixed.hex", text)}));
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // The block frames as they went: 'F' and four digits of the address / 16, after STX and the address.
  const std::string& sent = h.link.sent_by_program();
  std::vector<std::string> numbers;
  // The literal is split because a hex escape takes every hex digit that follows it: written in
  // one piece, the 1 and the F would become part of the escape. A match covers STX, '1' and 'F',
  // so the address digits start three characters on.
  for (size_t at = sent.find("\x02" "1F"); at != std::string::npos; at = sent.find("\x02" "1F", at + 1))
    numbers.push_back(sent.substr(at + 3, 4));
  // 0x000 / 16 gives "0000" and 0x100 / 16 gives "0010". Comparing the whole list checks the order
  // and also that neither block was sent a second time.
  EXPECT_EQ(numbers, (std::vector<std::string>{"0000", "0010"}));
  const auto& flash = h.link.drive().flash(1);
  EXPECT_EQ(flash[0x0000], 0xAB);
  EXPECT_TRUE(holds(flash, 0x100, tarntest::counting(16, 0x00)));
  EXPECT_TRUE(holds(flash, 0x140, tarntest::counting(16, 0x40)));
  // The gap between the two halves lies inside a block that was programmed, so it shows the fill
  // value and not merely untouched flash.
  EXPECT_TRUE(erased(flash, 0x110, 0x140));
}

TEST(FlashJob, RawBinaryAtItsAddressThenBoot) {
  JobHarness h;
  TempDir dir;
  const auto fw = random_bytes(300, 2);
  // Built from iterators, since random bytes may include zeros, at which a C string would end. A
  // raw binary carries no addresses, hence --address on the command line.
  const std::string file = dir.put("fw.bin", std::string(fw.begin(), fw.end()));
  JobRun r = h.run(with(kLine, {"--program", file, "--address", "0x20000", "--boot"}));
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(holds(h.link.drive().flash(1), 0x20000, fw));
  EXPECT_FALSE(h.link.drive().in_monitor()) << "--boot starts the user program";
  EXPECT_NE(r.out.find("user program started"), std::string::npos) << r.out;
}

// The file is read once, before anything is sent: what is programmed and
// verified is the file as it was found good, whatever becomes of it after.
struct FileChange {
  const char* name;
  void (*change)(const TempDir& dir, const std::string& file);
};

void PrintTo(const FileChange& c, std::ostream* os) { *os << c.name; }

class FileChangedAfterItsCheck : public testing::TestWithParam<FileChange> {};

TEST_P(FileChangedAfterItsCheck, TheFileAsCheckedIsProgrammed) {
  JobHarness h;
  TempDir dir;
  const auto checked = random_bytes(300, 3);
  const std::string file = dir.put("fw.hex", firmware_hex(0x1000, checked));
  JobConsole io;
  std::string out, err;
  io.out = [&out](std::string_view s) { out += s; };
  io.err = [&err](std::string_view s) { err += s; };
  std::optional<JobPlatform> given;
  // The line is asked for once the file has been found good.
  const int code = run_job_command(with(kLine, {"--program", file, "--verify"}), io, [&]() -> JobPlatform& {
    GetParam().change(dir, file);
    given.emplace(JobPlatform{h.platform.open_serial, h.host.clock, h.host, h.host});
    return *given;
  });
  EXPECT_EQ(code, kExitOk) << err;
  EXPECT_NE(out.find("programmed and verified 3 blocks"), std::string::npos) << out;
  EXPECT_TRUE(holds(h.link.drive().flash(1), 0x1000, checked));
  EXPECT_TRUE(erased(h.link.drive().flash(1), 0x1000 + checked.size(), 0x1180));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileChangedAfterItsCheck,
    testing::Values(FileChange{"OtherBytes",
                               [](const TempDir& dir, const std::string&) {
                                 dir.put("fw.hex", firmware_hex(0x1000, random_bytes(300, 4)));
                               }},
                    FileChange{"Removed", [](const TempDir&, const std::string& file) { std::filesystem::remove(file); }},
                    FileChange{"CutShort",
                               [](const TempDir& dir, const std::string&) { dir.put("fw.hex", ":10000000"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Exact under noise: a NAK, a lost or late answer and a damaged reply are each tried again.
struct Noise {
  const char* name;
  drivesim::FaultOptions faults;
  // A lower bound that proves the faults really struck. Without it the case would pass just as
  // well on a quiet line.
  int least_retries;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of
// dumping the bytes of the struct.
void PrintTo(const Noise& c, std::ostream* os) { *os << c.name; }

class UnderNoise : public testing::TestWithParam<Noise> {};

TEST_P(UnderNoise, ProgramAndVerifyAreExact) {
  drivesim::DriveOptions o;
  o.faults = GetParam().faults;
  JobHarness h(o);
  TempDir dir;
  // Twenty whole blocks, 0x4000 to 0x49FF, so no fill bytes are involved and every byte outside
  // this range must stay erased.
  const auto fw = random_bytes(20 * 128, 3);
  const std::string file = dir.put("fw.hex", firmware_hex(0x4000, fw));
  JobRun r = h.run(with(kLine, {"--program", file, "--verify", "--json"}));
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(holds(h.link.drive().flash(1), 0x4000, fw));
  EXPECT_TRUE(erased(h.link.drive().flash(1), 0, 0x4000));
  EXPECT_TRUE(erased(h.link.drive().flash(1), 0x4000 + fw.size(), kFlash));
  // Parsing the whole of standard output also checks that --json puts nothing but the object
  // there, even when blocks had to be retried.
  auto j = nlohmann::json::parse(r.out);
  EXPECT_TRUE(j["verified"].get<bool>());
  EXPECT_GE(j["retries"].get<int>(), GetParam().least_retries);
}

// Three faults at once: refusals at a fixed interval, lost answers and flipped bytes at random.
// The fixed seed makes the random ones repeatable, which the lower bound on retries relies on.
drivesim::FaultOptions nak_drop_flip() {
  drivesim::FaultOptions f;
  f.nak_every = 3;
  f.drop_rate = 0.05;
  f.corrupt_rate = 0.001;
  f.seed = 7;
  return f;
}

// Answers later than the job waits: the block goes again, and the late
// answer must not be taken for a later block's, which may be a NAK.
drivesim::FaultOptions late_beyond_the_wait() {
  drivesim::FaultOptions f;
  f.nak_every = 4;
  f.late_rate = 0.2;
  f.late_by_us = 2'500'000;
  f.seed = 3;
  return f;
}

INSTANTIATE_TEST_SUITE_P(Line, UnderNoise,
                         testing::Values(Noise{"NakDroppedAndFlipped", nak_drop_flip(), 6},
                                         Noise{"LateBeyondTheWait", late_beyond_the_wait(), 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlashJob, VerifyNamesTheFirstDifferingAddresses) {
  JobHarness h;
  TempDir dir;
  const auto fw = random_bytes(1024, 4);
  const std::string file = dir.put("fw.hex", firmware_hex(0x10000, fw));
  std::vector<uint8_t> flash(kFlash, 0xFF);
  std::copy(fw.begin(), fw.end(), flash.begin() + 0x10000);
  // XOR with a nonzero value changes the byte whatever the random data held there. The two
  // addresses fall into different blocks, 0x10100 and 0x10300, of the eight that 1024 bytes fill,
  // hence "2 bytes in 2 of 8 blocks".
  flash[0x10105] ^= 0x5A;
  flash[0x10300] ^= 0x01;
  h.link.drive().load_flash(1, flash);

  // Here --verify takes the file itself; after --program it stands bare and checks the file just
  // programmed.
  JobRun r = h.run(with(kLine, {"--verify", file}));
  EXPECT_EQ(r.code, kExitMismatch);
  char first[64];
  // The file's data starts at 0x10000, so flash address 0x10105 is index 0x105 in `fw`. Only the
  // first difference is given with both byte values; the second is named by address alone.
  std::snprintf(first, sizeof first, "first at 0x10105 (file 0x%02X, flash 0x%02X), 0x10300", fw[0x105], flash[0x10105]);
  EXPECT_NE(r.err.find("verify: 2 bytes in 2 of 8 blocks differ from"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(first), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "") << "no line of success";
  EXPECT_EQ(h.link.drive().flash_writes(1), 0u) << "--verify programs nothing";
}

TEST(FlashJob, ReadWritesTheBytesAskedForAsHexOrBinary) {
  JobHarness h;
  const auto bytes = random_bytes(kFlash, 5);
  h.link.drive().load_flash(1, bytes);
  TempDir dir;
  struct Case {
    std::string name;
    uint32_t from, to;
  };
  // The first range starts and ends inside a block and crosses 64 KiB; the second ends exactly at
  // the end of the flash. The end is exclusive: 0x0FFF0 to 0x10110 goes in as the decimal text
  // 65520:65808 and must give 288 bytes.
  for (const Case& c : {Case{"part.bin", 0x0FFF0, 0x10110}, Case{"part.hex", 0xFFF00, 0x100000}}) {
    JobRun r = h.run(with(kLine, {"--read", std::to_string(c.from) + ":" + std::to_string(c.to), "-o", dir.file(c.name)}));
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const std::vector<uint8_t> wanted(bytes.begin() + c.from, bytes.begin() + c.to);
    const std::string got = dir.get(c.name);
    // The extension of the output file alone selects the format, as both runs pass the same
    // options.
    if (has_extension(c.name, ".bin")) {
      EXPECT_EQ(got, std::string(wanted.begin(), wanted.end()));
    } else {
      EXPECT_EQ(got, write_intel_hex(c.from, wanted));
    }
  }
}

TEST(FlashJob, MonitorVersion) {
  JobHarness h;
  JobRun r = h.run(with(kLine, {"--monitor-version", "--json"}));
  ASSERT_EQ(r.code, kExitOk) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["monitor_version"], "0501");
  EXPECT_EQ(j["job"], "monitor-version");
  EXPECT_EQ(j["error"], nullptr);
}

// A version query leaves the drive in its monitor unless --boot lets it go.
TEST(FlashJob, MonitorVersionWithBootStartsTheUserProgramAgain) {
  JobHarness h;
  JobRun r = h.run(with(kLine, {"--monitor-version", "--boot"}));
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.out.find("; user program started"), std::string::npos) << r.out;
  EXPECT_FALSE(h.link.drive().in_monitor());
}

// Each way a job fails, with its code and its words, and how far the line got.
struct Failure {
  const char* name;
  std::function<void(drivesim::DriveOptions&)> drive;
  std::vector<std::string> args;  // after the line options; "FW" is the firmware file
  int code;
  std::string said;     // a part of standard error
  bool line_asked;      // the job got as far as asking for the line
  bool nothing_sent = !line_asked;
  int noise_a_tick = 0;  // bytes of noise on the line at every tick
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class Failures : public testing::TestWithParam<Failure> {};

TEST_P(Failures, EndWithTheirCode) {
  const Failure& f = GetParam();
  drivesim::DriveOptions o;
  if (f.drive) f.drive(o);
  JobHarness h(o);
  std::optional<NoisyLine> noise;
  if (f.noise_a_tick) {
    noise.emplace(h.link.opener(), h.host.clock, f.noise_a_tick);
    h.opener = noise->opener();
    h.host.on_pump = [&] {
      const bool line = h.link.pump();
      return noise->pump() || line;
    };
  }
  TempDir dir;
  const std::string fw = dir.put("fw.hex", firmware_hex(0x8000, random_bytes(64 * 128, 6)));
  dir.put("bad.hex", tarntest::data(0x10, {1}) + ":0200200001020A\r\n" + tarntest::kEnd);
  std::filesystem::create_directory(dir.file("dir.bin"));
  std::vector<std::string> args = kLine;
  for (std::string a : f.args) {
    if (a == "FW") a = fw;
    if (a.rfind("DIR/", 0) == 0) a = dir.file(a.substr(4));
    args.push_back(a);
  }
  JobRun r = h.run(args);
  EXPECT_EQ(r.code, f.code) << r.err;
  EXPECT_NE(r.err.find(f.said), std::string::npos) << r.err;
  EXPECT_EQ(r.line_asked, f.line_asked);
  EXPECT_EQ(r.out, "") << "no line of success";
  // The usual causes of a silent drive, named where it was silent only.
  EXPECT_EQ(r.err.find("TARN: check the speed") != std::string::npos, f.code == kExitNoMonitor) << r.err;
  if (f.nothing_sent) {
    EXPECT_EQ(h.link.sent_by_program(), "") << "nothing sent";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, Failures,
    testing::Values(
        Failure{"BadUsage", nullptr, {"--program", "FW", "--baud"}, kExitUsage, "option --baud needs a value\nTry 'TARN --help'.", false},
        Failure{"MissingFile", nullptr, {"--program", "DIR/none.hex"}, kExitFile, "none.hex: ", false},
        Failure{"BadRecord", nullptr, {"--program", "DIR/bad.hex"}, kExitFile, "bad.hex line 2: checksum 0x0A wrong, 0xDB expected\nTARN: nothing sent.", false},
        Failure{"EveryBlockRefused", [](auto& o) { o.faults.nak_every = 1; }, {"--program", "FW"}, kExitRefused,
                "block at 0x08000 refused with NAK 4 times after 0 of 64 blocks were programmed", true},
        // Axis 2 answers; the reset to axis 1 opens no boot window.
        Failure{"MonitorNotReached", [](auto& o) { o.axes = {2}; }, {"--program", "FW"}, kExitNoMonitor,
                "the monitor did not answer the monitor request on axis 1 (3 resets, 2 s of requests after each)\n"
                "TARN: check the speed (--baud, 19200 here) and the axis (--axis, 1 here)\n", true},
        // The ACKs of the noise are not the monitor's: no version reply proves them.
        Failure{"NoiseWithoutTheMonitor", [](auto& o) { o.axes = {2}; }, {"--program", "FW"}, kExitNoMonitor,
                "the monitor was not reached on axis 1: an ACK came after 3 of 3 resets, but no sound reply to the "
                "version order", true, false, 3},
        Failure{"MonitorNeverAnswers", [](auto& o) { o.faults.drop_rate = 1; }, {"--monitor-version"}, kExitNoMonitor,
                "the monitor did not answer the monitor request", true},
        Failure{"LineLostWhileProgramming", [](auto& o) { o.faults.hangup_after_us = 3'000'000; }, {"--program", "FW"},
                kExitLineLost, "line lost: /dev/sim: the simulated drive hung up after ", true},
        Failure{"LineLostWhileVerifying", [](auto& o) { o.faults.hangup_after_us = 3'000'000; }, {"--verify", "FW"},
                kExitLineLost, "blocks were verified", true},
        Failure{"EveryAnswerDamaged", [](auto& o) { o.faults.corrupt_rate = 1; }, {"--read", "0:256", "-o", "DIR/x.bin"},
                kExitNoMonitor, "monitor request", true},
        // Found out before the line is opened.
        Failure{"OutputCannotBeWritten", nullptr, {"--read", "0:256", "-o", "DIR/no/such/dir/x.bin"}, kExitFile,
                "no/such/dir/x.bin: No such file or directory", true, true},
        Failure{"OutputIsADirectory", nullptr, {"--read", "0:256", "-o", "DIR/dir.bin"}, kExitFile,
                ": not a regular file", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlashJob, PortThatCannotBeOpened) {
  JobHarness h;
  h.opener = [](const std::string& path, const platform::LineSettings&) {
    platform::OpenResult r;
    r.error = path + ": No such file or directory";
    return r;
  };
  JobRun r = h.run(with(kLine, {"--monitor-version", "--json"}));
  EXPECT_EQ(r.code, kExitPort);
  EXPECT_NE(r.err.find("TARN: /dev/sim: No such file or directory"), std::string::npos) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["exit_status"], kExitPort);
  EXPECT_FALSE(j["ok"].get<bool>());
}

// A reply that is whole and wrong cannot come right: its order goes again at
// once, not after the reply's time-out. Every other reply (the version's,
// then each block's) has its checksum flipped.
TEST(FlashJob, DamagedReplyIsAskedAgainAtOnce) {
  JobHarness h;
  TempDir dir;
  constexpr int kBlocks = 18;
  const auto fw = random_bytes(kBlocks * 128, 9);
  std::vector<uint8_t> flash(kFlash, 0xFF);
  std::copy(fw.begin(), fw.end(), flash.begin());
  h.link.drive().load_flash(1, flash);
  const std::string file = dir.put("fw.hex", firmware_hex(0, fw));

  // When the drive sent each damaged reply, and how many bytes the job had sent by then.
  struct Damage {
    int32_t tick;
    size_t sent;
  };
  std::vector<Damage> damaged;
  size_t at = 0, size = 0;  // in the reply being sent; size 0: none
  bool damage = false;
  h.link.set_drive_output_filter([&](uint8_t b) -> uint8_t {
    if (size == 0) {
      if (b != 0x02) return b;  // the ACK of the monitor request
      at = 0;
      size = 9;
    }
    if (at == 2 && b == 'R') size = flashprog::kBlocReplySize;
    if (++at < size) return b;
    size = 0;
    damage = !damage;
    if (!damage) return b;
    damaged.push_back({h.host.clock.now(), h.link.sent_by_program().size()});
    return static_cast<uint8_t>(b ^ 0x01);
  });
  // When each order frame the job sent reached the line: its first byte's
  // place among the bytes sent, and the tick.
  std::vector<std::pair<size_t, int32_t>> orders;
  size_t looked = 0;
  h.host.on_pump = [&] {
    const bool news = h.link.pump();
    const std::string& sent = h.link.sent_by_program();
    for (; looked < sent.size(); ++looked)
      if (sent[looked] == 0x02) orders.emplace_back(looked, h.host.clock.now());
    return news;
  };

  JobRun r = h.run(with(kLine, {"--verify", file, "--json"}));
  ASSERT_EQ(r.code, kExitOk) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["retries"], kBlocks + 1);
  EXPECT_EQ(damaged.size(), static_cast<size_t>(kBlocks + 1));
  for (const Damage& d : damaged) {
    auto again = std::find_if(orders.begin(), orders.end(), [&d](const auto& o) { return o.first >= d.sent; });
    ASSERT_NE(again, orders.end());
    EXPECT_LT(platform::ticks_from(d.tick, again->second), kAckTicks / 2) << "the order went again only after a time-out";
  }
}

// Block replies rewritten on their way, their checksum made anew: each one
// whole and checked, but the job must not believe one alone.
struct ReplyRewrite {
  const char* name;
  bool new_digit_each_time;  // else: the checksum made wrong
  std::string said;
};

void PrintTo(const ReplyRewrite& c, std::ostream* os) { *os << c.name; }

class Rewritten : public testing::TestWithParam<ReplyRewrite> {};

// The filter sits between the drive and the job and rewrites each block reply as its bytes pass.
// Either the replies are valid but all different, or they are alike but fail their checksum. In
// both cases the job must give up after its tries and leave no output file.
TEST_P(Rewritten, ReadsThatDoNotProveThemselvesAreNotWritten) {
  JobHarness h;
  TempDir dir;
  // Uniform contents make the drive's true reply the same each time, so any disagreement comes
  // from the filter.
  h.link.drive().load_flash(1, std::vector<uint8_t>(kFlash, 0x00));
  // `pos` is the index in the current reply, or -1 between replies; `x` is the XOR of the bytes
  // passed on so far, from STX up to the checksum.
  int pos = -1;
  uint8_t x = 0;
  unsigned replies = 0;
  const bool vary = GetParam().new_digit_each_time;
  h.link.set_drive_output_filter([&, vary](uint8_t b) -> uint8_t {
    if (pos < 0) {
      // Only STX opens a reply. It then falls through to the code below, so it is counted as
      // position 0 and included in the XOR.
      if (b != 0x02) return b;  // the ACK of the monitor request
      pos = 0;
      x = 0;
    }
    uint8_t out = b;
    // Replies 0 to 7 get the digits '0' to '7', so no two of the eight agree.
    if (pos == 7 && vary) out = static_cast<uint8_t>("0123456789ABCDEF"[replies % 16]);
    // Position 264 is the checksum, the last of 265 bytes. It is replaced by the XOR of what was
    // really passed on, which makes the altered reply valid, or by that value with its lowest bit
    // turned, which is always wrong.
    if (pos == 264) {
      pos = -1;
      ++replies;
      return vary ? x : static_cast<uint8_t>(x ^ 0x01);
    }
    x ^= out;
    ++pos;
    return out;
  });
  JobRun r = h.run(with(kLine, {"--read", "0:128", "-o", dir.file("a.bin")}));
  EXPECT_EQ(r.code, kExitRefused);
  EXPECT_NE(r.err.find("reading the block at 0x00000: " + GetParam().said + " in 8 tries"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("a.bin not written"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.bin")));
  EXPECT_EQ(replies, 8u);
}

INSTANTIATE_TEST_SUITE_P(Replies, Rewritten,
                         testing::Values(ReplyRewrite{"EachOneOther", true, "replies that did not agree"},
                                         ReplyRewrite{"WrongChecksum", false, "no whole reply"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlashJob, SignalEndsTheJobWithItsCode) {
  JobHarness h;
  TempDir dir;
  const std::string file = dir.put("fw.hex", firmware_hex(0, random_bytes(64 * 128, 8)));
  testsupport::StopAfter stop(h.host, 100, SIGTERM);
  JobRun r = h.run(with(kLine, {"--program", file, "--json"}), &stop);
  EXPECT_EQ(r.code, kExitSignalBase + SIGTERM);
  EXPECT_NE(r.err.find("stopped by SIGTERM after "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" of 64 blocks were programmed"), std::string::npos) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["signal"], SIGTERM);
  EXPECT_FALSE(j["ok"].get<bool>());
  const int programmed = j["blocks"]["programmed"].get<int>();
  EXPECT_GT(programmed, 0);
  EXPECT_LT(programmed, 64);
  EXPECT_EQ(h.link.drive().flash_writes(1), static_cast<uint64_t>(programmed));
}

TEST(FlashJob, JsonOfAProgrammedFile) {
  JobHarness h;
  TempDir dir;
  using tarntest::record;
  const std::string text = tarntest::upper_word(1) + tarntest::data(0x0000, tarntest::counting(16, 1)) +
                           record(0, 0x05, {0x00, 0x01, 0x00, 0x00}) + "\r\n" + tarntest::kEnd;
  JobRun r = h.run(with(kLine, {"--program", dir.put("fw.hex", text), "--verify", "--json", "--axis", "1"}));
  ASSERT_EQ(r.code, kExitOk) << r.err;
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one object on one line: " << r.out;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["job"], "program");
  EXPECT_EQ(j["summary"].get<std::string>().rfind("programmed and verified 1 block, 128 bytes (0x10000..0x1000F) ", 0), 0u)
      << j["summary"];
  EXPECT_TRUE(j["ok"].get<bool>());
  EXPECT_EQ(j["exit_status"], 0);
  EXPECT_EQ(j["axis"], 1);
  EXPECT_EQ(j["baud"], 19200);
  EXPECT_EQ(j["blocks"]["total"], 1);
  EXPECT_EQ(j["blocks"]["programmed"], 1);
  EXPECT_EQ(j["blocks"]["verified"], 1);
  EXPECT_EQ(j["bytes"], 128);
  EXPECT_EQ(j["lowest"], 0x10000);
  EXPECT_EQ(j["highest"], 0x1000F);
  EXPECT_EQ(j["start_address"]["kind"], "linear");
  EXPECT_EQ(j["start_address"]["value"], 0x10000);
  EXPECT_TRUE(j["verified"].get<bool>());
  EXPECT_EQ(j["differences"]["bytes"], 0);
  EXPECT_TRUE(j["signal"].is_null());
  EXPECT_GT(j["phase_seconds"]["program"].get<double>(), 0);
  EXPECT_GT(j["phase_seconds"]["verify"].get<double>(), 0);
  EXPECT_GE(j["seconds"].get<double>(),
            j["phase_seconds"]["program"].get<double>() + j["phase_seconds"]["verify"].get<double>());
}

// The seconds are not the tick clock's 55 ms steps: here each byte the
// drive sends takes one millisecond, and the tick clock runs as ever.
TEST(FlashJob, JsonGivesItsSecondsToTheMillisecond) {
  JobHarness h;
  TempDir dir;
  const std::string file = dir.put("fw.hex", firmware_hex(0, random_bytes(flashprog::kBlocSize, 9)));
  testsupport::HeldMicrosecondClock held;
  h.fine_clock = &held;
  h.link.set_drive_output_filter([&held](uint8_t b) {
    held.us += 1000;
    return b;
  });
  JobRun r = h.run(with(kLine, {"--program", file, "--verify", "--json"}));
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_DOUBLE_EQ(j["phase_seconds"]["program"].get<double>(), 0.001) << "one ACK";
  EXPECT_DOUBLE_EQ(j["phase_seconds"]["verify"].get<double>(), flashprog::kBlocReplySize / 1000.0) << "one block's reply";
  EXPECT_DOUBLE_EQ(j["seconds"].get<double>(), static_cast<double>(h.link.sent_by_drive().size()) / 1000.0);
}

// Both options must be answered before the job asks for its line, so they work with no device
// named and none attached.
TEST(FlashJob, HelpAndVersionOpenNothing) {
  JobHarness h;
  JobRun help = h.run({"--help"});
  EXPECT_EQ(help.code, kExitOk);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
  EXPECT_FALSE(help.line_asked);
  JobRun version = h.run({"--version"});
  EXPECT_EQ(version.code, kExitOk);
  EXPECT_EQ(version.out, std::string("TARN ") + KEP_VERSION + "\n");
  EXPECT_FALSE(version.line_asked);
}

}  // namespace
}  // namespace jobstest
