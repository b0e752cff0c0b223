// The whole configurator against a simulated drive whose line misbehaves:
// noise, dropped and late answers, and a line that goes away and comes back.
// The test host's clock moves only while the program sleeps, so a pass that
// never slept would show as many passes on one tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "configurator/configurator.h"
#include "drivesim/application.h"
#include "tests/configurator/working_dir.h"
#include "tests/support/counting_waiter.h"
#include "tests/support/sim_link.h"
#include "tests/support/test_host.h"

namespace configurator {
namespace {

namespace key = platform::key;
using key::kF2, key::kF3, key::kF7, key::kF8;
constexpr int kAnswerLength = 10;  // STX, axis, 'R', parameter, four digits, ETX, checksum
constexpr int64_t kSecond = 1'000'000;

using testsupport::CountingWaiter;

// Every (parameter, value) that some stretch of the received bytes would give
// by the answer-frame rule: an ETX with an STX eight bytes before it and the
// XOR of the nine as the byte after it, the parameter character three after
// the STX, the value read as strtol base 16 reads the four characters before
// the ETX. A received NUL counts as 0xFF.
class FrameRuleOracle {
 public:
  void feed(const std::string& stream) {
    for (; seen_ + 1 < stream.size(); ++seen_) {
      const size_t e = seen_;
      if (static_cast<uint8_t>(stream[e]) != 0x03 || e < 8 || static_cast<uint8_t>(stream[e - 8]) != 0x02) continue;
      auto at = [&](size_t i) { return stream[i] == '\0' ? '\xFF' : stream[i]; };
      uint8_t x = 0;
      for (size_t i = e - 8; i <= e; ++i) x ^= static_cast<uint8_t>(at(i));
      const auto chk = static_cast<uint8_t>(at(e + 1));
      if (chk != x && !(chk == 0xFF && x == 0)) continue;
      const int p = static_cast<uint8_t>(at(e - 5)) - 0x30;
      const char digits[5] = {at(e - 4), at(e - 3), at(e - 2), at(e - 1), '\0'};
      const auto v = static_cast<int16_t>(std::strtol(digits, nullptr, 16) & 0xFFFF);
      if (p >= 0 && p < kParamCount) possible_.insert({p, v});
    }
  }
  bool allows(int p, int16_t v) const { return possible_.count({p, v}) != 0; }

 private:
  size_t seen_ = 0;
  std::set<std::pair<int, int16_t>> possible_;
};

// What noise did to the drive's answers: every answer is ten bytes, and a
// flipped bit shows in its checksum, unless the same bit flipped in two of
// its bytes (XOR cannot see that).
struct NoiseFigures {
  unsigned answers = 0, corrupted = 0, frame_kept = 0, checksum_blind = 0;
};
NoiseFigures count_noise(const std::string& by_drive, const std::function<int16_t(int)>& held) {
  NoiseFigures f;
  for (size_t i = 0; i + kAnswerLength <= by_drive.size(); i += kAnswerLength) {
    ++f.answers;
    uint8_t x = 0;
    for (int k = 0; k < kAnswerLength - 1; ++k) x ^= static_cast<uint8_t>(by_drive[i + k]);
    const bool framed = by_drive[i] == '\x02' && by_drive[i + 8] == '\x03';
    if (x == static_cast<uint8_t>(by_drive[i + kAnswerLength - 1])) {
      const int p = static_cast<uint8_t>(by_drive[i + 3]) - 0x30;
      if (!framed || p < 0 || p >= kParamCount || drivesim::is_live_register(p)) continue;
      const std::string digits = by_drive.substr(i + 4, 4);
      if (static_cast<int16_t>(std::strtol(digits.c_str(), nullptr, 16) & 0xFFFF) != held(p)) ++f.checksum_blind;
      continue;
    }
    ++f.corrupted;
    if (framed) ++f.frame_kept;
  }
  return f;
}

class LineFaultTest : public ::testing::Test {
 protected:
  void start(const drivesim::FaultOptions& faults) {
    drivesim::DriveOptions options;
    options.faults = faults;
    sim = std::make_unique<testsupport::SimLink>(host.clock, options);
    for (int p = 0; p < kParamCount; ++p)
      if (!drivesim::is_live_register(p)) sim->drive().set_param(1, p, static_cast<int16_t>(1000 + p));
    host.on_pump = [this] { return sim->pump(); };
    platform::SerialOpener line = sim->opener();
    platform::SerialOpener counted = [this, line](const std::string& path, const platform::LineSettings& s) {
      ++opens;
      return line(path, s);
    };
    parts = std::make_unique<Parts>(host.console);
    cfg = std::make_unique<Configurator>(platform::Host{host.console, host, host.clock, waiter, host, counted},
                                         Settings{}, *parts);
    ASSERT_TRUE(cfg->start_up());
    std::copy(std::begin(cfg->params().param_value), std::end(cfg->params().param_value), values_.begin());
  }

