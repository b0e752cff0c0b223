/*
 * Plays the serial line and the monitor at its far end, in memory and without time. The opener
 * hands the program a port that registers its receive handler and transmit source here. pump then
 * moves the bytes: take cuts what was sent into frames, handle answers them from the flash array
 * and the test's settings, and the queued answers go back through the handler. One port can be
 * open at a time, and the monitor must outlive it.
 */
#include "tests/flashprog/fake_monitor.h"

#include <memory>

#include "flashprog/hex_record.h"

namespace tarntest {

using flashprog::ACK;
using flashprog::ETX;
using flashprog::NAK;
using flashprog::STX;

class FakeMonitorPort : public platform::SerialPort {
 public:
  explicit FakeMonitorPort(FakeMonitor& m) : m_(m) { m_.port_open_ = true; }
  ~FakeMonitorPort() override { close(); }
  void set_receive_handler(ReceiveHandler h) override { m_.handler_ = std::move(h); }
  void set_transmit_source(platform::TransmitSource* source) override { m_.source_ = source; }
  // Nothing to start: pump asks the source for bytes by itself.
  void kick_transmitter() override {}
  bool configure(const platform::LineSettings& s) override {
    m_.last_baud = s.baud;
    return true;
  }
  platform::LineErrors take_line_errors() override { return {}; }
  bool lost() const override { return false; }
  std::string lost_reason() const override { return {}; }
  void close() override {
    // The destructor closes again. Without this check an old port, destroyed late, would clear the
    // handler and source of a newer one.
    if (closed_) return;
    closed_ = true;
    m_.handler_ = nullptr;
    m_.source_ = nullptr;
    m_.port_open_ = false;
  }

