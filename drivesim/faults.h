// Faults a test can inject into the drive's side of the line. Every random
// choice comes from one seeded generator, so a run repeats exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace drivesim {

struct FaultOptions {
  double corrupt_rate = 0;       // share of sent bytes that get one bit flipped
  double drop_rate = 0;          // share of replies never sent
  double late_rate = 0;          // share of replies sent `late_by_us` later
  int64_t late_by_us = 250000;
  int nak_every = 0;             // every n-th well-formed block frame is refused (0: never)
  std::optional<int64_t> hangup_after_us;  // the line goes away this long after start
  std::optional<int64_t> hangup_for_us;    // ... and comes back after this long (never if unset)
  uint64_t seed = 1;
};

class FaultInjector {
 public:
  explicit FaultInjector(const FaultOptions& options);

  // Decisions for one reply, in this order: dropped, then delayed.
  bool drop_reply();
  bool delay_reply();
  int64_t late_by_us() const { return options_.late_by_us; }
  // Applies the corruption rate to the bytes of a reply.
  void corrupt(std::string& bytes);
  // Counts a well-formed block frame; true when this one is to be refused.
  bool refuse_block();
  // What a receiver set to another speed makes of a byte: never a control
  // byte nor ASCII, so a garbled stream cannot pass for a frame.
  uint8_t garble(uint8_t byte);

  // The line's presence over time (relative to the drive's start).
  bool hung_up_at(int64_t since_start_us) const;
  // The next moment after `since_start_us` at which the presence changes.
  std::optional<int64_t> next_change_after(int64_t since_start_us) const;

 private:
  uint64_t next();
  bool chance(double rate);

  FaultOptions options_;
  uint64_t state_;
  int blocks_seen_ = 0;
};

}  // namespace drivesim
