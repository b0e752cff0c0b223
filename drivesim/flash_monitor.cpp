/*
 * Carries out monitor orders against an in-memory flash image and builds the replies. order()
 * picks the order by its first character, checks the rest before acting, and hands back reply
 * bytes or an effect that the caller has to apply. Block orders give their address in 16-byte
 * units, whereas dump orders count 128-byte blocks.
 */
#include "drivesim/flash_monitor.h"

#include <stdexcept>

#include "drivesim/frame.h"

namespace drivesim {

namespace {
const std::string kAckByte(1, static_cast<char>(kAck));
const std::string kNakByte(1, static_cast<char>(kNak));
// 'F', four digits of the address in 16-byte units, two digits per byte.
constexpr size_t kBlockOrderSize = 1 + 4 + 2 * kBlockSize;
}  // namespace

void FlashImage::program(size_t address, std::string_view data) {
  // Bytes beyond the end of the image are dropped. Programming 0x3C over 0xF0 leaves 0x30.
  for (size_t i = 0; i < data.size() && address + i < bytes_.size(); ++i)
    bytes_[address + i] &= static_cast<uint8_t>(data[i]);
  ++writes_;
}

void FlashImage::load(std::vector<uint8_t> bytes) {
  if (bytes.size() != kFlashSize) throw std::invalid_argument("flash image must be 1 MiB");
  bytes_ = std::move(bytes);
}

FlashMonitor::Result FlashMonitor::order(std::string_view o, bool checksum_ok, FaultInjector& faults) {
  Result result;
  if (o.empty()) return result;
  switch (o[0]) {
    case 'F': {
      // The block frame is the one order answered either way, so that the
      // programmer never waits in vain.
      result.reply = kNakByte;
      if (!checksum_ok || o.size() != kBlockOrderSize) return result;
      auto unit16 = parse_hex(o.substr(1, 4));
      // A block starts on a 128-byte boundary, so the unit must be a multiple of 8: 0x0008 is byte
      // 128, while 0x0009 gets a NAK.
      if (!unit16 || *unit16 % (kBlockSize / 16) != 0) return result;
      std::string data;
      for (size_t i = 0; i < kBlockSize; ++i) {
        auto b = parse_hex(o.substr(5 + 2 * i, 2));
        if (!b) return result;
        data.push_back(static_cast<char>(*b));
      }
      // Asked only once the whole frame has proved well formed, so that bad frames don't advance
      // the count; a refusal leaves the flash untouched.
      if (faults.refuse_block()) return result;
      flash_.program(static_cast<size_t>(*unit16) * 16, data);
      result.reply = kAckByte;
      return result;
    }
    case 'R': {
      if (!checksum_ok) return result;
      auto block = o.size() == 5 ? parse_hex(o.substr(1, 4)) : std::nullopt;
      // Four digits can name 65536 blocks but the flash holds 8192, so 0x1FFF is the last one
      // accepted. block_dump() relies on this check to stay inside the image.
      if (!block || *block >= kFlashSize / kBlockSize)
        result.reply = kNakByte;
      else
        result.reply = block_dump(*block);
      return result;
    }
    case 'V':
      if (checksum_ok && o.size() == 2)
        result.reply = build_frame(std::string{address_char(axis_), 'V'} + kMonitorVersion);
      return result;
    case 'B':
      if (checksum_ok && o == "B ") result.effect = Effect::kLeave;
      return result;
    case 'C':
      if (checksum_ok && o == "CH") result.effect = Effect::kReset;
      return result;
    default:
      // D, E, O and W, and anything else, are taken without a word.
      return result;
  }
}

std::string FlashMonitor::block_dump(uint16_t block) const {
  std::string body{address_char(axis_), 'R'};
  body += hex4(block);
  const size_t base = static_cast<size_t>(block) * kBlockSize;
  for (size_t i = 0; i < kBlockSize; ++i) body += hex2(flash_.bytes()[base + i]);
  return build_frame(body);
}

}  // namespace drivesim
