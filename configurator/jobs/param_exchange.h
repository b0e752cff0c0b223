// The jobs' conversation with one axis: parameters read, or written and read
// back, with the line kept full and every value checked.
//
// Pacing (OrderWindow): orders go out back to back while at most
// kWindowBytes of them are unanswered (the 80 bytes the interactive program
// queues), in groups that the transmitter takes as one frame each: what a
// burst of line time carries, and no more than is in flight already, so
// that the first order goes alone and at once and the drive is never short
// of orders between two groups, while the program wakes once a group
// rather than once an order. Nothing waits for a tick to send: each burst
// the transmitter takes, and each answer, ends the wait and lets the next
// orders go.
//
// Integrity: an answer counts only when it is well formed, its checksum is
// right and it comes from the axis asked for a parameter asked for
// (AnswerScanner). An order whose answer does not come is asked again: at
// once when an answer to a later order arrives (a drive answers in turn),
// else when its time is up. Two good answers for one parameter that
// disagree are noise as well: one of them was changed in a way no check of
// a single answer can see. Once the line has shown noise, a value needs
// kAgreeing answers that agree, the values taken before included. A
// parameter asked too often without answers that count and agree, or an
// axis silent for kSilentAsks orders in a row, fails the exchange: nothing
// unchecked is ever handed on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "configurator/jobs/order_window.h"

namespace configurator::jobs {

enum class Failure { kNone, kNoAnswer, kLineLost };

struct ExchangeStats {
  unsigned long orders = 0;       // orders sent (a write with its read-back is one)
  unsigned long asked_again = 0;  // of them, because an answer was missing or did not count
  unsigned long answers = 0;      // answers that counted
  unsigned long noise_bytes = 0;  // received bytes that were no good answer
  unsigned long disagreeing = 0;  // good answers that disagreed with one before for their parameter
};

class ParamExchange {
 public:
  static constexpr int kWindowBytes = OrderWindow::kWindowBytes;
  // Answers that must agree once the line has shown noise.
  static constexpr int kAgreeing = 2;
  // Asks of one parameter beyond the answers it needs, before it fails.
  static constexpr int kExtraAsks = 6;
  static constexpr int kSilentAsks = 16;
  // A write whose read-back differs is written again, this many times in all.
  static constexpr int kWrites = 3;

  using Progress = std::function<void(size_t done, size_t total)>;

  explicit ParamExchange(const JobLine& line);

  // Reads `params` (each once) from `axis` into `values`.
  Failure read(int axis, std::span<const int> params, std::map<int, int16_t>& values,
               const Progress& progress = {});
  // Writes each value, reads each back into `read_back`; one read back
  // otherwise is written again (kWrites in all) before it stands.
  Failure write(int axis, std::span<const std::pair<int, int16_t>> wanted, std::map<int, int16_t>& read_back,
                const Progress& progress = {});
  // One parameter of `axis`, asked at most `asks` times: for the scan.
  std::optional<int16_t> probe(int axis, int param, int asks);
  // A short order without an answer, and the wait until the transmitter has
  // taken it.
  Failure send_short(int axis, uint8_t orderh, uint8_t orderl);

  // The parameter that failed the last exchange with kNoAnswer, or -1 when the axis was silent.
  int failed_param() const { return failed_param_; }
  // What the good answers for that parameter said, each value once, the first first.
  const std::vector<int16_t>& failed_values() const { return failed_values_; }
  const ExchangeStats& stats() const { return stats_; }
  // Noise seen on the line since the exchange began its life.
  bool line_clean() const {
    return window_.noise_bytes() == 0 && window_.line_errors() == 0 && stats_.disagreeing == 0;
  }

 private:
  struct Task;
  struct Group;
  // One exchange from its first order to its last answer: the state its steps share.
  class Run;
  Failure run(int axis, std::vector<Task>& tasks, int silent_limit, int extra_asks, const Progress& progress);

  OrderWindow window_;
  ExchangeStats stats_;
  int failed_param_ = -1;
  std::vector<int16_t> failed_values_;
};

}  // namespace configurator::jobs
