/*
 * Appends samples to parallel columns that stay equally long, one index meaning one sample
 * throughout, and searches them by time.
 */
#include "configurator/plot/sample_series.h"

#include <algorithm>

namespace configurator::plot {

void SampleSeries::add(const jobs::WatchSample& sample) {
  micros_.push_back(micros_.empty() ? sample.micros : std::max(sample.micros, micros_.back()));
  wall_.push_back(sample.wall_micros);
  for (size_t t = 0; t < values_.size(); ++t) {
    const bool has = t < sample.values.size() && sample.values[t].has_value();
    values_[t].push_back(has ? *sample.values[t] : kGap);
  }
}

// For times 10, 20, 20, 30 and us = 20 this gives 1, and first_after() gives 3.
size_t SampleSeries::first_at_or_after(int64_t us) const {
  return static_cast<size_t>(std::lower_bound(micros_.begin(), micros_.end(), us) - micros_.begin());
}

size_t SampleSeries::first_after(int64_t us) const {
  return static_cast<size_t>(std::upper_bound(micros_.begin(), micros_.end(), us) - micros_.begin());
}

}  // namespace configurator::plot
