// readcom fed through the port's input buffer: bursts of received bytes, each
// followed by one pass of the main loop. Beside the real link runs a plain
// reading of the answer rules; every pass must agree with it on the count of
// ETX consumed, the receive text, every parameter value, the answering axis
// and the bytes left waiting in the port.
//
// Input: one control byte (bit 0: offline, so that answers are echoed), then
// bursts: a length byte (below 200 the length itself, else (L - 199) * 64,
// which reaches past the port's 2,000 bytes) and that many received bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "configurator/drive_link.h"
#include "configurator/link_screen.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/test_host.h"

namespace {

using configurator::kParamCount;

constexpr size_t kPortBuffer = configurator::IbmCom::kInSize;
constexpr size_t kTextMax = configurator::DriveLink::kReceiveTextSize - 1;
constexpr size_t kTrim = configurator::DriveLink::kTrimLength;

// The answer rules read plainly, on a std::string.
struct AnswerModel {
  std::deque<uint8_t> port;  // what waits in the input buffer
  std::string text;          // the receive text
  int16_t values[kParamCount];
  int16_t rx_last_axeadd = 0;
  unsigned bad_checksums = 0;
  bool stored[kParamCount];

  void receive(uint8_t b) {
    if (port.size() < kPortBuffer) port.push_back(b);  // a full buffer drops the byte
  }

  int readcom() {
    std::memset(stored, 0, sizeof stored);
    if (port.empty()) return 0;
    // What does not fit the receive text waits in the port.
    while (!port.empty() && text.size() < kTextMax) {
      const uint8_t b = port.front();
      port.pop_front();
      text += static_cast<char>(b == 0 ? 0xFF : b);
    }
    while (text.size() > kTrim) {
      const size_t e = text.find('\x03');
      if (e == std::string::npos) {
        text.clear();
        break;
      }
      text.erase(0, e + 1);
    }
    int count = 0;
    for (size_t e; (e = text.find('\x03')) != std::string::npos;) {
      if (e < 8 || text[e - 8] != '\x02') {
        ++count;
        text.erase(0, e + 1);
        continue;
      }
      // An answer waits for its checksum, the byte after the ETX.
      if (e + 1 >= text.size()) break;
      ++count;
      uint8_t x = 0;
      for (size_t i = e - 8; i <= e; ++i) x ^= static_cast<uint8_t>(text[i]);
      const auto chk = static_cast<uint8_t>(text[e + 1]);
      size_t last = e + 1;
      if (chk == x || (chk == 0xFF && x == 0)) {  // a received 0x00 reads 0xFF
        rx_last_axeadd = static_cast<int16_t>(static_cast<uint8_t>(text[e - 7]) - 0x30);
        const int p = static_cast<uint8_t>(text[e - 5]) - 0x30;
        const std::string digits = text.substr(e - 4, 4);
        const long v = std::strtol(digits.c_str(), nullptr, 16);
        if (p >= 0 && p < kParamCount) {
          values[p] = static_cast<int16_t>(v & 0xFFFF);
          stored[p] = true;
        }
      } else {
        ++bad_checksums;
        if (chk == 0x02) last = e;  // may begin the next answer
      }
      text.erase(0, last + 1);
    }
    return count;
  }
};

size_t burst_length(uint8_t l) { return l < 200 ? l : static_cast<size_t>(l - 199) * 64; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const uint8_t control = in.byte();

  testsupport::TestHost host;
  // The port is never opened: its input buffer is filled here, as the line's
  // receiving side would.
  configurator::IbmCom com{[](const std::string&, const platform::LineSettings&) { return platform::OpenResult{}; }};
  configurator::TypeAhead keys{host};
  configurator::ParamTable params;
  params.start_up();
  // Values that no answer in the seeds gives, so that a stray store shows.
  for (int p = 0; p < kParamCount; ++p) params.param_value[p] = static_cast<int16_t>(0x5A00 + p);
  const configurator::ParamTable before = params;
  configurator::Messages messages;
  const int16_t mode = (control & 1) ? 0 : 1;
  const int16_t axe_add = 1;
  const int32_t delta_50ms = 1;
  configurator::DriveLink link{configurator::LinkContext{com, 1, host.clock, host, keys, params, mode, axe_add,
                                                         delta_50ms}};
  configurator::LinkScreen screen{host.console, messages};
  link.clear_receive_text();

  AnswerModel model;
  std::memcpy(model.values, params.param_value, sizeof model.values);
  configurator::CircBuffer& cb_in = com.in_buffer(1);

  auto pass = [&](int n) {
    int16_t old[kParamCount];
    std::memcpy(old, params.param_value, sizeof old);
    const int got = link.readcom();
    const int want = model.readcom();
    // Offline, the last answer taken is echoed as the program does.
    if (const std::optional<std::string> echo = link.take_echo()) {
      FUZZ_CHECK(mode == 0, "pass %d: an echo while online", n);
      FUZZ_CHECK(echo->size() == 7, "pass %d: an echo of %zu characters", n, echo->size());
      screen.echo(*echo);
    }
    FUZZ_CHECK(got == want, "pass %d: readcom returned %d, %d ETX consumed", n, got, want);
    const std::string_view text = link.receive_text();
    FUZZ_CHECK(text.size() <= kTextMax, "pass %d: receive text of %zu characters", n, text.size());
    FUZZ_CHECK(text == model.text, "pass %d: receive text differs (%zu against %zu characters)", n, text.size(),
               model.text.size());
    for (int p = 0; p < kParamCount; ++p) {
      FUZZ_CHECK(old[p] == params.param_value[p] || model.stored[p],
                 "pass %d: parameter %d changed without an answer frame for it", n, p);
      FUZZ_CHECK(params.param_value[p] == model.values[p], "pass %d: parameter %d is %d, the answers give %d", n, p,
                 params.param_value[p], model.values[p]);
    }
    FUZZ_CHECK(link.bad_checksums() == model.bad_checksums, "pass %d: %u answers dropped for their checksum, want %u",
               n, link.bad_checksums(), model.bad_checksums);
    FUZZ_CHECK(link.rx_last_axeadd() == model.rx_last_axeadd, "pass %d: rx_last_axeadd %d, want %d", n,
               link.rx_last_axeadd(), model.rx_last_axeadd);
    FUZZ_CHECK(static_cast<size_t>(cb_in.check_circ_buffer_fill()) == model.port.size(),
               "pass %d: %d bytes wait in the port, want %zu", n, cb_in.check_circ_buffer_fill(), model.port.size());
  };

  int n = 0;
  while (!in.empty()) {
    const std::string_view burst = in.take(burst_length(in.byte()));
    for (char c : burst) {
      cb_in.store_received(static_cast<uint8_t>(c));
      model.receive(static_cast<uint8_t>(c));
    }
    pass(++n);
  }
  // Later passes take what waited in the port.
  while (!model.port.empty()) pass(++n);

  FUZZ_CHECK(std::memcmp(params.param_name, before.param_name, sizeof params.param_name) == 0,
             "a parameter name changed");
  FUZZ_CHECK(std::memcmp(params.param_oldvalue, before.param_oldvalue, sizeof params.param_oldvalue) == 0,
             "param_oldvalue changed");
  const int row = host.console.cursor_row(), col = host.console.cursor_col();
  FUZZ_CHECK(row >= 1 && row <= 25 && col >= 1 && col <= 80, "cursor left the screen: %d,%d", col, row);
  return 0;
}
