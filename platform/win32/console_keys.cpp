#include "platform/win32/console_keys.h"

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace platform::win32 {

namespace {

// Virtual-key codes, as winuser.h has them.
constexpr uint16_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkEscape = 0x1B, kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkPause = 0x13,
                   kVkCapital = 0x14, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
                   kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkInsert = 0x2D,
                   kVkDelete = 0x2E, kVkLWin = 0x5B, kVkRWin = 0x5C, kVkApps = 0x5D, kVkF1 = 0x70, kVkF10 = 0x79,
                   kVkF11 = 0x7A, kVkF12 = 0x7B, kVkNumLock = 0x90, kVkScroll = 0x91, kVkLShift = 0xA0,
                   kVkRMenu = 0xA5;

constexpr uint16_t extended(int scan) { return static_cast<uint16_t>(scan << 8); }

struct Navigation {
  uint16_t vk;
  uint8_t plain, ctrl;  // scan codes; 0: the BIOS gave nothing
};
constexpr Navigation kNavigation[] = {
    {kVkHome, 0x47, 0x77},  {kVkUp, 0x48, 0},       {kVkPrior, 0x49, 0x84},  {kVkLeft, 0x4B, 0x73},
    {kVkRight, 0x4D, 0x74}, {kVkEnd, 0x4F, 0x75},   {kVkDown, 0x50, 0},      {kVkNext, 0x51, 0x76},
    {kVkInsert, 0x52, 0},   {kVkDelete, 0x53, 0},
};

bool modifier_only(uint16_t vk) {
  return vk == kVkShift || vk == kVkControl || vk == kVkMenu || vk == kVkCapital || vk == kVkNumLock ||
         vk == kVkScroll || vk == kVkLWin || vk == kVkRWin || vk == kVkApps || vk == kVkPause ||
         (vk >= kVkLShift && vk <= kVkRMenu);
}

// Alt with a letter or a digit row key: the key's scan code alone.
std::optional<uint16_t> alt_key(uint16_t vk) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<uint16_t>(bios_value_of_code(vk) & 0xFF00);
  if (vk >= '1' && vk <= '9') return extended(0x78 + (vk - '1'));
  if (vk == '0') return extended(0x81);
  return std::nullopt;
}

std::optional<uint16_t> function_key(uint16_t vk, bool shift, bool ctrl, bool alt) {
  int plain, with_shift, with_ctrl, with_alt;
  if (vk >= kVkF1 && vk <= kVkF10) {
    const int i = vk - kVkF1;
    plain = 0x3B + i, with_shift = 0x54 + i, with_ctrl = 0x5E + i, with_alt = 0x68 + i;
  } else {
    const int i = vk - kVkF11;
    plain = 0x85 + i, with_shift = 0x87 + i, with_ctrl = 0x89 + i, with_alt = 0x8B + i;
  }
  if (alt) return extended(with_alt);
  if (ctrl) return extended(with_ctrl);
  if (shift) return extended(with_shift);
  return extended(plain);
}

// The character of a key that always types one, for a console that reports
// the key without it (Wine gives Esc so): Ctrl-Enter and Ctrl-Backspace as
// the PC had them, Ctrl with a letter its control code.
char16_t character_of(uint16_t vk, bool ctrl) {
  switch (vk) {
    case kVkEscape: return 0x1B;
    case kVkReturn: return ctrl ? 0x0A : 0x0D;
    case kVkBack: return ctrl ? 0x7F : 0x08;
    case kVkTab: return ctrl ? 0 : 0x09;
    default: break;
  }
  if (ctrl && vk >= 'A' && vk <= 'Z') return static_cast<char16_t>(vk - 'A' + 1);
  return 0;
}

}  // namespace

std::optional<uint16_t> bios_key_of(const ConsoleKeyEvent& e) {
  if (!e.down || modifier_only(e.virtual_key)) return std::nullopt;
  const bool shift = e.state & kShift;
  const bool ctrl = e.state & (kLeftCtrl | kRightCtrl);
  const bool alt = e.state & (kLeftAlt | kRightAlt);
  // AltGr (right Alt with left Ctrl) types the third character of a key on
  // many layouts: that character is the key.
  const bool alt_gr = (e.state & kRightAlt) && (e.state & kLeftCtrl) && e.unicode != 0;
  const uint16_t vk = e.virtual_key;

  if ((vk >= kVkF1 && vk <= kVkF10) || vk == kVkF11 || vk == kVkF12) return function_key(vk, shift, ctrl, alt);
  for (const Navigation& n : kNavigation) {
    if (n.vk != vk) continue;
    // The keypad with Num Lock on types its digit: that comes as a character.
    if (!(e.state & kEnhanced) && e.unicode >= u'0' && e.unicode <= u'9') break;
    if (e.unicode == u'.' && vk == kVkDelete && !(e.state & kEnhanced)) break;
    if (alt) return std::nullopt;
    if (ctrl) return n.ctrl ? std::optional<uint16_t>(extended(n.ctrl)) : std::nullopt;
    return extended(n.plain);
  }
  if (vk == kVkTab) {
    if (alt || ctrl) return std::nullopt;
    if (shift) return extended(0x0F);
  }
  if (alt && !alt_gr) return alt_key(vk);
  // Ctrl-2 is Ctrl-@, the key with ASCII code 0.
  if (ctrl && e.unicode == 0 && vk == '2') return extended(0x03);
  const char16_t ch = e.unicode ? e.unicode : character_of(vk, ctrl);
  if (ch == 0) return std::nullopt;
  const std::optional<uint8_t> code =
      ch < 0x20 || ch == 0x7F ? std::optional<uint8_t>(static_cast<uint8_t>(ch)) : cp437::from_unicode(ch);
  if (!code) return std::nullopt;
  return bios_value_of_code(*code);
}

}  // namespace platform::win32
