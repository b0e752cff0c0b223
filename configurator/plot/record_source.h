// The samples of a record, all at once.
#pragma once

#include <string>

#include "configurator/plot/record_reader.h"
#include "configurator/plot/sample_source.h"

namespace configurator::plot {

class RecordSource : public SampleSource {
 public:
  // `name`: the record's file name, as the operator gave it.
  RecordSource(Record record, std::string name) : record_(std::move(record)), name_(std::move(name)) {}

  PlotSubject subject() const override;
  void deliver(PlotModel& model) override;
  std::optional<int32_t> deadline() const override { return std::nullopt; }
  void pause(bool) override {}

 private:
  Record record_;
  std::string name_;
  bool delivered_ = false;
};

}  // namespace configurator::plot
