// Counts a program's sleeps on their way to the waiter they are meant for.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/waiter.h"

namespace testsupport {

class CountingWaiter : public platform::Waiter {
 public:
  explicit CountingWaiter(platform::Waiter& inner) : inner_(inner) {}
  void wait(std::optional<int32_t> deadline) override {
    ++waits;
    inner_.wait(deadline);
  }
  void wait_for_line(std::optional<int32_t> deadline) override {
    ++waits;
    inner_.wait_for_line(deadline);
  }
  unsigned waits = 0;

 private:
  platform::Waiter& inner_;
};

}  // namespace testsupport
