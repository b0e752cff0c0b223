#include "platform/posix/key_decoder.h"

#include <array>
#include <optional>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace platform {

namespace {

constexpr char kEscByte = 0x1B;
constexpr uint16_t kEsc = 0x011B, kBackspace = 0x0E08, kEnter = 0x1C0D, kCtrlEnter = 0x1C0A;
constexpr uint16_t kShiftTab = 0x0F00, kCtrlF = 0x2106;
// Longest escape sequence we wait for; anything longer is noise.
constexpr size_t kMaxSequence = 32;

// Modifier bits of the xterm parameter (parameter - 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

int modifier_bits(int param) { return param >= 2 ? ((param - 1) & 0x0F) : 0; }

uint16_t scan(uint8_t s) { return static_cast<uint16_t>(s << 8); }

// F1..F12 with modifiers, by the BIOS's order: Alt before Ctrl before Shift.
uint16_t function_key(int n, int mods) {
  const bool alt = mods & (kAlt | kMeta), ctrl = mods & kCtrl, shift = mods & kShift;
  if (n >= 1 && n <= 10) {
    const auto k = static_cast<uint8_t>(n - 1);
    if (alt) return scan(static_cast<uint8_t>(0x68 + k));
    if (ctrl) return scan(static_cast<uint8_t>(0x5E + k));
    if (shift) return scan(static_cast<uint8_t>(0x54 + k));
    return scan(static_cast<uint8_t>(0x3B + k));
  }
  const uint8_t base = n == 11 ? 0x85 : 0x86;  // F11, F12; modified forms follow in steps of 2
  if (alt) return scan(static_cast<uint8_t>(base + 6));
  if (ctrl) return scan(static_cast<uint8_t>(base + 4));
  if (shift) return scan(static_cast<uint8_t>(base + 2));
  return scan(base);
}

enum Nav { kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel };

// Shift leaves the grey keys as they are; Ctrl and Alt give the enhanced keyboard's codes.
uint16_t nav_key(Nav k, int mods) {
  static constexpr std::array<uint8_t, 10> plain = {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53};
  static constexpr std::array<uint8_t, 10> ctrl = {0x77, 0x8D, 0x84, 0x73, 0x74, 0x75, 0x91, 0x76, 0x92, 0x93};
  static constexpr std::array<uint8_t, 10> alt = {0x97, 0x98, 0x99, 0x9B, 0x9D, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3};
  if (mods & (kAlt | kMeta)) return scan(alt[k]);
  if (mods & kCtrl) return scan(ctrl[k]);
  return scan(plain[k]);
}

std::optional<int> digit_function_key(uint8_t b) {
  if (b >= '1' && b <= '9') return b - '0';
  if (b == '0') return 10;
  return std::nullopt;
}

// Alt with an ordinary key (ESC prefix). Digits and Tab stand in for the
// function keys and Shift-Tab that desktops and consoles keep for themselves.
uint16_t alt_key(uint8_t b) {
  if (auto n = digit_function_key(b)) return function_key(*n, 0);
  switch (b) {
    case 0x09:
      return kShiftTab;
    case 0x08:
    case 0x7F:
      return scan(0x0E);
    case 0x0D:
      return scan(0x1C);
    case '-':
      return scan(0x82);
    case '=':
      return scan(0x83);
    case ' ':
      return 0x3920;
    default:
      break;
  }
  if (b >= 1 && b <= 26) b = static_cast<uint8_t>('a' + b - 1);
  const uint16_t v = bios_value_of_code(b);
  const unsigned key = v >> 8;
  // The digit row (a shifted symbol such as '!' or '@' with Alt) has Alt codes
  // of its own on the PC, 0x78 .. 0x83; its plain scan codes would read as other keys.
  if (key >= 0x02 && key <= 0x0D) return scan(key + 0x76);
  return key ? static_cast<uint16_t>(v & 0xFF00) : v;
}

// Keys reported as a character with modifiers (CSI u, xterm's modifyOtherKeys).
std::optional<uint16_t> character_key(int cp, int mods) {
  const bool alt = mods & (kAlt | kMeta), ctrl = mods & kCtrl, shift = mods & kShift;
  switch (cp) {
    case 9:
      return (shift || alt) ? kShiftTab : bios_value_of_code(9);
    case 13:
      return alt ? scan(0x1C) : ctrl ? kCtrlEnter : kEnter;
    case 27:
      return kEsc;
    case 8:
    case 127:
      return kBackspace;
    default:
      break;
  }
  if (cp >= 0x20 && cp < 0x7F) {
    auto b = static_cast<uint8_t>(cp);
    if (shift && b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
    if (ctrl && ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))) b = static_cast<uint8_t>((b & 0x1F));
    return alt ? alt_key(b) : bios_value_of_code(b);
  }
  if (auto c = cp437::from_unicode(static_cast<char32_t>(cp))) return bios_value_of_code(*c);
  return std::nullopt;
}

