/*
 * Stands in for the keyboard, clock and screen of a program under test. Queued keys become
 * readable once their tick is reached, and the waits here advance the clock one tick at a time,
 * running on_pump before the first tick and after each one. A wait with nothing left to end it
 * throws instead of hanging the test.
 */
#include "tests/support/test_host.h"

namespace testsupport {

TestHost::TestHost() = default;

int64_t TestHost::now_us() {
  // Over the whole 32-bit circle from tick 0: a test's clock may start anywhere.
  const auto ticks = static_cast<int64_t>(static_cast<uint32_t>(clock.now()));
  return std::chrono::duration_cast<std::chrono::microseconds>(platform::start_of_tick(ticks)).count();
}

void TestHost::press(int code, std::optional<int32_t> at_tick) { keys_.push_back(ScriptedKey{code, at_tick}); }

void TestHost::press_text(const std::string& text) {
  // The cast keeps bytes above 0x7F positive where char is signed: 0xE9 becomes 233, not -23.
  for (char c : text) press(static_cast<uint8_t>(c));
}

// Keys come in script order: a held-back key also holds back the ones behind it.
bool TestHost::key_ready() {
  if (keys_.empty()) return false;
  const auto& k = keys_.front();
  return !k.at_tick || !platform::tick_after(*k.at_tick, clock.now());
}

int TestHost::peek() {
  if (!key_ready()) return 0;
  const uint16_t v = platform::bios_value_of_code(keys_.front().code);
  // 0 already means no key, so a ready key whose BIOS value is 0 is reported as -1.
  return v ? v : -1;
}

uint16_t TestHost::read() {
  while (!key_ready()) wait(std::nullopt);
  const uint16_t v = platform::bios_value_of_code(keys_.front().code);
  keys_.pop_front();
  ended_by_key_ = 0;
  return v;
}

// Counts waits cut short by a key nobody reads; a read or a clock tick resets the count.
void TestHost::ended_by_waiting_key() {
  if (++ended_by_key_ > kSpinLimit) throw HostSpins();
}

void TestHost::wait(std::optional<int32_t> deadline) {
  auto pump = [this] { return on_pump && on_pump(); };
  if (pump()) return;
  if (key_ready()) {
    ended_by_waiting_key();
    return;
  }
  std::optional<int32_t> until = deadline;
  if (!keys_.empty() && keys_.front().at_tick) {
    const int32_t t = *keys_.front().at_tick;
    // The earlier tick wins: with deadline 50 and a key at 30 the wait stops at 30.
    if (!until || platform::tick_after(*until, t)) until = t;
  }
  if (!until) throw HostIdle();
  while (platform::tick_after(*until, clock.now())) {
    clock.advance(1);
    ended_by_key_ = 0;
    if (pump() || key_ready()) return;
  }
}

// Unlike wait(), a ready key does not end this one.
void TestHost::wait_for_line(std::optional<int32_t> deadline) {
  auto pump = [this] { return on_pump && on_pump(); };
  if (pump()) return;
  for (int32_t quiet = 0; !deadline || platform::tick_after(*deadline, clock.now()); ++quiet) {
    if (!deadline && quiet >= kQuietLineTicks) throw HostIdle("program waits for the line and nothing comes");
    clock.advance(1);
    ended_by_key_ = 0;
    if (pump()) return;
  }
}

void TestHost::present(const platform::Console&) { ++presents_; }

std::string TestHost::text_at(int col, int row, int len) const {
  const std::string r = console.row_text(row);
  if (col < 1 || col > static_cast<int>(r.size()) || len <= 0) return {};
  // Columns count from 1, and substr clips at the row's end: column 3, length 5 of "ABCDE" gives
  // "CDE".
  return r.substr(static_cast<size_t>(col - 1), static_cast<size_t>(len));
}

}  // namespace testsupport
