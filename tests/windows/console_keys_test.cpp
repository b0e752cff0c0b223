// Keys of the Windows console as the BIOS gave them: every key and
// combination the programs act on, the ones the BIOS had no code for, and
// what Wine reports differently from Windows.
#include "platform/win32/console_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/key_codes.h"
#include "platform/keyboard.h"

namespace {

using platform::win32::bios_key_of;
using platform::win32::ConsoleKeyEvent;
using platform::win32::kEnhanced;
using platform::win32::kLeftAlt;
using platform::win32::kLeftCtrl;
using platform::win32::kNumLock;
using platform::win32::kRightAlt;
using platform::win32::kRightCtrl;
using platform::win32::kShift;

// One console event and the 16-bit value the BIOS would have returned for it. An empty bios is a
// result in its own right: the event must be swallowed, which differs from a key whose value is 0.
struct KeyCase {
  std::string name;
  ConsoleKeyEvent event;
  std::optional<uint16_t> bios;  // nothing: no key
};

// Keeps failure messages to the case's name; GoogleTest would otherwise print the event and the
// optional in its own generic form.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// Builds a key-down event from the virtual-key code, the scan code, the character and the modifier
// and lock bits. A character of 0 means that the console supplied none, as with function and
// cursor keys, and a state of 0 that no modifier or lock is on. Releases cannot be made with it,
// so the release case fills in a ConsoleKeyEvent itself.
ConsoleKeyEvent press(uint16_t vk, uint16_t scan, char16_t ch = 0, uint32_t state = 0) {
  // The values go in by position, so their order has to match the members of ConsoleKeyEvent. The
  // virtual-key and scan codes have the same type, and swapping them would still compile.
  return {true, vk, scan, ch, state};
}

// Extended keys by their key code (256 + scan code).
uint16_t code(int key_code) { return platform::bios_value_of_code(key_code); }

// Each case stands alone: bios_key_of gets a single event, and modifiers come from that event's
// state bits, so no earlier press of Shift or Ctrl has to be played first.
class ConsoleKeys : public ::testing::TestWithParam<KeyCase> {};

// Two kinds of case run through here. Those with an expected value need exactly that value; those
// without one need an empty result, and any value at all fails them.
TEST_P(ConsoleKeys, GiveTheBiosValue) {
  const KeyCase& c = GetParam();
  const std::optional<uint16_t> got = bios_key_of(c.event);
  if (!c.bios) {
    // The value is shown only when the check fails, that is when a key did come; value_or keeps
    // the expression valid in either case.
    EXPECT_FALSE(got.has_value()) << "key 0x" << std::hex << got.value_or(0);
    // Leaves before the comparison below, which reads c.bios and would be undefined with an empty
    // one.
    return;
  }
  // Stops the test when no key came, because the next line reads the result.
  ASSERT_TRUE(got.has_value()) << "no key";
  // GoogleTest prints the two integers in decimal, so the message repeats them in hexadecimal,
  // where the scan code and the character can be read apart.
  EXPECT_EQ(*got, *c.bios) << std::hex << "got 0x" << *got << ", wanted 0x" << *c.bios;
}

namespace key = platform::key;

// Ordinary keys carry the scan code in the high byte and the character in the low one: 'a' is
// 0x1E61. Extended keys have a low byte of 0. The high byte is not always the event's own scan
// code: a keypad 7 arrives with 0x47 but gives 0x0837, as the 7 of the digit row does, and AltGr's
// '@' arrives with 0x10 but gives 0x0340. Accented letters get a high byte of 0 and their code
// page byte, so é is 0x0082. AltGr shows up as right Alt with left Ctrl, and must not be taken for
// an Alt combination.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleKeys,
    ::testing::Values(
        // Function keys alone and with each modifier, the BIOS's priority Alt, Ctrl, Shift.
        KeyCase{"f1", press(0x70, 0x3B), code(key::kF1)},
        KeyCase{"f8", press(0x77, 0x42), code(key::kF8)},
        KeyCase{"f10", press(0x79, 0x44), 0x4400},
        KeyCase{"shift_f1", press(0x70, 0x3B, 0, kShift), code(key::kShiftF1)},
        KeyCase{"shift_f10", press(0x79, 0x44, 0, kShift), code(key::kShiftF1 + 9)},
        KeyCase{"ctrl_f1", press(0x70, 0x3B, 0, kLeftCtrl), code(key::kCtrlF1)},
        KeyCase{"right_ctrl_f5", press(0x74, 0x3F, 0, kRightCtrl), code(key::kCtrlF5)},
        KeyCase{"alt_f5", press(0x74, 0x3F, 0, kLeftAlt), code(key::kAltF5)},
        KeyCase{"alt_f6", press(0x75, 0x40, 0, kLeftAlt), code(key::kAltF6)},
        KeyCase{"alt_f7", press(0x76, 0x41, 0, kRightAlt), code(key::kAltF7)},
        KeyCase{"alt_f10", press(0x79, 0x44, 0, kLeftAlt), code(key::kAltF10)},
        KeyCase{"alt_wins_over_shift", press(0x74, 0x3F, 0, kLeftAlt | kShift), code(key::kAltF5)},
        KeyCase{"ctrl_wins_over_shift", press(0x74, 0x3F, 0, kLeftCtrl | kShift), code(key::kCtrlF5)},
        KeyCase{"f11", press(0x7A, 0x57), 0x8500},
        KeyCase{"ctrl_f12", press(0x7B, 0x58, 0, kLeftCtrl), 0x8A00},
        // Cursor keys, the grey ones (enhanced) and the keypad's with Num Lock off.
        KeyCase{"home", press(0x24, 0x47, 0, kEnhanced), code(key::kHome)},
        KeyCase{"up", press(0x26, 0x48, 0, kEnhanced), code(key::kUp)},
        KeyCase{"page_up", press(0x21, 0x49, 0, kEnhanced), code(key::kPgUp)},
        KeyCase{"left", press(0x25, 0x4B, 0, kEnhanced), code(key::kLeft)},
        KeyCase{"right", press(0x27, 0x4D, 0, kEnhanced), code(key::kRight)},
        KeyCase{"end", press(0x23, 0x4F, 0, kEnhanced), code(key::kEnd)},
        KeyCase{"down", press(0x28, 0x50, 0, kEnhanced), code(key::kDown)},
        KeyCase{"page_down", press(0x22, 0x51, 0, kEnhanced), code(key::kPgDn)},
        KeyCase{"insert", press(0x2D, 0x52, 0, kEnhanced), code(key::kIns)},
        KeyCase{"delete", press(0x2E, 0x53, 0, kEnhanced), code(key::kDel)},
        KeyCase{"keypad_up_num_lock_off", press(0x26, 0x48), code(key::kUp)},
        KeyCase{"shift_up", press(0x26, 0x48, 0, kShift | kEnhanced), code(key::kUp)},
        KeyCase{"ctrl_home", press(0x24, 0x47, 0, kLeftCtrl | kEnhanced), 0x7700},
        KeyCase{"ctrl_left", press(0x25, 0x4B, 0, kLeftCtrl | kEnhanced), 0x7300},
        KeyCase{"ctrl_page_down", press(0x22, 0x51, 0, kLeftCtrl | kEnhanced), 0x7600},
        KeyCase{"ctrl_up_had_no_code", press(0x26, 0x48, 0, kLeftCtrl | kEnhanced), std::nullopt},
        KeyCase{"alt_home_had_no_code", press(0x24, 0x47, 0, kLeftAlt | kEnhanced), std::nullopt},
        // The keypad with Num Lock on types digits.
        KeyCase{"keypad_7_num_lock_on", press(0x67, 0x47, u'7', kNumLock), 0x0837},
        KeyCase{"keypad_home_typing_7", press(0x24, 0x47, u'7', kNumLock), 0x0837},
        KeyCase{"keypad_point", press(0x2E, 0x53, u'.', kNumLock), 0x342E},
        // Keys with ASCII codes.
        KeyCase{"a", press(0x41, 0x1E, u'a'), 0x1E61},
        KeyCase{"shift_a", press(0x41, 0x1E, u'A', kShift), 0x1E41},
        KeyCase{"digit", press(0x35, 0x06, u'5'), 0x0635},
        KeyCase{"plus", press(0xBB, 0x0D, u'+', kShift), 0x0D2B},
        KeyCase{"minus", press(0xBD, 0x0C, u'-'), 0x0C2D},
        KeyCase{"enter", press(0x0D, 0x1C, u'\r'), 0x1C0D},
        KeyCase{"ctrl_enter", press(0x0D, 0x1C, u'\n', kLeftCtrl), 0x1C0A},
        KeyCase{"escape", press(0x1B, 0x01, 0x1B), 0x011B},
        KeyCase{"backspace", press(0x08, 0x0E, u'\b'), 0x0E08},
        KeyCase{"ctrl_backspace", press(0x08, 0x0E, 0x7F, kLeftCtrl), 0x0E7F},
        KeyCase{"tab", press(0x09, 0x0F, u'\t'), 0x0F09},
        KeyCase{"shift_tab", press(0x09, 0x0F, u'\t', kShift), code(key::kShiftTab)},
        KeyCase{"ctrl_tab_had_no_code", press(0x09, 0x0F, 0, kLeftCtrl), std::nullopt},
        KeyCase{"ctrl_a", press(0x41, 0x1E, 0x01, kLeftCtrl), 0x1E01},
        KeyCase{"ctrl_p", press(0x50, 0x19, 0x10, kRightCtrl), 0x1910},
        KeyCase{"ctrl_2_is_ctrl_at", press(0x32, 0x03, 0, kLeftCtrl), 0x0300},
        // What Wine reports without the character Windows gives.
        KeyCase{"escape_without_character", press(0x1B, 0x01), 0x011B},
        KeyCase{"enter_without_character", press(0x0D, 0x1C), 0x1C0D},
        KeyCase{"ctrl_p_without_character", press(0x50, 0x19, 0, kLeftCtrl), 0x1910},
        // Alt with a letter or digit: the scan code alone.
        KeyCase{"alt_a", press(0x41, 0x1E, u'a', kLeftAlt), 0x1E00},
        KeyCase{"alt_x", press(0x58, 0x2D, u'x', kLeftAlt), 0x2D00},
        KeyCase{"alt_1", press(0x31, 0x02, u'1', kLeftAlt), 0x7800},
        KeyCase{"alt_0", press(0x30, 0x0B, u'0', kLeftAlt), 0x8100},
        KeyCase{"alt_comma_had_no_code", press(0xBC, 0x33, u',', kLeftAlt), std::nullopt},
        // AltGr types the key's third character: that is the key.
        KeyCase{"alt_gr_at_sign", press(0x51, 0x10, u'@', kRightAlt | kLeftCtrl), 0x0340},
        // Characters of code page 437's upper half, and one it has not.
        KeyCase{"e_acute", press(0x32, 0x03, u'\u00E9'), 0x0082},
        KeyCase{"a_grave", press(0x30, 0x0B, u'\u00E0'), 0x0085},
        KeyCase{"euro_sign_not_in_the_code_page", press(0x45, 0x12, u'\u20AC', kRightAlt | kLeftCtrl), std::nullopt},
        // No key: releases, modifiers alone, keys the BIOS did not report.
        KeyCase{"release", ConsoleKeyEvent{false, 0x41, 0x1E, u'a', 0}, std::nullopt},
        KeyCase{"shift_alone", press(0x10, 0x2A, 0, kShift), std::nullopt},
        KeyCase{"ctrl_alone", press(0x11, 0x1D, 0, kLeftCtrl), std::nullopt},
        KeyCase{"alt_alone", press(0x12, 0x38, 0, kLeftAlt), std::nullopt},
        KeyCase{"caps_lock", press(0x14, 0x3A), std::nullopt},
        KeyCase{"windows_key", press(0x5B, 0x5B, 0, kEnhanced), std::nullopt},
        KeyCase{"volume_key", press(0xAF, 0x30, 0, kEnhanced), std::nullopt}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

}  // namespace