struct Sequence {
  bool complete = false;  // false: more bytes needed
  bool runaway = false;   // too long to be a key: the rest up to its final byte is dropped too
  size_t length = 0;      // bytes used, from the ESC
  std::optional<uint16_t> value;
};

struct Params {
  std::array<int, 4> v{-1, -1, -1, -1};
  size_t count = 0;
  bool private_marker = false;
  int get(size_t i, int dflt) const { return i < count && v[i] >= 0 ? v[i] : dflt; }
};

// ESC [ n ~ and the rxvt forms n $ (Shift), n ^ (Ctrl), n @ (Ctrl-Shift).
std::optional<uint16_t> tilde_key(const Params& p, char final, TerminalFamily family, int extra) {
  const int n = p.get(0, 1);
  int mods = modifier_bits(p.get(1, 1)) | extra;
  if (final == '$') mods |= kShift;
  if (final == '^') mods |= kCtrl;
  if (final == '@') mods |= kCtrl | kShift;
  switch (n) {
    case 1:
    case 7:
      return nav_key(kHome, mods);
    case 2:
      return nav_key(kIns, mods);
    case 3:
      return nav_key(kDel, mods);
    case 4:
    case 8:
      return nav_key(kEnd, mods);
    case 5:
      return nav_key(kPgUp, mods);
    case 6:
      return nav_key(kPgDn, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return function_key(n - 10, mods);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return function_key(n - 11, mods);
    case 23:
    case 24:
      if (family == TerminalFamily::kXterm) return function_key(n - 12, mods);
      return function_key(n - 22, mods | kShift);
    case 25:
    case 26:
      return function_key(n - 22, mods | kShift);  // Shift-F3, Shift-F4
    case 28:
    case 29:
      return function_key(n - 23, mods | kShift);  // Shift-F5, Shift-F6
    case 31:
    case 32:
    case 33:
    case 34:
      return function_key(n - 24, mods | kShift);  // Shift-F7 .. Shift-F10
    case 27:
      if (final == '~') return character_key(p.get(2, -1), mods);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Final letters shared by CSI and SS3 forms.
std::optional<uint16_t> letter_key(char final, int mods) {
  switch (final) {
    case 'A':
      return nav_key(kUp, mods);
    case 'B':
      return nav_key(kDown, mods);
    case 'C':
      return nav_key(kRight, mods);
    case 'D':
      return nav_key(kLeft, mods);
    case 'H':
      return nav_key(kHome, mods);
    case 'F':
      return nav_key(kEnd, mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return function_key(final - 'P' + 1, mods);
    case 'Z':
      return kShiftTab;
    default:
      return std::nullopt;
  }
}

std::optional<uint16_t> csi_key(const Params& p, char final, TerminalFamily family, int extra) {
  if (p.private_marker) return std::nullopt;  // replies, not keys
  if (final == '~' || final == '$' || final == '^' || final == '@') return tilde_key(p, final, family, extra);
  if (final == 'u') return character_key(p.get(0, -1), modifier_bits(p.get(1, 1)) | extra);
  // ESC [1;5A; old xterm and Konsole also sent the modifier alone, ESC [5A.
  int param = 1;
  if (p.count >= 2)
    param = p.get(1, 1);
  else if (p.count == 1 && p.get(0, 1) > 1)
    param = p.get(0, 1);
  const int mods = modifier_bits(param) | extra;
  if (final >= 'a' && final <= 'd') return letter_key(static_cast<char>(final - 'a' + 'A'), mods | kShift);  // rxvt
  return letter_key(final, mods);
}

// SS3: application cursor keys, F1-F4, the application keypad, rxvt's Ctrl arrows.
std::optional<uint16_t> ss3_key(const Params& p, char final, int extra) {
  const int mods = (p.count ? modifier_bits(p.get(p.count - 1, 1)) : 0) | extra;
  if (final >= 'a' && final <= 'd') return letter_key(static_cast<char>(final - 'a' + 'A'), mods | kCtrl);
  if (final >= 'p' && final <= 'y') {
    static constexpr std::array<uint8_t, 10> pad = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    const int d = final - 'p';
    return static_cast<uint16_t>(scan(pad[static_cast<size_t>(d)]) | ('0' + d));
  }
  switch (final) {
    case 'M':
      return kEnter;
    case 'j':
      return 0x372A;
    case 'k':
      return 0x4E2B;
    case 'l':
      return 0x332C;
    case 'm':
      return 0x4A2D;
    case 'n':
      return 0x532E;
    case 'o':
      return 0x352F;
    case 'X':
      return 0x0D3D;
    default:
      return letter_key(final, mods);
  }
}

// Parses ESC [ ... or ESC O ... starting at `start` (the ESC).
Sequence parse_sequence(std::string_view s, size_t start, TerminalFamily family, int extra = 0) {
  const char intro = s[start + 1];
  size_t i = start + 2;
  Sequence seq;
  if (intro == '[' && i < s.size() && s[i] == '[') {  // Linux console F1-F5: ESC [ [ A .. E
    if (i + 1 >= s.size()) return seq;
    const char c = s[i + 1];
    seq.complete = true;
    seq.length = i + 2 - start;
    if (c >= 'A' && c <= 'E') seq.value = function_key(c - 'A' + 1, extra);
    return seq;
  }
  Params p;
  int cur = -1;
  bool any = false;
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (i - start >= kMaxSequence || c < 0x20 || c >= 0x7F) {
      // Not a key sequence after all: drop what came before this byte.
      seq.complete = true;
      seq.runaway = i - start >= kMaxSequence;
      seq.length = i - start;
      return seq;
    }
    if (c >= '0' && c <= '9') {
      cur = (cur < 0 ? 0 : cur) * 10 + (c - '0');
      if (cur > 99999) cur = 99999;
      any = true;
    } else if (c == ';' || c == ':') {
      if (p.count < p.v.size()) p.v[p.count++] = cur;
      cur = -1;
      any = true;
    } else if (c >= 0x3C && c <= 0x3F) {
      p.private_marker = true;
    } else if (c == '$' && intro == '[') {
      break;  // rxvt's Shift form ends here
    } else if (c >= 0x20 && c <= 0x2F) {
      // intermediate bytes: no key uses them
    } else {
      break;  // final byte 0x40..0x7E
    }
  }
  if (i >= s.size()) return seq;
  if (any && p.count < p.v.size()) p.v[p.count++] = cur;
  seq.complete = true;
  seq.length = i + 1 - start;
  seq.value = intro == '[' ? csi_key(p, s[i], family, extra) : ss3_key(p, s[i], extra);
  return seq;
}

}  // namespace

TerminalFamily family_of_term(std::string_view term) {
  if (term == "linux" || term.starts_with("linux-")) return TerminalFamily::kLinuxConsole;
  if (term.starts_with("rxvt") || term.starts_with("urxvt")) return TerminalFamily::kRxvt;
  return TerminalFamily::kXterm;
}

KeyDecoder::KeyDecoder(TerminalFamily family, bool utf8) : family_(family), utf8_(utf8) {}

void KeyDecoder::feed(std::string_view bytes, std::vector<uint16_t>& keys) {
  pending_.append(bytes);
  while (!pending_.empty()) {
    const size_t n = decode_one(false, keys);
    if (n == 0) break;
    pending_.erase(0, n);
  }
}

void KeyDecoder::expire(std::vector<uint16_t>& keys) {
  while (!pending_.empty()) pending_.erase(0, decode_one(true, keys));
}

void KeyDecoder::finish(std::vector<uint16_t>& keys) {
  expire(keys);
  discarding_ = false;
  prefix_ = Prefix::kNone;
}

void KeyDecoder::set_prefixes(bool on) {
  prefixes_ = on;
  if (!on) prefix_ = Prefix::kNone;
}

size_t KeyDecoder::decode_one(bool final, std::vector<uint16_t>& keys) {
  const auto b = static_cast<uint8_t>(pending_[0]);
  if (discarding_) {
    if (b >= 0x20 && b <= 0x7E) {
      discarding_ = b < 0x40;  // parameters go on; the final byte ends it
      return 1;
    }
    discarding_ = false;
  }
  if (b == kEscByte) return decode_escape(final, keys);
  if (b >= 0x80) {
    if (utf8_) return decode_utf8(final, keys);
    if (auto c = cp437::from_unicode(b)) deliver(bios_value_of_code(*c), keys);  // Latin-1
    return 1;
  }
  switch (b) {
    case 0x08:
    case 0x7F:
      deliver(kBackspace, keys);
      break;
    case 0x0D:
      deliver(kEnter, keys);
      break;
    case 0x0A:
      deliver(kCtrlEnter, keys);
      break;
    default:
      deliver(bios_value_of_code(b), keys);
      break;
  }
  return 1;
}

size_t KeyDecoder::decode_escape(bool final, std::vector<uint16_t>& keys) {
  const std::string_view s = pending_;
  if (s.size() == 1) {
    if (!final) return 0;
    deliver(kEsc, keys);
    return 1;
  }
  const char b = s[1];
  if (b == '[' || b == 'O') {
    const Sequence seq = parse_sequence(s, 0, family_);
    discarding_ = seq.runaway;
    if (!seq.complete) {
      if (!final) return 0;
      if (s.size() == 2) deliver(scan(b == '[' ? 0x1A : 0x18), keys);  // Alt-[ or Alt-O after all
      return s.size();  // a cut-off sequence: noise
    }
    if (seq.value) deliver(*seq.value, keys);
    return seq.length;
  }
  if (b == kEscByte) {
    // ESC ESC [ ...: rxvt's Alt with a key sequence. Otherwise Esc twice.
    if (s.size() == 2) {
      if (!final) return 0;
      deliver(kEsc, keys);
      return 1;
    }
    if (s[2] == '[' || s[2] == 'O') {
      const Sequence seq = parse_sequence(s, 1, family_, kAlt);
      discarding_ = seq.runaway;
      if (!seq.complete) {
        if (!final) return 0;
        deliver(kEsc, keys);
        return 1;
      }
      if (seq.value) deliver(*seq.value, keys);
      return 1 + seq.length;
    }
    deliver(kEsc, keys);
    return 1;
  }
  if (static_cast<uint8_t>(b) >= 0x80) {
    // Alt with a non-ASCII character: the PC has no such key; take the character.
    return 1;
  }
  deliver(alt_key(static_cast<uint8_t>(b)), keys);
  return 2;
}

size_t KeyDecoder::decode_utf8(bool final, std::vector<uint16_t>& keys) {
  const auto lead = static_cast<uint8_t>(pending_[0]);
  size_t len = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return 1;  // not a lead byte
  }
  for (size_t i = 1; i < len; ++i) {
    if (i >= pending_.size()) return final ? 1 : 0;
    const auto c = static_cast<uint8_t>(pending_[i]);
    if ((c & 0xC0) != 0x80) return 1;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return len;
  if (auto c = cp437::from_unicode(cp)) deliver(bios_value_of_code(*c), keys);
  return len;
}

void KeyDecoder::deliver(uint16_t value, std::vector<uint16_t>& keys) {
  const auto low = static_cast<uint8_t>(value & 0xFF);
  switch (prefix_) {
    case Prefix::kNone:
      if (value == kCtrlF && prefixes_)
        prefix_ = Prefix::kFunction;
      else
        keys.push_back(value);
      return;
    case Prefix::kFunction:
      prefix_ = Prefix::kNone;
      if (auto n = digit_function_key(low)) {
        keys.push_back(function_key(*n, 0));
      } else if (low == 's' || low == 'S') {
        prefix_ = Prefix::kShift;
      } else if (low == 'c' || low == 'C') {
        prefix_ = Prefix::kCtrl;
      } else if (low == 'a' || low == 'A') {
        prefix_ = Prefix::kAlt;
      } else if (value == 0x0F09) {
        keys.push_back(kShiftTab);
      } else if (value == kCtrlF) {
        keys.push_back(kCtrlF);
      }
      return;
    case Prefix::kShift:
    case Prefix::kCtrl:
    case Prefix::kAlt: {
      const int mods = prefix_ == Prefix::kShift ? kShift : prefix_ == Prefix::kCtrl ? kCtrl : kAlt;
      prefix_ = Prefix::kNone;
      if (auto n = digit_function_key(low)) keys.push_back(function_key(*n, mods));
      return;
    }
  }
}

}  // namespace platform
