// The unit a plot gives a parameter's values: rpm for 68, the instant
// speed; for the others the unit their name ends in, if it ends in one.
#pragma once

#include <string>
#include <string_view>

namespace configurator::plot {

std::string unit_of(int number, std::string_view name);

}  // namespace configurator::plot
