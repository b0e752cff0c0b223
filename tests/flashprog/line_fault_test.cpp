// "T" and "C" against drivesim's drive when the line misbehaves: refused,
// lost, late and damaged replies. Whatever the line does, TARN never says a
// run succeeded unless the drive's flash holds the file, and it says why it
// stopped.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <random>

#include "tests/flashprog/hex_text.h"
#include "tests/flashprog/sim_tarn.h"
#include "tests/flashprog/tarn_harness.h"

namespace tarntest {
namespace {

constexpr const char* kProgrammed = "programmation succesfully ended.";
constexpr const char* kCompared = "comparison succesfully ended.";
constexpr const char* kNak = "     > NAK received from TARN. Transfer abborted !";
constexpr const char* kNoAck = "     > Acknoledge not received from TARN. Transfer abborted !";
constexpr const char* kNoResponse = "       no response from TARN !!!";

// A firmware image of `blocs` blocks from `at` and its HEX file (16-byte records).
struct Image {
  uint32_t at = 0;
  std::vector<uint8_t> bytes;
  std::string hex;
};

Image make_image(uint32_t at, int blocs, unsigned seed) {
  Image img;
  img.at = at;
  std::mt19937 gen(seed);
  img.bytes.resize(static_cast<size_t>(blocs) * 128);
  for (auto& b : img.bytes) b = static_cast<uint8_t>(gen());
  uint16_t upper = 0xFFFF;
  for (size_t i = 0; i < img.bytes.size(); i += 16) {
    const uint32_t a = at + static_cast<uint32_t>(i);
    if ((a >> 16) != upper) {
      upper = static_cast<uint16_t>(a >> 16);
      img.hex += upper_word(upper);
    }
    img.hex += data(static_cast<uint16_t>(a), std::vector<uint8_t>(img.bytes.begin() + static_cast<long>(i),
                                                                   img.bytes.begin() + static_cast<long>(i) + 16));
  }
  img.hex += kEnd;
  return img;
}

// Blocks of the image that the drive's flash holds as the file says.
int blocs_in_flash(const drivesim::Drive& drive, const Image& img) {
  const auto& flash = drive.flash(1);
  int n = 0;
  for (size_t b = 0; b < img.bytes.size() / 128; ++b)
    if (std::equal(img.bytes.begin() + static_cast<long>(b * 128), img.bytes.begin() + static_cast<long>(b * 128 + 128),
                   flash.begin() + img.at + b * 128))
      ++n;
  return n;
}

bool flash_holds(const drivesim::Drive& drive, const Image& img) {
  return blocs_in_flash(drive, img) == static_cast<int>(img.bytes.size() / 128);
}

// The flash outside the image is untouched (erased).
bool erased_outside(const drivesim::Drive& drive, const Image& img) {
  const auto& flash = drive.flash(1);
  for (size_t a = 0; a < flash.size(); ++a) {
    if (a >= img.at && a < img.at + img.bytes.size()) continue;
    if (flash[a] != 0xFF) return false;
  }
  return true;
}

struct Faulty : testing::Test {
  TempDir dir;
  Image img = make_image(0xFC00, 12, 7);  // 12 blocks across 64 KiB
  std::string path = dir.put("fw.hex", img.hex);
};

TEST_F(Faulty, NakForABlockStopsTheTransferWithItsMessage) {
  drivesim::FaultOptions f;
  f.nak_every = 5;
  SimTarn t(monitor_drive(f));
  std::string s = t.step('T', path + "\r");
  EXPECT_NE(s.find(" E R R O R !"), std::string::npos) << t.screen();
  EXPECT_NE(s.find(kNak), std::string::npos) << t.screen();
  EXPECT_EQ(s.find(kProgrammed), std::string::npos) << t.screen();
  EXPECT_EQ(blocs_in_flash(t.link.drive(), img), 4) << "the blocks before the refused one stay programmed";
  EXPECT_TRUE(erased_outside(t.link.drive(), img));
  EXPECT_EQ(t.link.drive().flash_writes(1), 4u) << "no block after the refused one was sent";
}

TEST_F(Faulty, BlockFrameNeverAnsweredWaitsForAKeyThenStops) {
  drivesim::FaultOptions f;
  f.drop_rate = 1.0;
  SimTarn t(monitor_drive(f));
  std::string s = t.step('T', path + "\r");
  EXPECT_NE(s.find(kNoAck), std::string::npos) << t.screen();
  EXPECT_EQ(s.find(kProgrammed), std::string::npos) << t.screen();
  EXPECT_EQ(t.link.drive().flash_writes(1), 1u) << "one block frame in flight at a time";
  EXPECT_EQ(t.host.keys_left(), 0u) << "the key that ended the wait was taken";
}

TEST_F(Faulty, CompareNeverAnsweredSaysSoAndStopsAtAKey) {
  SimTarn t(monitor_drive());
  t.step('T', path + "\r");
  ASSERT_TRUE(flash_holds(t.link.drive(), img));
  drivesim::FaultOptions f;
  f.drop_rate = 1.0;
  SimTarn dead(monitor_drive(f));
  dead.link.drive().load_flash(1, t.link.drive().flash(1));
  std::string s = dead.step('C', path + "\r");
  EXPECT_NE(s.find(kNoResponse), std::string::npos) << dead.screen();
  EXPECT_NE(s.find("       user abort !!!"), std::string::npos) << dead.screen();
  EXPECT_EQ(s.find(kCompared), std::string::npos) << dead.screen();
}

// The acknowledgement has no time limit: a late ACK is an ACK. The read
// reply of the compare has one, so a late reply stops the compare.
TEST_F(Faulty, LateRepliesProgramAllButStopTheCompare) {
  drivesim::FaultOptions f;
  f.late_rate = 1.0;
  f.late_by_us = 400'000;
  SimTarn t(monitor_drive(f));
  std::string s = t.step('T', path + "\r");
  EXPECT_NE(s.find(kProgrammed), std::string::npos) << t.screen();
  EXPECT_TRUE(flash_holds(t.link.drive(), img));

  s = t.step('C', "\r");
  EXPECT_NE(s.find(kNoResponse), std::string::npos) << t.screen();
  EXPECT_EQ(s.find(kCompared), std::string::npos) << t.screen();
  s = t.step('V');
  EXPECT_NE(s.find("V :        no response from TARN !!!"), std::string::npos) << t.screen();
  EXPECT_EQ(s.find("Monitor version"), std::string::npos) << t.screen();
}

// 1% of the drive's bytes damaged: many runs with different noise. A run
// that says it succeeded has the file in the flash; a compare of a flash
// with one wrong byte never succeeds.
TEST_F(Faulty, NoiseNeverGivesAFalseSuccess) {
  int runs = 0, programmed = 0, stopped = 0, compares = 0, compared = 0, wrong_compares = 0;
  // How the compares that did not succeed ended.
  int differences = 0, damaged = 0, aborted = 0, no_response = 0;
  auto count_stop = [&](const std::string& s) {
    if (s.find("differences founded in bloc") != std::string::npos) ++differences;
    if (s.find("short or damaged repl") != std::string::npos || s.find("do not agree") != std::string::npos) ++damaged;
    if (s.find("user abort !!!") != std::string::npos) ++aborted;
    if (s.find(kNoResponse) != std::string::npos) ++no_response;
  };
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    drivesim::FaultOptions f;
    f.corrupt_rate = 0.01;
    f.seed = seed;
    SimTarn t(monitor_drive(f));
    ++runs;
    std::string s = t.step('T', path + "\r");
    const bool ok = s.find(kProgrammed) != std::string::npos;
    EXPECT_TRUE(erased_outside(t.link.drive(), img)) << "seed " << seed;
    if (ok) {
      ++programmed;
      EXPECT_TRUE(flash_holds(t.link.drive(), img)) << "seed " << seed << "\n" << t.screen();
    } else {
      ++stopped;
      EXPECT_NE(s.find(" E R R O R !"), std::string::npos) << "seed " << seed << "\n" << t.screen();
      continue;
    }
    ++compares;
    s = t.step('C', "\r");
    if (s.find(kCompared) != std::string::npos)
      ++compared;
    else
      count_stop(s);

    // The same flash with one byte changed in the first block.
    drivesim::FaultOptions g = f;
    g.seed = seed + 1000;
    SimTarn w(monitor_drive(g));
    std::vector<uint8_t> flash = t.link.drive().flash(1);
    flash[img.at + 37] ^= 0x10;
    w.link.drive().load_flash(1, flash);
    ++wrong_compares;
    s = w.step('C', path + "\r");
    count_stop(s);
    EXPECT_EQ(s.find(kCompared), std::string::npos) << "seed " << seed << "\n" << w.screen();
  }
  std::cout << "[ figures  ] 1% noise: " << runs << " transfers, " << programmed << " programmed, " << stopped
            << " stopped; " << compares << " compares of a good flash, " << compared << " succeeded; "
            << wrong_compares << " compares of a flash with a wrong byte, none succeeded; the compares stopped with "
            << differences << " differences, " << damaged << " damaged or disagreeing replies, " << no_response
            << " without response, " << aborted << " waits for an ETX ended by a key\n";
  EXPECT_GT(programmed, 0) << "noise on the acknowledgements alone lets most transfers through";
}

// Seeded bit flips in the drive's replies, compares only. A flash that holds
// the file is never said to differ; a flash with one wrong byte is never
// passed, and when a difference is reported it is that byte's block. A
// compare without a verdict says why it stopped. The figures go to the log:
// how the compares ended at each noise rate.
TEST_F(Faulty, NoisyComparesReportOnlyRealDifferences) {
  SimTarn clean(monitor_drive());
  clean.step('T', path + "\r");
  ASSERT_TRUE(flash_holds(clean.link.drive(), img));
  const std::vector<uint8_t> right = clean.link.drive().flash(1);
  std::vector<uint8_t> wrong = right;
  const uint32_t wrong_at = img.at + 5 * 128 + 37;  // in the sixth block of the image
  wrong[wrong_at] ^= 0x10;
  const std::string wrong_verdict = "differences founded in bloc " + std::to_string(wrong_at / 128) + " !!!";

  struct Tally {
    int passed = 0, differ = 0, damaged = 0, disagree = 0, other = 0;
    void add(const std::string& s) {
      if (s.find(kCompared) != std::string::npos)
        ++passed;
      else if (s.find("differences founded in bloc") != std::string::npos)
        ++differ;
      else if (s.find("short or damaged replies for bloc") != std::string::npos)
        ++damaged;
      else if (s.find("do not agree, read 3 times !!!") != std::string::npos)
        ++disagree;
      else
        ++other;
    }
  };
  for (double rate : {0.002, 0.01}) {
    Tally r, w;
    int wrong_found = 0;
    constexpr int kSeeds = 50;
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
      drivesim::FaultOptions f;
      f.corrupt_rate = rate;
      f.seed = seed;
      SimTarn rt(monitor_drive(f));
      rt.link.drive().load_flash(1, right);
      std::string s = rt.step('C', path + "\r");
      r.add(s);
      EXPECT_EQ(s.find("differences founded"), std::string::npos)
          << "rate " << rate << " seed " << seed << ": a right flash said to differ\n" << rt.screen();

      f.seed = seed + 1000;
      SimTarn wt(monitor_drive(f));
      wt.link.drive().load_flash(1, wrong);
      s = wt.step('C', path + "\r");
      w.add(s);
      if (s.find(wrong_verdict) != std::string::npos) ++wrong_found;
    }
    std::cout << "[ figures  ] " << rate * 100 << "% noise, " << kSeeds << " compares each. Right flash: " << r.passed
              << " passed, " << r.differ << " said to differ, " << r.damaged << " stopped on damaged replies, "
              << r.disagree << " on replies that disagree, " << r.other << " otherwise. Flash with a wrong byte: "
              << w.passed << " passed, " << wrong_found << " found in its block (" << w.differ << " differences), "
              << w.damaged << " damaged, " << w.disagree << " disagree, " << w.other << " otherwise\n";
    EXPECT_EQ(r.differ, 0) << rate;
    EXPECT_EQ(r.other, 0) << rate << ": every compare that did not pass says why";
    EXPECT_EQ(w.passed, 0) << rate;
    EXPECT_EQ(w.differ, wrong_found) << rate << ": a difference is reported only in the block that has it";
    EXPECT_EQ(w.other, 0) << rate;
    if (rate < 0.005) {
      EXPECT_GT(r.passed, kSeeds / 5) << "under light noise many right flashes pass";
      EXPECT_GT(wrong_found, kSeeds / 5) << "under light noise the wrong byte is still found";
    }
  }
}

