/*
 * Holds samples between the sampler, which pushes them, and the plot, which collects them in
 * deliver(). The waiting list is the state the two share: it is filled in order of arrival and
 * emptied into the model at each delivery. Hooks that are not set are skipped, so a sampler that
 * runs its own loop can leave them empty.
 */
#include "configurator/plot/live_source.h"

#include "configurator/plot/parameter_units.h"
#include "configurator/tables.h"
#include "platform/cp437.h"

namespace configurator::plot {

LiveSource::LiveSource(std::vector<TraceColumn> columns, int axis, int utc_offset_minutes, LiveHooks hooks)
    : columns_(std::move(columns)), axis_(axis), utc_offset_minutes_(utc_offset_minutes), hooks_(std::move(hooks)) {}

PlotSubject LiveSource::subject() const {
  return PlotSubject{columns_, "axis " + std::to_string(axis_) + ", live", true, utc_offset_minutes_};
}

void LiveSource::deliver(PlotModel& model) {
  // The hook runs first because it may push samples, which then reach the model in this same pass.
  if (hooks_.after_wake) hooks_.after_wake();
  for (const jobs::WatchSample& s : waiting_) model.add(s);
  waiting_.clear();
}

std::optional<int32_t> LiveSource::deadline() const { return hooks_.deadline ? hooks_.deadline() : std::nullopt; }

void LiveSource::pause(bool paused) {
  if (hooks_.pause) hooks_.pause(paused);
}

std::vector<TraceColumn> live_columns(const std::vector<int>& numbers) {
  const ParamTable table;
  std::vector<TraceColumn> columns;
  for (int n : numbers) {
    std::string name;
    // Blanks are dropped at the start and after another blank, so "  Max   speed  " becomes "Max
    // speed " here and loses its last blank below.
    for (const char* p = table.param_name[n]; *p; ++p)
      if (*p != ' ' || (!name.empty() && name.back() != ' ')) name += *p;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    TraceColumn c{n, platform::cp437::to_utf8(name), {}};
    c.unit = unit_of(n, c.name);
    columns.push_back(std::move(c));
  }
  return columns;
}

}  // namespace configurator::plot
