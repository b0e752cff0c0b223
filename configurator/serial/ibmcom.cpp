#include "configurator/serial/ibmcom.h"

#include <stdexcept>
#include <utility>

#include "configurator/serial/interrupts_off.h"

namespace configurator {

namespace {

// Speed argument, compared as 16 bits as the drive tools always did (38400
// arrives as the pattern 0x9600), to the rate in bit/s; 0 when unknown.
long rate_of(int baud) {
  struct Speed {
    int16_t code;
    long rate;
  };
  static constexpr Speed kSpeeds[] = {
      {3, 300},       {300, 300},     {6, 600},       {600, 600},
      {12, 1200},     {1200, 1200},   {24, 2400},     {2400, 2400},
      {48, 4800},     {4800, 4800},   {96, 9600},     {9600, 9600},
      {19, 19200},    {19200, 19200}, {38, 38400},    {static_cast<int16_t>(0x9600), 38400},
      {56, 57600},    {112, 115200},
  };
  const auto code = static_cast<int16_t>(baud);
  for (const Speed& s : kSpeeds) {
    if (s.code == code) return s.rate;
  }
  return 0;
}

// Made-up line status for an error, with the bits an 8250 would show:
// transmitter idle (0x60) and overrun, parity, framing, break.
int16_t line_status_of(const platform::LineErrors& e) {
  int lsr = 0x60;
  if (e.overrun) lsr |= 0x02;
  if (e.parity) lsr |= 0x04;
  if (e.framing) lsr |= 0x08;
  if (e.brk) lsr |= 0x10;
  return static_cast<int16_t>(lsr);
}

const std::string kNoPath;

std::string no_such_port(int port) { return "COM" + std::to_string(port) + ": no such port (1 to 4)"; }

}  // namespace

// The output buffer is what the line's transmitter takes bytes from. Each
// block that putsi_com queues is a frame to it (an order, as a rule), which
// it hands on whole where it can.
struct IbmCom::PortState : platform::TransmitSource {
  CircBuffer cb_in{kInSize};
  CircBuffer cb_out{kOutSize};
  // The end of every frame queued and not yet known taken, counted in bytes
  // ever queued; what is taken follows from the buffer's own count, however
  // the bytes left it. Every frame holds a byte, so the buffer's length
  // bounds how many are live.
  std::array<uint64_t, kOutSize> frame_ends{};
  size_t first_end = 0, ends = 0;
  uint64_t queued_total = 0;
  std::string device_path;
  platform::LineSettings settings;
  // Set when the open line was found lost; cleared by a successful open and
  // by reset_port.
  bool lost = false;
  std::string lost_reason;
  // Last: goes first, so that the line stops before the buffers go.
  std::unique_ptr<platform::SerialPort> line;

  size_t waiting() const override { return cb_out.char_count(); }
  uint8_t take() override { return cb_out.fetch_for_transmit().value_or(0); }

  size_t frame_length(size_t from) const override {
    const uint64_t count = static_cast<uint64_t>(cb_out.char_count());
    if (count > queued_total) return 0;  // bytes put some other way: not framed
    const uint64_t at = queued_total - count + from;
    for (size_t i = 0; i < ends; ++i) {
      const uint64_t end = frame_ends[(first_end + i) % kOutSize];
      if (end > at) return static_cast<size_t>(end - at);
    }
    return 0;
  }

  // `n` bytes were queued as one block.
  void queued_frame(uint16_t n) {
    queued_total += n;
    const uint64_t taken = queued_total - static_cast<uint64_t>(cb_out.char_count());
    while (ends > 0 && frame_ends[first_end] <= taken) {
      first_end = (first_end + 1) % kOutSize;
      --ends;
    }
    if (ends == kOutSize) return;  // cannot happen: every live frame holds a byte of the buffer
    frame_ends[(first_end + ends) % kOutSize] = queued_total;
    ++ends;
  }

  bool is_lost() {
    if (!lost && line && line->lost()) {
      lost = true;
      lost_reason = line->lost_reason();
      if (lost_reason.empty()) lost_reason = device_path + ": the line went away";
    }
    return lost;
  }

