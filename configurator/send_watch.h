// A send of all parameters (F2 offline, F3 online) as the line took it: which
// of its writes had left the output buffer when the line was lost. A send
// that the line carried whole needs no word; one cut short is reported on
// row 24, as the drive then holds only part of the set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "configurator/tables.h"

namespace configurator {

class SendWatch {
 public:
  // The writes of a send: parameters 0..95, then the zeroing of 44..47.
  static constexpr int kScopeFirst = 44, kScopeCount = 4;
  static constexpr int kWrites = kBulkCount + kScopeCount;

  // The send begins (again) with its first write.
  void start();
  // Write `slot` (0..95 the parameter, 96..99 the zeroing of 44..47) was
  // handed to the link: `end` is where its frame ends in the bytes queued for
  // the line (DriveLink::bytes_taken counts the same bytes), nothing when it
  // went nowhere.
  void handed(int slot, std::optional<int64_t> end);
  // The line is lost with `taken` bytes taken from the output buffer: what
  // had not left with them never will.
  void line_lost(int64_t taken);
  // Notes what has left by now. Once the send is over (`sending` false) and
  // none of its writes waits in the buffer any more, the watch ends, with the
  // report of what did not reach the line if anything did not.
  std::optional<std::string> settle(int64_t taken, bool sending);
  bool watching() const { return watching_; }

 private:
  enum class Write : uint8_t { kNotHanded, kQueued, kOnLine, kLost };
  void note_taken(int64_t taken);
  std::string report() const;

  std::array<Write, kWrites> state_{};
  std::array<int64_t, kWrites> end_{};
  bool watching_ = false;
  bool line_was_lost_ = false;
};

}  // namespace configurator
