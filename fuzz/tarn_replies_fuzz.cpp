// The flash programmer's reply readers: print_bloc, read_version and
// compare_bloc, on any bytes coming back from the line, all at once or in
// pieces. A reply may be read only as far as bytes were received after its
// STX; a short or damaged one must be reported as such (RXERROR); a whole one
// must be taken; with no ETX at all the wait ends only by the key.
//
// The dump and the version are taken only when their fields stand before an
// ETX. The compare judges only a reply that proves itself (whole, block 1,
// hex digits, checksum right): it passes the block on one that equals the
// file and reports a difference only on two that agree; otherwise it reads
// again, and the silent line then leaves the wait to the key.
//
// Input: a control byte (bits 0-1: which reader; bit 2: in pieces; bits 3-4:
// the block the compare holds), a seed for the piece sizes, then the bytes
// the line delivers. All at once they may overrun the 512-byte ring, which
// then holds only what came after its last lap; in pieces at most 511.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flashprog/errors.h"
#include "flashprog/hex_record.h"
#include "flashprog/tarn.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/test_host.h"

namespace {

using flashprog::Bloc;

// A line that takes every byte and never answers: the replies come from the input.
class SilentPort : public platform::SerialPort {
 public:
  void set_receive_handler(ReceiveHandler) override {}
  void set_transmit_source(platform::TransmitSource* source) override { source_ = source; }
  // Every byte leaves at once, so that no send waits.
  void kick_transmitter() override {
    while (source_ && source_->waiting() > 0) source_->take();
  }
  bool configure(const platform::LineSettings&) override { return true; }
  platform::LineErrors take_line_errors() override { return {}; }
  bool lost() const override { return false; }
  std::string lost_reason() const override { return {}; }
  void close() override {}