  void close_line() {
    if (!line) return;
    line->close();
    line.reset();
  }
};

IbmCom::IbmCom(platform::SerialOpener open) : open_(std::move(open)) {
  int port = 1;
  for (auto& p : ports_) {
    p = std::make_unique<PortState>();
    p->device_path = platform::com_port_device(port++);
  }
}

IbmCom::~IbmCom() {
  for (auto& p : ports_) p->close_line();
}

IbmCom::PortState* IbmCom::find_port(int port) const {
  if (port < 1 || port > kPorts) return nullptr;
  return ports_[static_cast<size_t>(port - 1)].get();
}

IbmCom::PortState& IbmCom::known_port(int port) const {
  if (PortState* p = find_port(port)) return *p;
  throw std::out_of_range(no_such_port(port));
}

void IbmCom::set_device_path(int port, std::string path) {
  if (PortState* p = find_port(port)) p->device_path = std::move(path);
}

const std::string& IbmCom::device_path(int port) const {
  const PortState* p = find_port(port);
  return p ? p->device_path : kNoPath;
}

int16_t IbmCom::init_port(int port, int baud, char parity, int databits, int stopbits) {
  PortState* const p = find_port(port);
  if (!p) return 0;
  platform::LineSettings s;
  s.baud = rate_of(baud);
  if (s.baud == 0) return 0;
  switch (parity) {
    case 'E': case 'e': s.parity = 'e'; break;
    case 'N': case 'n': s.parity = 'n'; break;
    case 'O': case 'o': s.parity = 'o'; break;
    default: return 0;
  }
  if (stopbits != 1 && stopbits != 2) return 0;
  s.stop_bits = stopbits;
  if (databits < 5 || databits > 8) return 0;
  s.data_bits = databits;

  // Until init_handl opens the device the settings are only kept for it.
  if (p->line && !p->line->configure(s)) return 0;
  p->settings = s;
  return 1;
}

int16_t IbmCom::init_handl(int port) {
  PortState* const p = find_port(port);
  if (!p) {
    last_error_ = no_such_port(port);
    return 0;
  }
  // Opened twice: let the first line go rather than hold the device twice.
  p->close_line();
  p->cb_in.reset_circ_buffer();

  platform::OpenResult opened = open_(p->device_path, p->settings);
  if (!opened.port) {
    last_error_ = opened.error.empty() ? p->device_path + ": cannot open" : opened.error;
    // A lost line stays lost until it opens again.
    if (p->lost) p->lost_reason = last_error_;
    return 0;
  }
  p->lost = false;
  p->lost_reason.clear();
  p->line = std::move(opened.port);
  CircBuffer* in = &p->cb_in;
  p->line->set_receive_handler([in](uint8_t c) { in->store_received(c); });
  p->line->set_transmit_source(p);
  last_error_.clear();
  return 1;
}

void IbmCom::init_buffer_out(int port) {
  if (PortState* p = find_port(port)) p->cb_out.reset_circ_buffer();
}

int16_t IbmCom::putsi_com(int port, const uint8_t* data, uint16_t n) {
  PortState* const p = find_port(port);
  if (!p) return 0;
  if (p->is_lost()) {
    // Sent into nothing; what the buffer held went the same way.
    p->cb_out.reset_circ_buffer();
    return n != 0 ? 1 : 0;
  }
  int16_t r = p->cb_out.puts_circ_buffer(data, n);
  if (r != 0) p->queued_frame(n);
  // enable_txmit_int: kicked even when nothing fitted, so that the queue
  // keeps draining. The bytes are counted before the kick: a transmitter
  // that just found the buffer empty is started again and strands nothing.
  if (p->line) {
    InterruptsOff hold;  // the PC's LCR and IER writes
    p->line->kick_transmitter();
  }
  return r != 0 ? 1 : 0;
}

int16_t IbmCom::check_port_hw(int port) {
  PortState* const p = find_port(port);
  if (!p) return -1;
  if (p->line) {
    platform::LineErrors errors = p->line->take_line_errors();
    if (errors.any()) {
      // A line error is reported once, as minus the line status (always below
      // -1), and the faulty byte is given up: the receive side has stored
      // it like any other, so the oldest waiting byte is dropped here.
      p->cb_in.take_byte();
      return static_cast<int16_t>(-line_status_of(errors));
    }
  }
  return p->cb_in.check_circ_buffer_fill();
}

int16_t IbmCom::getc_com(int port) {
  PortState* const p = find_port(port);
  if (!p) return 255;
  std::optional<uint8_t> c = p->cb_in.take_byte();
  return c ? *c : 255;
}

int16_t IbmCom::gets_com(uint8_t* data, int16_t n, int port) {
  PortState* const p = find_port(port);
  if (n <= 0 || !p) return 0;
  return p->cb_in.gets_circ_buffer(data, static_cast<uint16_t>(n));
}

int16_t IbmCom::reset_port(int port) {
  PortState* const p = find_port(port);
  if (!p) return 0;
  // Drops DTR and RTS and lets the device go; the buffers keep what they
  // hold.
  p->close_line();
  p->lost = false;
  p->lost_reason.clear();
  return 1;
}

bool IbmCom::line_lost(int port) {
  PortState* const p = find_port(port);
  return p && p->is_lost();
}

std::string IbmCom::lost_reason(int port) {
  PortState* const p = find_port(port);
  return p && p->is_lost() ? p->lost_reason : std::string();
}

CircBuffer& IbmCom::in_buffer(int port) { return known_port(port).cb_in; }
CircBuffer& IbmCom::out_buffer(int port) { return known_port(port).cb_out; }

}  // namespace configurator
