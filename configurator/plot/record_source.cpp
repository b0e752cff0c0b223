/*
 * Describes a finished record to the plot and gives up its samples in one go.
 */
#include "configurator/plot/record_source.h"

#include "cli/printable_text.h"

namespace configurator::plot {

PlotSubject RecordSource::subject() const {
  PlotSubject s;
  s.columns = record_.columns;
  s.title = cli::printable(name_) + (record_.cut_short ? " (its last line cut short, left out)" : "") +
            ", axis " + std::to_string(record_.axis);
  s.live = false;
  s.utc_offset_minutes = record_.utc_offset_minutes;
  return s;
}

void RecordSource::deliver(PlotModel& model) {
  if (delivered_) return;
  delivered_ = true;
  // Moves the series out, hence the flag against a second delivery; subject() needs only what
  // stays behind.
  model.take(std::move(record_.series));
}

}  // namespace configurator::plot