 private:
  platform::TransmitSource* source_ = nullptr;
};

enum class Reader { kPrintBloc, kReadVersion, kCompareBloc };

// What follows the STX of a whole reply: two bytes and the four of the
// block number or version, then for a block the 256 digits, ETX.
constexpr size_t kVersionAfterStx = 6;
constexpr size_t kDumpAfterStx = 6 + 256;

Bloc compare_bloc_of(unsigned pick) {
  Bloc b{};
  for (size_t i = 0; i < b.size(); ++i) {
    switch (pick) {
      case 0: b[i] = 0xFF; break;
      case 1: b[i] = static_cast<uint8_t>(i); break;
      case 2: b[i] = 0x00; break;
      default: b[i] = static_cast<uint8_t>(0xA5 ^ i); break;
    }
  }
  return b;
}

// The block's bytes if a reply for block 1 that proves itself starts at s:
// STX, two bytes, "0001", 256 hex digits, ETX, the XOR of all those.
std::optional<Bloc> proven_reply(std::string_view line, size_t s) {
  if (s + 265 > line.size() || line[s] != '\x02' || line[s + 263] != '\x03') return std::nullopt;
  uint8_t sum = 0;
  for (size_t i = s; i < s + 264; ++i) sum ^= static_cast<uint8_t>(line[i]);
  if (sum != static_cast<uint8_t>(line[s + 264])) return std::nullopt;
  unsigned number = 0;
  for (size_t i = 0; i < 4; ++i) {
    auto d = flashprog::hex_value(line[s + 3 + i]);
    if (!d) return std::nullopt;
    number = number * 16 + *d;
  }
  if (number != 1) return std::nullopt;
  Bloc b{};
  for (size_t i = 0; i < 128; ++i) {
    auto hi = flashprog::hex_value(line[s + 7 + 2 * i]);
    auto lo = flashprog::hex_value(line[s + 8 + 2 * i]);
    if (!hi || !lo) return std::nullopt;
    b[i] = static_cast<uint8_t>((*hi << 4) | *lo);
  }
  return b;
}

// Every reply in `line` that proves itself, first first.
std::vector<Bloc> proven_replies(std::string_view line) {
  std::vector<Bloc> out;
  for (size_t s = 0; s < line.size(); ++s)
    if (auto b = proven_reply(line, s)) out.push_back(*b);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const uint8_t control = in.byte();
  const uint8_t seed = in.byte();
  const Reader reader = static_cast<Reader>((control & 3) % 3);
  const bool in_pieces = control & 4;
  constexpr size_t kRing = flashprog::MonitorLink::kRingSize;
  const std::string line(in.take(in_pieces ? kRing - 1 : 4 * kRing));
  // What the ring holds of it when all comes at once: the bytes of the last lap.
  const std::string seen = line.substr(line.size() - line.size() % kRing);
  const Bloc mem_bloc = compare_bloc_of((control >> 3) & 3);

  testsupport::TestHost host;
  platform::Host h{host.console, host, host.clock, host, host,
                   [](const std::string&, const platform::LineSettings&) {
                     platform::OpenResult r;
                     r.port = std::make_unique<SilentPort>();
                     return r;
                   }};
  flashprog::Tarn tarn(h, flashprog::ProgramArgs{});
  FUZZ_CHECK(tarn.start(), "the silent line did not open");
  flashprog::MonitorLink& link = tarn.link();

  // The operator's key, long after any reply: it ends a wait that nothing else ends.
  const int32_t key_tick = host.clock.now() + 1000;
  host.press('x', key_tick);

  // The bytes arrive when the program waits: all at the first wait, or a
  // piece at each.
  size_t delivered = 0;
  uint32_t state = seed;
  host.on_pump = [&] {
    if (delivered == line.size()) return false;
    size_t n = line.size() - delivered;
    if (in_pieces) {
      state = state * 1103515245u + 12345u;
      n = std::min<size_t>(n, 1 + ((state >> 16) % 64));
    }
    for (size_t i = 0; i < n; ++i) link.com1_int(static_cast<uint8_t>(line[delivered + i]));
    delivered += n;
    return true;
  };

  const uint16_t start_out = link.out_pointer();
  size_t need = 0;
  int error = flashprog::NOERROR;
  switch (reader) {
    case Reader::kPrintBloc:
      error = tarn.orders().print_bloc();
      need = kDumpAfterStx;
      break;
    case Reader::kReadVersion:
      error = tarn.orders().read_version();
      need = kVersionAfterStx;
      break;
    case Reader::kCompareBloc:
      error = tarn.transfer().compare_bloc(0x0008, mem_bloc);
      break;
  }

  const size_t taken = static_cast<uint16_t>(link.out_pointer() - start_out) % flashprog::MonitorLink::kRingSize;

  if (reader == Reader::kCompareBloc) {
    FUZZ_CHECK(error == flashprog::NOERROR || error == flashprog::RXERROR || error == flashprog::DATADIFF ||
                   error == flashprog::USERBREAK,
               "compare gave %d", error);
    const std::vector<Bloc> proven = proven_replies(line);
    if (error == flashprog::NOERROR) {
      bool equal = false;
      for (const Bloc& b : proven) equal = equal || b == mem_bloc;
      FUZZ_CHECK(equal, "compare passed the block without a proven reply that equals it");
    }
    if (error == flashprog::DATADIFF) {
      bool agree = false;
      for (size_t i = 0; i < proven.size(); ++i)
        for (size_t j = i + 1; j < proven.size(); ++j) agree = agree || (proven[i] == proven[j] && proven[i] != mem_bloc);
      FUZZ_CHECK(agree, "compare reported a difference without two proven replies that agree");
    }
    if (!in_pieces) {
      // One delivery: the first proven reply the ring holds decides; any
      // other outcome reads again, and nothing more comes.
      const std::vector<Bloc> held = proven_replies(seen);
      const int want = !held.empty() && held.front() == mem_bloc ? flashprog::NOERROR : flashprog::USERBREAK;
      FUZZ_CHECK(error == want, "compare said %d of replies that give %d", error, want);
      FUZZ_CHECK((error == flashprog::USERBREAK) == (host.clock.now() >= key_tick),
                 "the key %s the compare's wait", error == flashprog::USERBREAK ? "did not end" : "ended");
    }
    return 0;
  }

  FUZZ_CHECK(host.clock.now() < key_tick || host.keys_left() == 1 || line.find('\x03') == std::string::npos,
             "a wait ran into the operator's key though an ETX came");

  // Any ETX raises new_tel, also one the ring lost again.
  const bool any_etx = line.find('\x03') != std::string::npos;
  const size_t npos = std::string::npos;
  const size_t etx = seen.find('\x03');
  const size_t stx = seen.find('\x02');
  // The dump and the version count only when their fields stand before an ETX.
  const size_t etx_after_stx = stx == npos ? npos : seen.find('\x03', stx + 1);
  const bool whole = etx_after_stx != npos && etx_after_stx >= stx + 1 + need;
  // Whole when the first ETX arrives: nothing can excuse refusing it then.
  const bool whole_at_etx = whole && etx != npos && stx < etx && etx + 1 >= stx + 1 + need;

  FUZZ_CHECK(error == flashprog::NOERROR || error == flashprog::RXERROR || error == flashprog::USERBREAK,
             "result %d", error);
  if (reader == Reader::kReadVersion && seen.empty()) {
    FUZZ_CHECK(error == flashprog::RXERROR && taken == 0, "no reply, yet %d", error);
    return 0;
  }
  if (error == flashprog::NOERROR && taken > 0) {
    // The reply was shown: all of it had come, and no byte past it was taken.
    FUZZ_CHECK(whole, "a reply of %zu bytes was shown", seen.size());
    FUZZ_CHECK(taken == stx + 1 + need, "%zu bytes taken for a reply that ends after %zu", taken, stx + 1 + need);
  }
  FUZZ_CHECK(error != flashprog::NOERROR || taken > 0, "nothing shown, yet no fault");
  if (error == flashprog::USERBREAK)
    FUZZ_CHECK(taken == 0 && host.keys_left() == 1 && host.peek() != 0, "a key ended the wait, yet none waits");
  if (whole_at_etx || (!in_pieces && whole && any_etx))
    FUZZ_CHECK(error == flashprog::NOERROR && taken == stx + 1 + need, "a whole reply was refused (%d, %zu taken)",
               error, taken);
  if (!in_pieces && any_etx && !whole)
    FUZZ_CHECK(error == flashprog::RXERROR, "a short reply was not reported (%d)", error);
  if (!any_etx)
    FUZZ_CHECK(error == flashprog::USERBREAK && taken == 0 && host.keys_left() == 1,
               "without an ETX: result %d, %zu taken", error, taken);
  return 0;
}