  // One pass and what it changed; false once the program has ended.
  bool pass() {
    const int16_t count_before = s().act_paramcount;
    const size_t keys_before = host.keys_left();
    const bool going_on = cfg->pass();
    ++passes;
    if (host.keys_left() < keys_before) handled_at.push_back(host.clock.now());
    // A page cycle begins with the read of the first line of the page.
    if (s().mode == kOnline && s().act_paramcount == 1 && count_before != 1) {
      if (last_cycle_start) longest_cycle = std::max(longest_cycle, host.clock.now() - *last_cycle_start);
      last_cycle_start = host.clock.now();
      ++cycles;
    }
    oracle.feed(sim->sent_by_drive());
    for (int p = 0; p < kParamCount; ++p) {
      const int16_t v = cfg->params().param_value[p];
      if (v == values_[p]) continue;
      values_[p] = v;
      ++values_taken;
      const bool zeroed_by_a_send = v == 0 && p >= SendWatch::kScopeFirst && p < SendWatch::kScopeFirst + 4;
      const bool from_the_file = loaded && v == (*loaded)[p];
      EXPECT_TRUE(zeroed_by_a_send || from_the_file || oracle.allows(p, v))
          << "parameter " << p << " = " << v << " came from no answer frame";
      if (!drivesim::is_live_register(p) && v != sim->drive().param(1, p)) ++wrong_values_taken;
    }
    return going_on;
  }
  bool run_until(const std::function<bool()>& done, int max_passes = 200000) {
    for (int i = 0; i < max_passes; ++i) {
      if (done()) return true;
      if (!pass()) return done();
    }
    return false;
  }
  bool run_to_tick(int32_t t) {
    return run_until([&] { return !platform::tick_after(t, host.clock.now()); });
  }
  bool go_online() {
    return run_until([&] { return s().mode == kOnline && cycles >= 2; });
  }
  const Configurator::State& s() const { return cfg->state(); }
  std::string shown_value(int row) const { return host.text_at(46, row, 6); }
  std::string indicator() const { return host.text_at(20, 2, 11); }

  testsupport::TestHost host;
  CountingWaiter waiter{host};
  std::unique_ptr<testsupport::SimLink> sim;
  std::unique_ptr<Parts> parts;
  std::unique_ptr<Configurator> cfg;
  FrameRuleOracle oracle;
  // The values of a configuration file loaded with F3, once it is.
  std::optional<std::array<int16_t, kParamCount>> loaded;
  unsigned opens = 0, passes = 0, cycles = 0, values_taken = 0, wrong_values_taken = 0;
  std::optional<int32_t> last_cycle_start;
  int32_t longest_cycle = 0;  // ticks between two starts of the page cycle
  std::vector<int32_t> handled_at;

 private:
  std::array<int16_t, kParamCount> values_{};
};

// ---- noise, dropped and late answers -------------------------------------------

struct FaultCase {
  const char* name;
  double corrupt, drop, late;
  const char* indicator;   // at the end
  bool values_arrive;      // the page shows the drive's values at the end
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class AnswerFaults : public LineFaultTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AnswerFaults, KeepsRunningKeysAnswerAndThePageCycleGoesOn) {
  const FaultCase& c = GetParam();
  drivesim::FaultOptions faults;
  faults.corrupt_rate = c.corrupt;
  faults.drop_rate = c.drop;
  faults.late_rate = c.late;
  faults.late_by_us = kSecond / 4;  // four to five ticks: past the end of the cycle that asked
  faults.seed = 4700;
  start(faults);
  ASSERT_TRUE(run_until([&] { return s().mode == kOnline; }));
  const int32_t t0 = host.clock.now();
  // Ten Downs, one every 30 ticks, while the line misbehaves.
  std::vector<int32_t> pressed;
  for (int i = 1; i <= 10; ++i) {
    pressed.push_back(t0 + 30 * i);
    host.press(key::kDown, pressed.back());
  }
  ASSERT_TRUE(run_to_tick(t0 + 600));

  EXPECT_EQ(cfg->pages().param_select, 10) << "every key was handled";
  ASSERT_EQ(handled_at.size(), pressed.size());
  for (size_t i = 0; i < pressed.size(); ++i)
    EXPECT_LE(handled_at[i] - pressed[i], 1) << "key " << i << " waited for the line";
  EXPECT_GE(cycles, 60u);
  // A cycle is 17 orders of 10 bytes (about 3 ticks at 9600 bit/s) and its
  // one-tick wait: the line can never hold it up for long.
  EXPECT_LE(longest_cycle, 6) << "the page cycle stalled";
  EXPECT_EQ(indicator(), c.indicator);
  if (c.values_arrive) {
    for (int k = 0; k < 16; ++k) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "%6d", 1000 + k);
      EXPECT_EQ(shown_value(5 + k), expected) << "parameter " << k;
    }
  }
  host.press(key::kEsc);
  EXPECT_TRUE(run_until([] { return false; }, 100) == false);

