// Readable names for test cases that take line settings.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "platform/serial_port.h"

namespace platform {

// Turns one set of line settings into a text for failure messages and a test name: 9600, 8, 'N', 1
// prints as "9600 bit/s 8N1" and is named "9600_8N1".
inline void PrintTo(const LineSettings& s, std::ostream* os) {
  *os << s.baud << " bit/s " << s.data_bits << s.parity << s.stop_bits;
}

}  // namespace platform

struct SettingsName {
  std::string operator()(const ::testing::TestParamInfo<platform::LineSettings>& info) const {
    const auto& s = info.param;
    // Test names may hold only letters, digits and underscores, hence "other" for a parity such as
    // '?' and, below, "minus5" for -5.
    std::string parity = std::isalnum(static_cast<unsigned char>(s.parity)) ? std::string(1, s.parity) : "other";
    return (s.baud < 0 ? "minus" + std::to_string(-s.baud) : std::to_string(s.baud)) + "_" +
           std::to_string(s.data_bits) + parity + std::to_string(s.stop_bits);
  }
};