 private:
  FakeMonitor& m_;
  bool closed_ = false;
};

FakeMonitor::FakeMonitor() : flash(1u << 20, 0xFF) {}

platform::SerialOpener FakeMonitor::opener() {
  return [this](const std::string& path, const platform::LineSettings& s) {
    platform::OpenResult r;
    // A refused attempt is not counted in opens or opened_paths, and leaves the result without a
    // port.
    if (port_open_ || refuse_open) {
      r.error = path + (refuse_open ? ": No such file or directory" : ": busy");
      return r;
    }
    ++opens;
    last_baud = s.baud;
    opened_paths.push_back(path);
    r.port = std::make_unique<FakeMonitorPort>(*this);
    return r;
  };
}

bool FakeMonitor::pump() {
  bool news = false;
  // What the program queued is on the line at once: this monitor keeps no time.
  while (source_ && source_->waiting() > 0) {
    take(source_->take());
    news = true;
  }
  // Without a handler the answers stay queued for a later call.
  if (out_.empty() || !handler_) return news;
  while (!out_.empty() && handler_) {
    uint8_t b = out_.front();
    out_.pop_front();
    handler_(b);
  }
  return true;
}

namespace {
std::string hex4(unsigned v) {
  std::string s;
  for (int shift = 12; shift >= 0; shift -= 4) s += static_cast<char>(flashprog::hex_digit(v >> shift));
  return s;
}

// The checksum is the XOR of all bytes, STX and ETX included. For "1V" that is 02 ^ 31 ^ 56 ^ 03 =
// 66 in hex.
std::string framed(const std::string& inner) {
  std::string f = std::string(1, static_cast<char>(STX)) + inner + static_cast<char>(ETX);
  uint8_t sum = 0;
  for (char c : f) sum ^= static_cast<uint8_t>(c);
  return f + static_cast<char>(sum);
}

std::optional<unsigned> parse_hex(const std::string& s, size_t at, size_t n) {
  // Checked before any access, so a short frame gives nullopt.
  if (at + n > s.size()) return std::nullopt;
  unsigned v = 0;
  for (size_t i = 0; i < n; ++i) {
    auto d = flashprog::hex_value(s[at + i]);
    if (!d) return std::nullopt;
    v = v * 16 + *d;
  }
  return v;
}
}  // namespace

std::string FakeMonitor::dump_reply(uint16_t block) const {
  std::string inner = std::string("1R") + hex4(block);
  size_t base = (static_cast<size_t>(block) * flashprog::kBlocSize) % flash.size();
  for (size_t i = 0; i < flashprog::kBlocSize; ++i) {
    uint8_t b = flash[base + i];
    inner += static_cast<char>(flashprog::hex_digit(b >> 4));
    inner += static_cast<char>(flashprog::hex_digit(b));
  }
  return framed(inner);
}

void FakeMonitor::take(uint8_t b) {
  raw += static_cast<char>(b);
  // Tested first, because a checksum may have any value, even that of STX or ETX.
  if (checksum_next_) {
    collecting_ += static_cast<char>(b);
    checksum_next_ = false;
    in_frame_ = false;
    handle(collecting_);
    collecting_.clear();
    return;
  }
  if (in_frame_) {
    collecting_ += static_cast<char>(b);
    if (b == ETX) checksum_next_ = true;
    return;
  }
  if (b == STX) {
    in_frame_ = true;
    collecting_.assign(1, static_cast<char>(b));
    return;
  }
  // Outside a frame, M directly followed by R is a request. Unless the test supplies answers, only
  // request number requests_before_ack gets an ACK.
  if (b == 'R' && last_raw_ == 'M') {
    ++monitor_requests;
    if (answer_request)
      queue(answer_request(monitor_requests));
    else if (monitor_requests == requests_before_ack)
      queue(std::string(1, static_cast<char>(ACK)));
  }
  last_raw_ = static_cast<char>(b);
}

void FakeMonitor::handle(const std::string& f) {
  frames.push_back(f);
  // An M sent before this frame must not pair with an R after it.
  last_raw_ = 0;
  if (f.size() < 4) return;
  char order = f[2];
  if (order == 'F') {
    BlocFrame bf{};
    auto number = parse_hex(f, 3, 4);
    bool ok = number.has_value() && f.size() == flashprog::kBlocFrameSize;
    for (size_t i = 0; ok && i < flashprog::kBlocSize; ++i) {
      // Data starts at index 7, after STX, one character, the order and four digits; byte 2 is at
      // index 11.
      auto v = parse_hex(f, 7 + 2 * i, 2);
      if (!v) ok = false;
      else bf.data[i] = static_cast<uint8_t>(*v);
    }
    if (!ok) {
      queue(std::string(1, static_cast<char>(NAK)));
      return;
    }
    bf.number = static_cast<uint16_t>(*number);
    blocs.push_back(bf);
    BlocAnswer answer = BlocAnswer::Ack;
    // The block is already counted. With 3, blocks one and two are acknowledged and bloc_answer
    // applies from the third; with 0 it applies to every block.
    if (nak_from_bloc == 0 || static_cast<int>(blocs.size()) >= nak_from_bloc) answer = bloc_answer;
    // Only an acknowledged block reaches the flash.
    if (answer == BlocAnswer::Ack) {
      size_t base = (static_cast<size_t>(bf.number) * 16) % flash.size();
      for (size_t i = 0; i < flashprog::kBlocSize; ++i) flash[base + i] = bf.data[i];
      queue(std::string(1, static_cast<char>(ACK)));
    } else if (answer == BlocAnswer::Nak) {
      queue(std::string(1, static_cast<char>(NAK)));
    } else if (answer == BlocAnswer::Other) {
      queue("?");
    }
  } else if (order == 'R') {
    auto number = parse_hex(f, 3, 4);
    if (!number) return;
    // Logged even when the test has switched answers off.
    reads.push_back(static_cast<uint16_t>(*number));
    if (!answer_reads) return;
    std::optional<std::string> reply;
    if (read_reply) reply = read_reply(static_cast<uint16_t>(*number));
    queue(reply ? *reply : dump_reply(static_cast<uint16_t>(*number)));
  } else if (order == 'V') {
    if (answer_version) queue(version_prefix + framed("1V" + version));
  }
}

}  // namespace tarntest
