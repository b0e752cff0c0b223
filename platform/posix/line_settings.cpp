/*
 * Translates line settings into termios flags and speeds, and checks a termios against them. One
 * table of baud rates and one mask of frame bits serve both directions, so what is applied and
 * what is compared stay in step. Support is decided in one place, which the applying code consults
 * before it changes anything.
 */
#include "platform/posix/line_settings.h"

#include <cctype>

namespace platform {

namespace {

struct SpeedEntry {
  long baud;
  speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

char parity_letter(char parity) { return static_cast<char>(std::tolower(static_cast<unsigned char>(parity))); }

tcflag_t size_bits(int data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// Does not validate: an unlisted size falls to CS8 and an unknown parity letter sets no parity
// bits. 7E2 gives CS7 | PARENB | CSTOPB.
tcflag_t frame_bits(const LineSettings& s) {
  tcflag_t bits = size_bits(s.data_bits);
  const char p = parity_letter(s.parity);
  if (p == 'e') bits |= PARENB;
  if (p == 'o') bits |= PARENB | PARODD;
  if (s.stop_bits == 2) bits |= CSTOPB;
  return bits;
}

// CSIZE covers a multi-bit field, so the old size must be cleared before a new one is ORed in; CS7
// ORed onto a leftover CS8 would still read as CS8.
constexpr tcflag_t kFrameMask = CSIZE | PARENB | PARODD | CSTOPB;

}  // namespace

std::optional<speed_t> termios_speed(long baud) {
  for (const auto& e : kSpeeds)
    if (e.baud == baud) return e.speed;
  return std::nullopt;
}

bool line_settings_supported(const LineSettings& s) {
  const char p = parity_letter(s.parity);
  return termios_speed(s.baud) && (p == 'n' || p == 'e' || p == 'o') && s.data_bits >= 5 && s.data_bits <= 8 &&
         (s.stop_bits == 1 || s.stop_bits == 2);
}

bool apply_line_settings(termios& t, const LineSettings& s) {
  if (!line_settings_supported(s)) return false;
  // Bytes pass untouched both ways; a byte with a parity or framing error is
  // kept as received (the counters report the error), a break reads as 0.
  t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
#ifdef IUCLC
  t.c_iflag &= ~IUCLC;
#endif
#ifdef IMAXBEL
  t.c_iflag &= ~IMAXBEL;
#endif
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
  t.c_cflag &= ~(kFrameMask | CRTSCTS);
  t.c_cflag |= frame_bits(s) | CLOCAL | CREAD | HUPCL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  // The dereferences rely on the support check at the top, which rejects speeds that are not in
  // the table.
  cfsetispeed(&t, *termios_speed(s.baud));
  cfsetospeed(&t, *termios_speed(s.baud));
  return true;
}

bool termios_matches(const termios& t, const LineSettings& s) {
  const auto speed = termios_speed(s.baud);
  return speed && cfgetospeed(&t) == *speed && cfgetispeed(&t) == *speed &&
         (t.c_cflag & kFrameMask) == frame_bits(s) && !(t.c_cflag & CRTSCTS) && !(t.c_iflag & (IXON | IXOFF));
}

// 7E2 gives 1 + 7 + 1 + 2 = 11.
int bits_per_frame(const LineSettings& s) {
  return 1 + s.data_bits + (parity_letter(s.parity) == 'n' ? 0 : 1) + s.stop_bits;
}

std::string describe(const LineSettings& s) {
  std::string text = std::to_string(s.baud) + " bit/s ";
  text += std::to_string(s.data_bits);
  text += static_cast<char>(std::toupper(static_cast<unsigned char>(s.parity)));
  text += std::to_string(s.stop_bits);
  return text;
}

}  // namespace platform
