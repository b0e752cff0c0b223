/*
 * Turns the configured fault rates and times into decisions. The random ones draw from one shared
 * state, so the order of calls decides which reply or byte is hit; a rate of 0 or 1 settles the
 * question without a draw. The block count and the hang-up times use no random numbers.
 */
#include "drivesim/faults.h"

namespace drivesim {

FaultInjector::FaultInjector(const FaultOptions& options) : options_(options), state_(options.seed) {}

// splitmix64: small, and the same sequence on every platform.
uint64_t FaultInjector::next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool FaultInjector::chance(double rate) {
  if (rate <= 0) return false;
  if (rate >= 1) return true;
  // 53 random bits give a uniform fraction in [0, 1).
  double u = static_cast<double>(next() >> 11) / 9007199254740992.0;
  return u < rate;
}

bool FaultInjector::drop_reply() { return chance(options_.drop_rate); }

bool FaultInjector::delay_reply() { return chance(options_.late_rate); }

void FaultInjector::corrupt(std::string& bytes) {
  if (options_.corrupt_rate <= 0) return;
  // A hit byte costs a second draw, for the bit to flip; XOR with a single set bit means the byte
  // surely changes.
  for (char& c : bytes)
    if (chance(options_.corrupt_rate)) c = static_cast<char>(static_cast<uint8_t>(c) ^ (1u << (next() % 8)));
}

bool FaultInjector::refuse_block() {
  if (options_.nak_every <= 0) return false;
  ++blocks_seen_;
  return blocks_seen_ % options_.nak_every == 0;
}

uint8_t FaultInjector::garble(uint8_t byte) { return static_cast<uint8_t>(0x80 | ((byte ^ next()) & 0x7F)); }

bool FaultInjector::hung_up_at(int64_t t) const {
  // The absence is half-open: with 5 s after start and a length of 2 s, the line is away from 5 s
  // up to, but not including, 7 s.
  if (!options_.hangup_after_us || t < *options_.hangup_after_us) return false;
  if (!options_.hangup_for_us) return true;
  return t < *options_.hangup_after_us + *options_.hangup_for_us;
}

std::optional<int64_t> FaultInjector::next_change_after(int64_t t) const {
  if (!options_.hangup_after_us) return std::nullopt;
  if (t < *options_.hangup_after_us) return *options_.hangup_after_us;
  if (options_.hangup_for_us && t < *options_.hangup_after_us + *options_.hangup_for_us)
    return *options_.hangup_after_us + *options_.hangup_for_us;
  return std::nullopt;
}

}  // namespace drivesim
