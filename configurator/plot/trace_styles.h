// Each trace's colour: on the terminal (a PC foreground colour on black) and
// in the picture (on white), the same hue in both, told apart also by those
// who do not see red and green apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace configurator::plot {

struct TraceStyle {
  uint8_t attr;     // the terminal's attribute: the colour on black
  const char* svg;  // "#0072b2"
};

inline constexpr size_t kMaxTraces = 9;  // keys 1 to 9 show and hide them

const TraceStyle& trace_style(size_t trace);

}  // namespace configurator::plot
