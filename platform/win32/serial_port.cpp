#include "platform/win32/serial_port.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>

#include "platform/line_trace.h"
#include "platform/win32/windows_error.h"

namespace platform {

std::string com_port_device(int n) { return "COM" + std::to_string(n); }

OpenResult open_serial_port(const std::string& path, const LineSettings& settings, LineService& service) {
  return win32::ComPort::open(path, settings, service);
}

namespace win32 {

namespace {

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool supported(const LineSettings& s) {
  return s.baud >= 300 && s.baud <= 115200 && (s.parity == 'n' || s.parity == 'e' || s.parity == 'o') &&
         s.data_bits >= 5 && s.data_bits <= 8 && (s.stop_bits == 1 || s.stop_bits == 2);
}

int bits_per_frame(const LineSettings& s) { return 1 + s.data_bits + (s.parity == 'n' ? 0 : 1) + s.stop_bits; }

std::string describe(const LineSettings& s) {
  return std::to_string(s.baud) + " bit/s " + std::to_string(s.data_bits) +
         static_cast<char>(std::toupper(static_cast<unsigned char>(s.parity))) + std::to_string(s.stop_bits);
}

// Raw bytes both ways: no flow control of any kind, no character replaced
// or dropped, and an error does not stop reads and writes (it is counted).
DCB wanted_state(const DCB& from, const LineSettings& s) {
  DCB d = from;
  d.BaudRate = static_cast<DWORD>(s.baud);
  d.ByteSize = static_cast<BYTE>(s.data_bits);
  d.Parity = s.parity == 'e' ? EVENPARITY : s.parity == 'o' ? ODDPARITY : NOPARITY;
  d.StopBits = s.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  d.fBinary = TRUE;
  d.fParity = s.parity != 'n';
  d.fOutxCtsFlow = FALSE;
  d.fOutxDsrFlow = FALSE;
  d.fDtrControl = DTR_CONTROL_ENABLE;
  d.fRtsControl = RTS_CONTROL_ENABLE;
  d.fDsrSensitivity = FALSE;
  d.fTXContinueOnXoff = TRUE;
  d.fOutX = FALSE;
  d.fInX = FALSE;
  d.fErrorChar = FALSE;
  d.fNull = FALSE;
  d.fAbortOnError = FALSE;
  return d;
}

bool state_matches(const DCB& d, const LineSettings& s) {
  const DCB w = wanted_state(d, s);
  return d.BaudRate == w.BaudRate && d.ByteSize == w.ByteSize && d.Parity == w.Parity && d.StopBits == w.StopBits;
}

bool set_state(HANDLE h, const LineSettings& s) {
  DCB d{};
  d.DCBlength = sizeof d;
  if (!GetCommState(h, &d)) return false;
  DCB w = wanted_state(d, s);
  if (!SetCommState(h, &w)) return false;
  DCB got{};
  got.DCBlength = sizeof got;
  return GetCommState(h, &got) && state_matches(got, s);
}

bool is_com_name(const std::string& s, size_t digits_from) {
  size_t end = s.size();
  if (end > digits_from && s[end - 1] == ':') --end;
  if (end == digits_from) return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(digits_from), s.begin() + static_cast<std::ptrdiff_t>(end),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string com_device_name(const std::string& name) {
  if (name.size() > 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(name[2])) == 'M' && is_com_name(name, 3)) {
    std::string digits = name.substr(3);
    if (digits.back() == ':') digits.pop_back();
    return "\\\\.\\COM" + digits;
  }
  return name;
}

OpenResult ComPort::open(const std::string& path, const LineSettings& settings, LineService& service) {
  auto fail = [](std::string text) { return OpenResult{nullptr, std::move(text)}; };
  if (!supported(settings))
    return fail(path + ": unsupported line settings " + describe(settings) +
                " (300 to 115200 bit/s, parity N, E or O, 5 to 8 data bits, 1 or 2 stop bits)");
  const std::string device = com_device_name(path);
  // No sharing: the port is this process's alone until it lets it go.
  const HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(com_open_failure_message(path, GetLastError()));
  auto give_up = [&](std::string text) {
    CloseHandle(h);
    return fail(std::move(text));
  };
  DCB original{};
  original.DCBlength = sizeof original;
  if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &original))
    return give_up(path + ": not a serial port");
  if (!set_state(h, settings)) {
    SetCommState(h, &original);
    return give_up(path + ": the port does not take " + describe(settings));
  }
  // Reads wait for their bytes however long it takes (the one-byte read
  // that stands for the receive interrupt); writes take what they are given.
  COMMTIMEOUTS timeouts{};
  SetCommTimeouts(h, &timeouts);
  // What was waiting before we came is not ours.
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
  // A port without modem lines (a pseudo-terminal under Wine) refuses these.
  EscapeCommFunction(h, SETDTR);
  EscapeCommFunction(h, SETRTS);
  DWORD errors = 0;
  // What happened before was not on our line. A driver that does not answer
  // this counts no line errors for us.
  const bool counts_line_errors = ClearCommError(h, &errors, nullptr) != 0;
  std::unique_ptr<ComPort> port(new ComPort(path, h, original, settings, service));
  if (LineTrace* trace = service.trace()) trace->opened(path, settings, counts_line_errors);
  if (!port->read_.hEvent || !port->write_.hEvent) return OpenResult{nullptr, path + ": cannot make an event"};
  return OpenResult{std::move(port), {}};
}

ComPort::ComPort(std::string path, HANDLE handle, const DCB& original, const LineSettings& settings,
                 LineService& service)
    : path_(std::move(path)),
      handle_(handle),
      original_(original),
      service_(service),
      settings_(settings),
      // A COM port may be a UART or a virtual one that paces nothing.
      transmitter_(*this, Transmitter::Feed::kWhenSentInBursts, frame_time_ns(settings.baud, bits_per_frame(settings))) {
  read_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  write_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  service_.attach(*this);
}

ComPort::~ComPort() {
  close();
  if (read_.hEvent) CloseHandle(read_.hEvent);
  if (write_.hEvent) CloseHandle(write_.hEvent);
}

void ComPort::set_receive_handler(ReceiveHandler handler) {
  receive_ = std::move(handler);
  if (receive_) start_read();
}

void ComPort::set_transmit_source(TransmitSource* source) { transmitter_.set_source(source); }

void ComPort::kick_transmitter() {
  if (live()) transmitter_.kick(now_ns());
}

bool ComPort::configure(const LineSettings& settings) {
  if (!supported(settings) || !live()) return false;
  DCB before{};
  before.DCBlength = sizeof before;
  if (!GetCommState(handle_, &before)) return false;
  if (!set_state(handle_, settings)) {
    SetCommState(handle_, &before);
    return false;
  }
  settings_ = settings;
  transmitter_.set_frame_ns(frame_time_ns(settings.baud, bits_per_frame(settings)));
  if (LineTrace* trace = service_.trace()) trace->settings_changed(settings);
  return true;
}

void ComPort::note_line_errors() {
  DWORD e = 0;
  if (ClearCommError(handle_, &e, nullptr)) count_line_errors(e);
}

// ClearCommError's flags say what happened since the last call, whoever made
// it: each is counted for the program and traced once.
void ComPort::count_line_errors(DWORD flags) {
  LineErrors found;
  if (flags & (CE_OVERRUN | CE_RXOVER)) found.overrun = 1;
  if (flags & CE_RXPARITY) found.parity = 1;
  if (flags & CE_FRAME) found.framing = 1;
  if (flags & CE_BREAK) found.brk = 1;
  if (!found.any()) return;
  errors_.overrun += found.overrun;
  errors_.parity += found.parity;
  errors_.framing += found.framing;
  errors_.brk += found.brk;
  if (LineTrace* trace = service_.trace()) trace->line_errors(found);
}

LineErrors ComPort::take_line_errors() {
  if (closed_) return {};
  note_line_errors();
  return std::exchange(errors_, LineErrors{});
}

void ComPort::close() {
  if (closed_) return;
  closed_ = true;
  if (LineTrace* trace = service_.trace()) trace->closed();
  service_.detach(*this);
  receive_ = nullptr;
  transmitter_.set_source(nullptr);
  // The buffers of reads and writes under way are ours until they end.
  if (read_pending_ || write_pending_) {
    CancelIo(handle_);
    DWORD n = 0;
    if (read_pending_) GetOverlappedResult(handle_, &read_, &n, TRUE);
    if (write_pending_) GetOverlappedResult(handle_, &write_, &n, TRUE);
    read_pending_ = write_pending_ = false;
  }
  EscapeCommFunction(handle_, CLRDTR);
  EscapeCommFunction(handle_, CLRRTS);
  DCB original = original_;
  SetCommState(handle_, &original);
  CloseHandle(handle_);
}

void ComPort::mark_lost(DWORD error) {
  if (lost_) return;
  lost_ = true;
  lost_reason_ = com_loss_message(path_, error);
  if (LineTrace* trace = service_.trace()) trace->lost(lost_reason_);
}

// Reads stand for the receive interrupt: one byte asked for, ended when it
// comes. Ended at once or not, the byte is handed on by the next service.
void ComPort::start_read() {
  if (!live() || read_pending_ || !receive_) return;
  ResetEvent(read_.hEvent);
  if (!ReadFile(handle_, &read_byte_, 1, nullptr, &read_) && GetLastError() != ERROR_IO_PENDING) {
    mark_lost(GetLastError());
    return;
  }
  read_pending_ = true;
}

// A byte that comes while the transmitter is about to hand on waits for that
// service (Transmitter::receive_may_wait): one wake for both.
void ComPort::watched(std::vector<HANDLE>& out) const {
  if (!live()) return;
  const bool receive_waits = transmitter_.receive_may_wait(now_ns());
  if (read_pending_ && !receive_waits) out.push_back(read_.hEvent);
  // A write's end matters when bytes wait to follow it; otherwise the next
  // service finds it ended (or failed) without a wake of its own.
  if (write_pending_ && !to_write_.empty()) out.push_back(write_.hEvent);
}

std::optional<ServicedLine::Time> ComPort::next_due() const {
  if (!live()) return std::nullopt;
  const std::optional<int64_t> due = transmitter_.next_due();
  if (!due) return std::nullopt;
  return Time(std::chrono::nanoseconds(*due));
}

bool ComPort::service() {
  if (!live()) return false;
  note_line_errors();
  bool news = receive();
  if (live()) finish_write();
  if (live()) news |= transmitter_.service(now_ns(), true, service_.trace());
  return news || lost_;
}

// The receive interrupt: the byte the read waited for and everything the
// driver holds beside it.
bool ComPort::receive() {
  if (!read_pending_) {
    start_read();
    return lost_;
  }
  DWORD n = 0;
  if (!GetOverlappedResult(handle_, &read_, &n, FALSE)) {
    const DWORD e = GetLastError();
    if (e == ERROR_IO_INCOMPLETE) return false;
    read_pending_ = false;
    mark_lost(e);
    return true;
  }
  read_pending_ = false;
  received_.clear();
  if (n == 1) received_.push_back(read_byte_);
  // Traced as taken from the driver, before a loss found by the next read.
  auto trace_from = [this](size_t from) {
    if (LineTrace* trace = service_.trace(); trace && received_.size() > from)
      trace->received(received_.data() + from, received_.size() - from);
  };
  trace_from(0);
  COMSTAT status{};
  DWORD errors = 0;
  const bool status_known = ClearCommError(handle_, &errors, &status) != 0;
  if (status_known && status.cbInQue > 0) {
    const size_t had = received_.size();
    received_.resize(had + status.cbInQue);
    DWORD got = 0;
    ResetEvent(read_.hEvent);
    // The bytes are in the driver already: this read ends at once.
    if (!ReadFile(handle_, received_.data() + had, status.cbInQue, nullptr, &read_) &&
        GetLastError() != ERROR_IO_PENDING) {
      mark_lost(GetLastError());
    } else if (!GetOverlappedResult(handle_, &read_, &got, TRUE)) {
      mark_lost(GetLastError());
    }
    received_.resize(had + got);
    trace_from(had);
  }
  // After the bytes, as on POSIX: an event in the trace ends the frame being gathered.
  if (status_known) count_line_errors(errors);
  for (uint8_t b : received_) {
    if (!receive_) break;
    receive_(b);
  }
  start_read();
  return !received_.empty() || lost_;
}

// Everything is taken: what comes while a write is under way is the next.
std::optional<size_t> ComPort::write(std::span<const uint8_t> bytes) {
  to_write_.insert(to_write_.end(), bytes.begin(), bytes.end());
  if (!write_pending_) start_write();
  if (lost_) return std::nullopt;
  return bytes.size();
}

// The driver's output queue counts the bytes of every write under way that
// are not on the line yet.
std::optional<size_t> ComPort::queued() {
  COMSTAT status{};
  DWORD errors = 0;
  if (!ClearCommError(handle_, &errors, &status)) return std::nullopt;
  count_line_errors(errors);
  return static_cast<size_t>(status.cbOutQue) + to_write_.size();
}

void ComPort::finish_write() {
  if (!write_pending_) return;
  DWORD n = 0;
  if (!GetOverlappedResult(handle_, &write_, &n, FALSE)) {
    const DWORD e = GetLastError();
    if (e == ERROR_IO_INCOMPLETE) return;
    write_pending_ = false;
    mark_lost(e);
    return;
  }
  write_pending_ = false;
  if (!to_write_.empty()) start_write();
}

void ComPort::start_write() {
  if (!live() || write_pending_ || to_write_.empty()) return;
  writing_.swap(to_write_);
  to_write_.clear();
  ResetEvent(write_.hEvent);
  if (!WriteFile(handle_, writing_.data(), static_cast<DWORD>(writing_.size()), nullptr, &write_) &&
      GetLastError() != ERROR_IO_PENDING) {
    mark_lost(GetLastError());
    return;
  }
  write_pending_ = true;
}

}  // namespace win32

}  // namespace platform