  const NoiseFigures n = count_noise(sim->sent_by_drive(), [&](int p) { return sim->drive().param(1, p); });
  unsigned wrong_at_end = 0;
  for (int p = 0; p < kBulkCount; ++p)
    if (!drivesim::is_live_register(p) && cfg->params().param_value[p] != sim->drive().param(1, p)) ++wrong_at_end;
  std::printf("[ figures  ] %s: %u answers, %u with a bad checksum (%u kept STX..ETX), %u damaged with a right "
              "checksum; %u values stored, %u of them not what the drive held, %u of 0..95 not the drive's value at "
              "the end (wrong or not read yet); %u passes over 600 ticks, %u cycles, the longest %d ticks\n",
              c.name, n.answers, n.corrupted, n.frame_kept, n.checksum_blind, values_taken, wrong_values_taken,
              wrong_at_end, passes, cycles, longest_cycle);
  if (c.corrupt > 0) {
    EXPECT_GT(n.frame_kept, 0u) << "answers with a wrong checksum reached the program in their frames";
    EXPECT_LE(wrong_values_taken, n.checksum_blind) << "a wrong value only from an answer whose checksum is right";
    EXPECT_GT(cfg->link().bad_checksums(), 0u);
    EXPECT_LE(cfg->link().bad_checksums(), n.frame_kept) << "only answers with a wrong checksum count as such";
    EXPECT_EQ(host.text_at(1, 24, 80), std::string(80, ' ')) << "noise is no checksum the drive computes otherwise";
  } else {
    EXPECT_EQ(wrong_values_taken, 0u);
    EXPECT_EQ(cfg->link().bad_checksums(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AnswerFaults,
    ::testing::Values(FaultCase{"noise_1_percent", 0.01, 0, 0, "connected  ", false},
                      FaultCase{"drop_30_percent", 0, 0.3, 0, "connected  ", true},
                      FaultCase{"drop_all", 0, 1.0, 0, "no connect ", false},
                      FaultCase{"late_30_percent", 0, 0, 0.3, "connected  ", true},
                      FaultCase{"late_all", 0, 0, 1.0, "connected  ", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A drive whose checksum leaves out the STX: every answer arrives with the
// checksum off by 0x02.
uint8_t checksum_without_stx(bool& after_etx, uint8_t b) {
  if (after_etx) {
    after_etx = false;
    return static_cast<uint8_t>(b ^ 0x02);
  }
  after_etx = b == 0x03;  // the answer's other bytes are never 0x03
  return b;
}

TEST_F(LineFaultTest, DriveThatComputesTheChecksumOtherwiseIsNamedOnRow24) {
  start({});
  auto after_etx = std::make_shared<bool>(false);
  sim->set_drive_output_filter([after_etx](uint8_t b) { return checksum_without_stx(*after_etx, b); });
  ASSERT_TRUE(go_online());
  const std::string notice = host.text_at(1, 24, 80);
  const size_t tail = notice.find(" answers in a row with a wrong checksum");
  ASSERT_NE(tail, std::string::npos) << notice;
  EXPECT_GE(std::atoi(notice.c_str()), 96) << "all of them since start-up: " << notice;
  EXPECT_EQ(indicator(), "no connect ");
  EXPECT_EQ(values_taken, 0u) << "no value was stored";
  EXPECT_EQ(shown_value(6), "     0");

  // The count goes on with the answers.
  const int before = std::atoi(notice.c_str());
  ASSERT_TRUE(run_until([&] { return cycles >= 4; }));
  EXPECT_GT(std::atoi(host.text_at(1, 24, 80).c_str()), before);

  // The scan's marks are not written over.
  host.press(key::kF1 + 3);
  ASSERT_TRUE(run_until([&] { return host.keys_left() == 0; }));
  std::string marks;
  for (int k = 1; k <= 15; ++k) marks += " off ";
  EXPECT_EQ(host.text_at(5, 24, 75), marks);
  ASSERT_TRUE(run_until([&] { return cycles >= 6; }));
  EXPECT_EQ(host.text_at(5, 24, 75), marks);

  // An empty row 24 gets it again (the prompt clears the row at its end).
  host.press('5');
  host.press(key::kEsc);
  ASSERT_TRUE(run_until([&] { return host.keys_left() == 0 && cycles >= 8; }));
  EXPECT_NE(host.text_at(1, 24, 80).find(" answers in a row with a wrong checksum"), std::string::npos);

  // A good answer ends it.
  sim->set_drive_output_filter(nullptr);
  ASSERT_TRUE(run_until([&] { return indicator() == "connected  "; }));
  EXPECT_EQ(host.text_at(1, 24, 80), std::string(80, ' '));
  ASSERT_TRUE(run_until([&] { return shown_value(6) == "  1001"; }));
}

// ---- the line goes away ------------------------------------------------------

struct LostCase {
  const char* name;
  std::vector<int> keys_before;  // bring the program into its mode
  int16_t mode;
  int key_while_lost;
  std::function<bool(Configurator&)> key_took_effect;
};
void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class LostLine : public LineFaultTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostLine, NoConnectNoSpinAndATryToOpenItAboutOnceASecond) {
  const LostCase& c = GetParam();
  drivesim::FaultOptions faults;
  faults.hangup_after_us = 3 * kSecond;  // and never back
  start(faults);
  ASSERT_TRUE(go_online());
  for (int k : c.keys_before) host.press(k);
  // Offline nothing but a key ends a sleep here; a real line's loss ends it too.
  host.press('x', 120);
  ASSERT_TRUE(run_until([&] { return cfg->line_watch().lost; }));
  ASSERT_EQ(s().mode, c.mode);
  EXPECT_EQ(indicator(), "no connect ") << "at once, not at the end of a cycle";
  EXPECT_EQ(host.text_at(1, 24, 27), "the simulated drive hung up");

  const int32_t t0 = host.clock.now();
  const unsigned passes0 = passes, waits0 = waiter.waits, opens0 = opens;
  constexpr int32_t kTicks = 360;  // about 20 s
  host.press(c.key_while_lost, t0 + 50);
  ASSERT_TRUE(run_to_tick(t0 + kTicks));

  const unsigned lost_passes = passes - passes0, lost_waits = waiter.waits - waits0, tries = opens - opens0;
  std::printf("[ figures  ] %s, line lost for %d ticks: %u passes, %u sleeps, %u tries to open it again\n", c.name,
              kTicks, lost_passes, lost_waits, tries);
  EXPECT_LE(lost_passes, 20u * kTicks) << "no more passes than a page cycle makes in a tick";
  EXPECT_GE(lost_waits, kTicks / Configurator::kReopenTicks) << "the loop sleeps";
  EXPECT_GE(tries, kTicks / Configurator::kReopenTicks - 1);
  EXPECT_LE(tries, kTicks / Configurator::kReopenTicks + 1);
  EXPECT_EQ(tries, cfg->line_watch().reopen_tries);
  EXPECT_TRUE(c.key_took_effect(*cfg)) << "the key was handled";
  EXPECT_TRUE(cfg->line_watch().lost);
  EXPECT_EQ(indicator(), "no connect ");

  host.press(key::kEsc);
  EXPECT_TRUE(run_until([] { return false; }, 100) == false) << "Esc still ends the program";
  cfg->finish();
  EXPECT_EQ(cfg->exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LostLine,
    ::testing::Values(
        LostCase{"online", {}, kOnline, key::kPgDn, [](Configurator& c) { return c.pages().act_pg == 1; }},
        LostCase{"offline", {kF8}, kOffline, key::kPgDn, [](Configurator& c) { return c.pages().act_pg == 1; }},
        LostCase{"status_page", {kF7}, kStatusPage, kF7, [](Configurator& c) { return c.state().mode == kOnline; }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the line goes away during a send of all parameters -------------------

struct SendCase {
  const char* name;
  bool online;  // F3 online sends a loaded set; F2 offline what the program holds
  int64_t hangup_after_us;
  std::optional<int64_t> hangup_for_us;  // never back if unset
  enum Reached { kPart, kNone, kAll } reached;
};
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class LostDuringASend : public LineFaultTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(LostDuringASend, Row24SaysWhichParametersReachedTheLineUntilAKey) {
  const SendCase& c = GetParam();
  drivesim::FaultOptions faults;
  faults.hangup_after_us = c.hangup_after_us;
  faults.hangup_for_us = c.hangup_for_us;
  start(faults);
  ASSERT_TRUE(go_online());
  constexpr int32_t kSendAt = 63;  // ticks; the send of 96 writes takes about 18 at 9600 bit/s
  std::array<int16_t, kBulkCount> before{};
  std::optional<WorkingDir> dir;
  if (c.online) {
    // The file's values; the drive holds 1000 + p.
    dir.emplace();
    std::string file;
    loaded.emplace();
    for (int p = 0; p < kParamCount; ++p) {
      (*loaded)[p] = static_cast<int16_t>(2000 + p);
      file += ".P" + std::to_string(p) + " " + std::to_string(2000 + p) + "\r\n";
    }
    dir->put(ConfigFile::kDefaultName, file);
    host.press(kF3, kSendAt);
    host.press(key::kEnter);
    for (int p = 0; p < kBulkCount; ++p) before[p] = static_cast<int16_t>(1000 + p);
  } else {
    host.press(kF8);
    host.press('x', kSendAt - 3);
    host.press(kF2, kSendAt);
    ASSERT_TRUE(run_until([&] { return host.keys_left() == 1; }));
    // The program holds the drive's values: the drive forgets them, all answers in.
    for (int p = 0; p < kBulkCount; ++p)
      if (!drivesim::is_live_register(p)) sim->drive().set_param(1, p, 0);
  }
  const size_t sent_from = sim->sent_by_program().size();
  ASSERT_TRUE(run_to_tick(kSendAt + 150));
  ASSERT_GE(cfg->line_watch().losses, 1u);

  const std::string row24 = host.text_at(1, 24, 80);
  int last_sent = -1;
  if (c.reached == SendCase::kAll) {
    EXPECT_EQ(row24.find("parameters"), std::string::npos) << "nothing to say of a send carried whole: " << row24;
    last_sent = kBulkCount - 1;
  } else if (c.reached == SendCase::kNone) {
    EXPECT_EQ(row24, "Line lost: parameters 0..95 not sent" + std::string(44, ' '));
  } else {
    int first_missing = -1;
    ASSERT_EQ(std::sscanf(row24.c_str(), "Line lost: parameters 0..%d sent, %d..95 not sent", &last_sent,
                          &first_missing), 2)
        << row24;
    EXPECT_EQ(first_missing, last_sent + 1);
    EXPECT_GT(last_sent, 5) << "lost about half-way";
    EXPECT_LT(last_sent, 90) << "lost about half-way";
  }
  // What the drive holds is what row 24 says: the value of the send's last
  // write (as it went on the line), or what it held before.
  std::array<std::optional<int16_t>, kBulkCount> written;
  const std::string line = sim->sent_by_program().substr(sent_from);
  for (size_t i = 0; i + 10 <= line.size(); ++i) {
    if (line.compare(i, 3, "\x02" "1W") != 0 || line[i + 8] != '\x03') continue;
    const int p = static_cast<uint8_t>(line[i + 3]) - 0x30;
    if (p >= 0 && p < kBulkCount) written[p] = static_cast<int16_t>(std::strtol(line.substr(i + 4, 4).c_str(), nullptr, 16));
  }
  // Those said not sent did not arrive, but for the last ones sent in the
  // tick before the loss was seen, which the program cannot tell from lost.
  constexpr int kTickOfWrites = 6;  // 53 bytes a tick at 9600 bit/s
  int arrived_anyway = 0;
  for (int p = 0; p < kBulkCount; ++p) {
    if (drivesim::is_live_register(p)) continue;
    if (p > last_sent && written[p] && sim->drive().param(1, p) == written[p] && before[p] != written[p])
      ++arrived_anyway;
    if (p <= last_sent) {
      ASSERT_TRUE(written[p]) << "parameter " << p;
      EXPECT_EQ(sim->drive().param(1, p), *written[p]) << "parameter " << p << " reached the drive";
    } else if (p > last_sent + kTickOfWrites || sim->drive().param(1, p) != written[p]) {
      EXPECT_EQ(sim->drive().param(1, p), before[p]) << "parameter " << p << " did not";
    }
  }
  std::printf("[ figures  ] %s: \"%s\"; %d said not sent arrived all the same\n", c.name,
              row24.substr(0, row24.find_last_not_of(' ') + 1).c_str(), arrived_anyway);
  if (c.reached == SendCase::kAll) return;

  if (c.hangup_for_us) {
    ASSERT_TRUE(run_until([&] { return cfg->line_watch().reopened == 1 && indicator() == "connected  "; }));
  }
  EXPECT_EQ(host.text_at(1, 24, 80), row24) << "it stays";
  host.press(key::kDown);
  ASSERT_TRUE(run_until([&] { return host.keys_left() == 0; }));
  const std::string after = host.text_at(1, 24, 80);
  if (c.hangup_for_us) {
    EXPECT_EQ(after, std::string(80, ' ')) << "the line is back";
  } else {
    EXPECT_NE(after.find("the simulated drive hung up"), std::string::npos) << "the line is still lost: " << after;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sends, LostDuringASend,
    ::testing::Values(SendCase{"f2_offline_lost_half_way", false, 4 * kSecond, std::nullopt, SendCase::kPart},
                      SendCase{"f3_online_lost_half_way", true, 4 * kSecond, std::nullopt, SendCase::kPart},
                      SendCase{"lost_half_way_and_back", false, 4 * kSecond, 2 * kSecond, SendCase::kPart},
                      SendCase{"f2_offline_line_already_lost", false, 2 * kSecond, std::nullopt, SendCase::kNone},
                      SendCase{"f3_online_line_already_lost", true, 2 * kSecond, std::nullopt, SendCase::kNone},
                      SendCase{"lost_after_the_send", false, 8 * kSecond, std::nullopt, SendCase::kAll}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineFaultTest, LineThatComesBackIsOpenedAgainAndTheProgramGoesOn) {
  drivesim::FaultOptions faults;
  faults.hangup_after_us = 3 * kSecond;
  faults.hangup_for_us = 3 * kSecond;
  start(faults);
  ASSERT_TRUE(go_online());
  ASSERT_TRUE(run_until([&] { return cfg->line_watch().lost; }));
  EXPECT_EQ(indicator(), "no connect ");
  sim->drive().set_param(1, 2, 4242);  // changed while the program could not see it
  ASSERT_TRUE(run_until([&] { return cfg->line_watch().reopened == 1; }));
  EXPECT_EQ(host.text_at(1, 24, 80), std::string(80, ' ')) << "the loss is no longer reported";
  ASSERT_TRUE(run_until([&] { return indicator() == "connected  " && shown_value(7) == "  4242"; }));
  EXPECT_EQ(cfg->params().param_value[2], 4242);
  EXPECT_EQ(cfg->line_watch().losses, 1u);
  EXPECT_EQ(opens, 1 + cfg->line_watch().reopen_tries) << "start-up, then the tries";
  EXPECT_GE(cfg->line_watch().reopen_tries, 2u) << "it was away for about three seconds";
  // Orders reach the drive again.
  for (int i = 0; i < 2; ++i) {
    host.press(key::kDown);
    ASSERT_TRUE(run_until([&] { return host.keys_left() == 0; }));
  }
  host.press('+');
  ASSERT_TRUE(run_until([&] { return sim->drive().param(1, 2) == 4243 && shown_value(7) == "  4243"; }));
}

TEST_F(LineFaultTest, ReportOfTheLossIsLeftAloneOnceSomethingElseIsOnRow24) {
  drivesim::FaultOptions faults;
  faults.hangup_after_us = 3 * kSecond;
  faults.hangup_for_us = 3 * kSecond;
  start(faults);
  ASSERT_TRUE(go_online());
  ASSERT_TRUE(run_until([&] { return cfg->line_watch().lost; }));
  host.press(key::kF1 + 3);  // F4: the scan's marks go to row 24
  ASSERT_TRUE(run_until([&] { return host.keys_left() == 0; }));
  std::string marks;
  for (int k = 1; k <= 15; ++k) marks += " off ";
  EXPECT_EQ(host.text_at(5, 24, 75), marks) << "no axis answers on a lost line";
  ASSERT_TRUE(run_until([&] { return cfg->line_watch().reopened == 1; }));
  EXPECT_EQ(host.text_at(5, 24, 75), marks);
}

}  // namespace
}  // namespace configurator
