#include "configurator/plot/parameter_units.h"

#include <array>

namespace configurator::plot {

namespace {

constexpr int kInstantSpeed = 68;
// Units a parameter's name may end in (as "Instant speed rpm" does).
constexpr std::array<std::string_view, 12> kUnitWords = {"rpm", "A", "mA", "V", "mV", "s", "ms", "us",
                                                         "Hz", "kHz", "%", "\xC2\xB0" "C"};

}  // namespace

std::string unit_of(int number, std::string_view name) {
  if (number == kInstantSpeed) return "rpm";
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const size_t blank = name.rfind(' ');
  if (blank == std::string_view::npos) return {};  // a name of one word has no unit after it
  const std::string_view last = name.substr(blank + 1);
  for (std::string_view unit : kUnitWords)
    if (last == unit) return std::string(unit);
  return {};
}

}  // namespace configurator::plot
