// The drive's resident flash monitor, the flash programmer's peer, and the
// 1 MiB flash it programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drivesim/faults.h"

namespace drivesim {

inline constexpr size_t kFlashSize = 1u << 20;
inline constexpr size_t kBlockSize = 128;
inline constexpr char kMonitorVersion[] = "0501";

// NOR flash: erased bytes read 0xFF and programming can only clear bits.
class FlashImage {
 public:
  FlashImage() : bytes_(kFlashSize, 0xFF) {}

  void program(size_t address, std::string_view data);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Replaces the whole image (a saved image loaded at start); the size must be kFlashSize.
  void load(std::vector<uint8_t> bytes);
  // Counts programming operations, so that the program knows when to save.
  uint64_t writes() const { return writes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t writes_ = 0;
};

class FlashMonitor {
 public:
  enum class Effect { kNone, kLeave, kReset };
  struct Result {
    std::optional<std::string> reply;  // bytes to send back
    Effect effect = Effect::kNone;
  };

  explicit FlashMonitor(int axis) : axis_(axis) {}

  // One frame addressed to this monitor (body after the address character).
  Result order(std::string_view order, bool checksum_ok, FaultInjector& faults);

  FlashImage& flash() { return flash_; }
  const FlashImage& flash() const { return flash_; }

 private:
  std::string block_dump(uint16_t block) const;

  int axis_;
  FlashImage flash_;
};

}  // namespace drivesim
