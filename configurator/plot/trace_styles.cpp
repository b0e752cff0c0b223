#include "configurator/plot/trace_styles.h"

#include <array>

#include "platform/colours.h"

namespace configurator::plot {

namespace {

using namespace platform::colour;

// Okabe and Ito's colours for the picture; the nearest of the PC's on black.
constexpr std::array<TraceStyle, kMaxTraces> kStyles = {{
    {attribute(kLightCyan, kBlack), "#0072b2"},
    {attribute(kYellow, kBlack), "#e69f00"},
    {attribute(kLightGreen, kBlack), "#009e73"},
    {attribute(kLightMagenta, kBlack), "#cc79a7"},
    {attribute(kLightRed, kBlack), "#d55e00"},
    {attribute(kLightBlue, kBlack), "#56b4e9"},
    {attribute(kWhite, kBlack), "#000000"},
    {attribute(kBrown, kBlack), "#8b5a00"},
    {attribute(kLightGrey, kBlack), "#777777"},
}};

}  // namespace

const TraceStyle& trace_style(size_t trace) { return kStyles[trace % kStyles.size()]; }

}  // namespace configurator::plot