// The drive goes away (adapter pulled, drivesim hung up) and comes back.
struct LineLost : Faulty {
  static drivesim::FaultOptions hangup(int64_t after_us, std::optional<int64_t> for_us) {
    drivesim::FaultOptions f;
    f.hangup_after_us = after_us;
    f.hangup_for_us = for_us;
    return f;
  }
  // The banner is still in its place: long messages did not scroll it away.
  static void expect_banner(const SimTarn& t) {
    EXPECT_EQ(t.host.console.cell(1, 1).ch, 0xDA) << t.screen();
    EXPECT_EQ(t.host.text_at(4, 2, 14), "K E P  4 7 0 0") << t.screen();
  }
};

TEST_F(LineLost, MidTransferTheWaitEndsAtOnceAndTheNextCommandOpensTheLineAgain) {
  // Lost during the fourth block, back 3 s later.
  SimTarn t(monitor_drive(hangup(500'000, 3'000'000)));
  ASSERT_TRUE(t.run());
  std::string s = t.step('T', path + "\r");
  EXPECT_NE(s.find(kNoAck), std::string::npos) << t.screen();
  EXPECT_NE(s.find("> Line lost: "), std::string::npos) << t.screen();
  EXPECT_NE(s.find("the simulated drive hung up"), std::string::npos) << t.screen();
  EXPECT_EQ(s.find(kProgrammed), std::string::npos) << t.screen();
  // The operator's key far off was not taken by the wait: it ran as a command.
  const size_t invalid = s.rfind("> Invalid command!");
  ASSERT_NE(invalid, std::string::npos) << t.screen();
  EXPECT_LT(s.find("> Line lost: "), invalid) << "the loss, not the operator's key, ended the wait";
  expect_banner(t);

  // The operator's key comes when the drive is back: the line is opened
  // again before the command, and the command runs.
  s = t.step('T', "\r");
  EXPECT_NE(s.find("Port successfully initialized !"), std::string::npos) << t.screen();
  EXPECT_NE(s.find(kProgrammed), std::string::npos) << t.screen();
  EXPECT_TRUE(flash_holds(t.link.drive(), img));
  EXPECT_TRUE(erased_outside(t.link.drive(), img));
  s = t.step('C', "\r");
  EXPECT_NE(s.find(kCompared), std::string::npos) << t.screen();
  expect_banner(t);
}

TEST_F(LineLost, WhileItStaysAwayEachCommandSaysSoAndRunsNot) {
  SimTarn t(monitor_drive(hangup(200'000, std::nullopt)));
  ASSERT_TRUE(t.run());
  // Idle at the prompt while the line goes: the program sleeps until a key.
  t.host.press('V', 40);
  t.run();
  std::string s = t.flat();
  EXPECT_NE(s.find("V :         > Line lost: "), std::string::npos) << t.screen();
  EXPECT_NE(s.find("Port not initialized:"), std::string::npos) << t.screen();
  EXPECT_NE(s.find("no such device"), std::string::npos) << t.screen();
  EXPECT_NE(s.find("> Command not run: the line is not open."), std::string::npos) << t.screen();
  EXPECT_EQ(s.find(kNoResponse), std::string::npos) << "no order went out" << t.screen();
  expect_banner(t);

  // Every command that needs the line tries again, and says so again.
  for (char key : {'T', 'C', 'M', 'R', 'B'}) {
    const size_t sent = t.link.sent_by_program().size();
    t.host.press(key);
    t.run();
    const std::string now = t.flat();
    const size_t echo = now.rfind(std::string(1, key) + " : Port not initialized: ");
    ASSERT_NE(echo, std::string::npos) << t.screen();
    EXPECT_NE(now.find("        > Command not run: the line is not open.", echo), std::string::npos) << t.screen();
    EXPECT_EQ(t.link.sent_by_program().size(), sent);
  }
  expect_banner(t);
  // Commands without the line still work.
  t.host.press(1);  // Ctrl-A
  t.run();
  EXPECT_EQ(t.host.text_at(76, 2, 2), "2 ");
}

// Once the line is gone, a wait for an acknowledgement, a reply or the
// monitor's ACK ends at once, and then nothing but a key wakes TARN. The
// host's clock runs on to the operator's key far off; every sleep shows the
// screen first, so the number of presents counts the wake-ups.
struct LostInAWait : LineLost, testing::WithParamInterface<char> {};

TEST_P(LostInAWait, EndsTheWaitAndSleepsUntilAKey) {
  const char key = GetParam();
  drivesim::DriveOptions o = monitor_drive(hangup(300'000, std::nullopt));
  if (key == 'M') o.boot_window_us = 0;  // "MR" is never answered
  SimTarn t(o);
  if (key == 'C') {
    std::vector<uint8_t> flash(t.link.drive().flash(1).size(), 0xFF);
    std::copy(img.bytes.begin(), img.bytes.end(), flash.begin() + img.at);
    t.link.drive().load_flash(1, flash);  // equal blocks: the compare goes on until the line goes
  }
  std::string s = t.step(key, key == 'M' ? "" : path + "\r");
  EXPECT_LT(t.host.presents(), 2000u) << "woke up without cause over the 100000 ticks to the key";
  const size_t lost = s.find("> Line lost: ");
  const size_t invalid = s.rfind("> Invalid command!");
  EXPECT_NE(lost, std::string::npos) << t.screen();
  ASSERT_NE(invalid, std::string::npos) << "the operator's key was not taken by the wait: " << t.screen();
  EXPECT_LT(lost, invalid) << t.screen();
  EXPECT_EQ(s.find("user abort"), std::string::npos) << t.screen();
  EXPECT_EQ(s.find(kProgrammed), std::string::npos) << t.screen();
  EXPECT_EQ(s.find(kCompared), std::string::npos) << t.screen();
  expect_banner(t);
}

INSTANTIATE_TEST_SUITE_P(Commands, LostInAWait, testing::Values('T', 'C', 'M'),
                         [](const testing::TestParamInfo<char>& i) { return std::string(1, i.param); });

}  // namespace
}  // namespace tarntest
