// The samples a plot shows, kept column by column: the time of each, the
// wall clock's, and each watched parameter's value or a gap. In time order,
// so that a window of time is found by a binary search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "configurator/jobs/watch_sample.h"

namespace configurator::plot {

// One watched parameter, as its record's column heads it.
struct TraceColumn {
  int number = 0;
  std::string name;  // UTF-8, runs of blanks made one; may be empty
  std::string unit;  // "rpm", or empty
  // "68 Instant speed rpm", or "68" for a blank name.
  std::string label() const { return name.empty() ? std::to_string(number) : std::to_string(number) + " " + name; }
  bool operator==(const TraceColumn&) const = default;
};

class SampleSeries {
 public:
  explicit SampleSeries(size_t traces = 0) : values_(traces) {}

  size_t traces() const { return values_.size(); }
  size_t size() const { return micros_.size(); }
  bool empty() const { return micros_.empty(); }

  // Values past the series' traces are left out, and missing ones are gaps.
  // A time before the last one is taken as the last (a watch's clock never
  // goes back; the searches below need the order).
  void add(const jobs::WatchSample& sample);

  int64_t micros(size_t i) const { return micros_[i]; }
  int64_t wall_micros(size_t i) const { return wall_[i]; }
  std::optional<int32_t> value(size_t trace, size_t i) const {
    const int32_t v = values_[trace][i];
    return v == kGap ? std::nullopt : std::optional<int32_t>(v);
  }

  // The first sample at or after `us`, and the first after it (size() if none).
  size_t first_at_or_after(int64_t us) const;
  size_t first_after(int64_t us) const;

 private:
  static constexpr int32_t kGap = INT32_MIN;  // no value of the drive's is so low
  std::vector<int64_t> micros_, wall_;
  std::vector<std::vector<int32_t>> values_;
};

}  // namespace configurator::plot
