// A drive under test with a clock the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "drivesim/drive.h"
#include "tests/drivesim/line_helpers.h"

namespace drivesim_test {

class DriveTest : public ::testing::Test {
 protected:
  static drivesim::DriveOptions quick(std::vector<int> axes = {1}) {
    drivesim::DriveOptions o;
    o.axes = std::move(axes);
    o.latency_us = 0;
    return o;
  }

  void make(drivesim::DriveOptions o) { drive_ = std::make_unique<drivesim::Drive>(std::move(o)); }

  drivesim::Drive& drive() {
    if (!drive_) make(quick());
    return *drive_;
  }

  // Feeds the bytes at the current time and returns what is due right away.
  std::string send(const std::string& input) {
    for (char c : input) drive().receive(static_cast<uint8_t>(c), now_us_);
    return drive().take_output(now_us_);
  }

  // Moves the clock on and returns what became due meanwhile.
  std::string wait_ms(int64_t ms) {
    now_us_ += ms * 1000;
    return drive().take_output(now_us_);
  }

  std::string read_param(int axis, int n) {
    return send(frame(std::string{static_cast<char>(0x30 + axis), 'R', pc(n)}));
  }

  int16_t value_of_answer(const std::string& answer) {
    EXPECT_EQ(answer.size(), 10u) << hex_bytes(answer);
    if (answer.size() != 10) return 0;
    return static_cast<int16_t>(std::stoi(answer.substr(4, 4), nullptr, 16));
  }

  std::unique_ptr<drivesim::Drive> drive_;
  int64_t now_us_ = 0;
};

}  // namespace drivesim_test
