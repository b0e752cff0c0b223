/*
 * Raw terminal input bytes go into a decoder, and the PC key values that come out are compared
 * with expected ones. The table-driven cases pass through codes_of, which feeds the bytes in one
 * call, reports a pause with expire and reduces the results to key codes. A second, smaller table
 * compares the full 16-bit values, so that scan codes are checked too. The single tests call feed
 * several times on one decoder, because an escape sequence, a UTF-8 character or a Ctrl-F prefix
 * may be cut anywhere between two reads. The last tests check the conversion between codes and
 * BIOS values and the choice of terminal family from a TERM name.
 */
#include "platform/posix/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace {

using platform::KeyDecoder;
using platform::TerminalFamily;
namespace key = platform::key;

// The xterm family also serves the tmux and screen rows, since family_of_term gives those names
// the same family.
constexpr auto kXterm = TerminalFamily::kXterm;
constexpr auto kLinux = TerminalFamily::kLinuxConsole;
constexpr auto kRxvt = TerminalFamily::kRxvt;

// Key codes of everything the bytes decode to, the pause after them included.
std::vector<int> codes_of(TerminalFamily family, const std::string& bytes) {
  // A fresh decoder for each call keeps a half-read sequence or a pending prefix of one case out
  // of the next.
  KeyDecoder d(family);
  std::vector<uint16_t> keys;
  d.feed(bytes, keys);
  // Without the pause a lone "\e" would still be waiting for more bytes and give no key; "\e["
  // likewise becomes Alt-[ only here.
  d.expire(keys);
  std::vector<int> codes;
  // The conversion drops the scan code of an ASCII key: 0x1C0D becomes 13, while the extended
  // 0x3B00 becomes 256 + 0x3B = 315. A wrong scan code on an ASCII key therefore goes unnoticed in
  // these tables; BiosValues is where it shows.
  for (uint16_t v : keys) codes.push_back(platform::code_of_bios_value(v));
  return codes;
}

// One row of a table: the bytes a terminal of the given family sends and the keys they must give.
struct Case {
  const char* name;
  TerminalFamily family;
  std::string bytes;
  // In order of arrival. An empty list means that the bytes must produce no key at all, as for a
  // cut-off sequence.
  std::vector<int> codes;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be shown as a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The tables below are separate instantiations of this one suite. Their prefixes, such as Xterm
// and Rxvt, keep test names apart, so a row called F1 may occur in several tables but not twice in
// the same one.
class Decodes : public ::testing::TestWithParam<Case> {};

TEST_P(Decodes, ToTheKeyCodes) {
  const auto& c = GetParam();
  EXPECT_EQ(codes_of(c.family, c.bytes), c.codes);
}

// GoogleTest accepts only letters, digits and underscores here and wants names unique within a
// table, hence row names such as ShiftF1 without a hyphen.
std::string name_of(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// F11 does not continue the run from F1 to F10: kF1 + 10 would be 256 + 0x45 = 325, whereas its
// code is 256 + 0x85 = 389.
const int kF11 = 256 + 0x85;

// xterm, GNOME Terminal and other VTE terminals, Konsole.
INSTANTIATE_TEST_SUITE_P(
    Xterm, Decodes,
    ::testing::Values(
        Case{"F1", kXterm, "\eOP", {key::kF1}}, Case{"F2", kXterm, "\eOQ", {key::kF1 + 1}},
        Case{"F3", kXterm, "\eOR", {key::kF1 + 2}}, Case{"F4", kXterm, "\eOS", {key::kF1 + 3}},
        Case{"F5", kXterm, "\e[15~", {key::kF1 + 4}}, Case{"F6", kXterm, "\e[17~", {key::kF1 + 5}},
        Case{"F7", kXterm, "\e[18~", {key::kF1 + 6}}, Case{"F8", kXterm, "\e[19~", {key::kF1 + 7}},
        Case{"F9", kXterm, "\e[20~", {key::kF1 + 8}}, Case{"F10", kXterm, "\e[21~", {key::kF1 + 9}},
        Case{"F11", kXterm, "\e[23~", {kF11}},
        Case{"ShiftF1", kXterm, "\e[1;2P", {key::kShiftF1}}, Case{"ShiftF2", kXterm, "\e[1;2Q", {key::kShiftF1 + 1}},
        Case{"ShiftF3", kXterm, "\e[1;2R", {key::kShiftF1 + 2}}, Case{"ShiftF4", kXterm, "\e[1;2S", {key::kShiftF1 + 3}},
        Case{"ShiftF5", kXterm, "\e[15;2~", {key::kShiftF1 + 4}}, Case{"ShiftF6", kXterm, "\e[17;2~", {key::kShiftF1 + 5}},
        Case{"ShiftF7", kXterm, "\e[18;2~", {key::kShiftF1 + 6}}, Case{"ShiftF8", kXterm, "\e[19;2~", {key::kShiftF1 + 7}},
        Case{"ShiftF9", kXterm, "\e[20;2~", {key::kShiftF1 + 8}}, Case{"ShiftF10", kXterm, "\e[21;2~", {key::kShiftF1 + 9}},
        Case{"CtrlF1", kXterm, "\e[1;5P", {key::kCtrlF1}}, Case{"CtrlF2", kXterm, "\e[1;5Q", {key::kCtrlF1 + 1}},
        Case{"CtrlF3", kXterm, "\e[1;5R", {key::kCtrlF1 + 2}}, Case{"CtrlF4", kXterm, "\e[1;5S", {key::kCtrlF1 + 3}},
        Case{"CtrlF5", kXterm, "\e[15;5~", {key::kCtrlF1 + 4}},
        Case{"AltF5", kXterm, "\e[15;3~", {key::kAltF1 + 4}}, Case{"AltF6", kXterm, "\e[17;3~", {key::kAltF1 + 5}},
        Case{"AltF7", kXterm, "\e[18;3~", {key::kAltF1 + 6}}, Case{"AltF10", kXterm, "\e[21;3~", {key::kAltF1 + 9}},
        Case{"MetaF5", kXterm, "\e[15;9~", {key::kAltF1 + 4}},
        Case{"CtrlShiftF1IsCtrlF1", kXterm, "\e[1;6P", {key::kCtrlF1}},
        Case{"CtrlAltF5IsAltF5", kXterm, "\e[15;7~", {key::kAltF1 + 4}},
        Case{"OldKonsoleShiftF1", kXterm, "\eO2P", {key::kShiftF1}},
        Case{"OldKonsoleCtrlF4", kXterm, "\eO5S", {key::kCtrlF1 + 3}},
        Case{"OldVteShiftF1", kXterm, "\eO1;2P", {key::kShiftF1}},
        Case{"PuttyF1", kXterm, "\e[11~", {key::kF1}}, Case{"PuttyF4", kXterm, "\e[14~", {key::kF1 + 3}},
        Case{"Tab", kXterm, "\t", {key::kTab}}, Case{"ShiftTab", kXterm, "\e[Z", {key::kShiftTab}},
        Case{"HomeCsi", kXterm, "\e[H", {key::kHome}}, Case{"HomeSs3", kXterm, "\eOH", {key::kHome}},
        Case{"HomeVt", kXterm, "\e[1~", {key::kHome}}, Case{"EndCsi", kXterm, "\e[F", {key::kEnd}},
        Case{"EndSs3", kXterm, "\eOF", {key::kEnd}}, Case{"EndVt", kXterm, "\e[4~", {key::kEnd}},
        Case{"PgUp", kXterm, "\e[5~", {key::kPgUp}}, Case{"PgDn", kXterm, "\e[6~", {key::kPgDn}},
        Case{"Ins", kXterm, "\e[2~", {key::kIns}}, Case{"Del", kXterm, "\e[3~", {key::kDel}},
        Case{"Up", kXterm, "\e[A", {key::kUp}}, Case{"Down", kXterm, "\e[B", {key::kDown}},
        Case{"Right", kXterm, "\e[C", {key::kRight}}, Case{"Left", kXterm, "\e[D", {key::kLeft}},
        Case{"AppUp", kXterm, "\eOA", {key::kUp}}, Case{"AppLeft", kXterm, "\eOD", {key::kLeft}},
        Case{"ShiftUpIsUp", kXterm, "\e[1;2A", {key::kUp}}, Case{"CtrlLeft", kXterm, "\e[1;5D", {256 + 0x73}},
        Case{"AltDown", kXterm, "\e[1;3B", {256 + 0xA0}}, Case{"OldCtrlRight", kXterm, "\e[5C", {256 + 0x74}},
        Case{"BackspaceDel", kXterm, "\x7f", {key::kBackspace}}, Case{"BackspaceCtrlH", kXterm, "\b", {key::kBackspace}},
        Case{"Enter", kXterm, "\r", {key::kEnter}}, Case{"KeypadEnter", kXterm, "\eOM", {key::kEnter}},
        Case{"Esc", kXterm, "\e", {key::kEsc}},
        Case{"KeypadPlus", kXterm, "\eOk", {'+'}}, Case{"KeypadMinus", kXterm, "\eOm", {'-'}},
        Case{"KeypadDigit", kXterm, "\eOp\eOy", {'0', '9'}},
        Case{"Digits", kXterm, "0123456789+-", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '-'}},
        Case{"CsiUShiftTab", kXterm, "\e[9;2u", {key::kShiftTab}},
        Case{"ModifyOtherKeysCtrlA", kXterm, "\e[27;5;97~", {1}}),
    name_of);

// tmux and GNU screen (TERM=screen*, tmux*): their own forms of the same keys.
INSTANTIATE_TEST_SUITE_P(
    TmuxScreen, Decodes,
    ::testing::Values(Case{"F1", kXterm, "\eOP", {key::kF1}}, Case{"F10", kXterm, "\e[21~", {key::kF1 + 9}},
                      Case{"Home", kXterm, "\e[1~", {key::kHome}}, Case{"End", kXterm, "\e[4~", {key::kEnd}},
                      Case{"ShiftF10", kXterm, "\e[21;2~", {key::kShiftF1 + 9}},
                      Case{"CtrlF5", kXterm, "\e[15;5~", {key::kCtrlF1 + 4}},
                      Case{"AltF10", kXterm, "\e[21;3~", {key::kAltF1 + 9}},
                      Case{"MetaTabIsShiftTab", kXterm, "\e\t", {key::kShiftTab}},
                      Case{"BTab", kXterm, "\e[Z", {key::kShiftTab}},
                      Case{"BSpace", kXterm, "\x7f", {key::kBackspace}}),
    name_of);

// The family matters because the same bytes name different keys: "\e[23~" is Shift-F1 here but F11
// for xterm. Modifiers are not parameters in these rows: Ctrl changes the final "~" to "^", Shift
// on Ins changes it to "$", and Alt puts one more ESC in front. On arrows a lower-case final marks
// the modifier, with "\e[a" for Shift, which gives plain Up, and "\eOa" for Ctrl, which has a code
// of its own.
INSTANTIATE_TEST_SUITE_P(
    Rxvt, Decodes,
    ::testing::Values(
        Case{"F1", kRxvt, "\e[11~", {key::kF1}}, Case{"F4", kRxvt, "\e[14~", {key::kF1 + 3}},
        Case{"F5", kRxvt, "\e[15~", {key::kF1 + 4}}, Case{"F10", kRxvt, "\e[21~", {key::kF1 + 9}},
        Case{"ShiftF1", kRxvt, "\e[23~", {key::kShiftF1}}, Case{"ShiftF2", kRxvt, "\e[24~", {key::kShiftF1 + 1}},
        Case{"ShiftF3", kRxvt, "\e[25~", {key::kShiftF1 + 2}}, Case{"ShiftF5", kRxvt, "\e[28~", {key::kShiftF1 + 4}},
        Case{"ShiftF7", kRxvt, "\e[31~", {key::kShiftF1 + 6}}, Case{"ShiftF10", kRxvt, "\e[34~", {key::kShiftF1 + 9}},
        Case{"CtrlF1", kRxvt, "\e[11^", {key::kCtrlF1}}, Case{"CtrlF5", kRxvt, "\e[15^", {key::kCtrlF1 + 4}},
        Case{"AltF5", kRxvt, "\e\e[15~", {key::kAltF1 + 4}}, Case{"AltF10", kRxvt, "\e\e[21~", {key::kAltF1 + 9}},
        Case{"AltF1", kRxvt, "\e\e[11~", {key::kAltF1}},
        Case{"Home", kRxvt, "\e[7~", {key::kHome}}, Case{"End", kRxvt, "\e[8~", {key::kEnd}},
        Case{"ShiftUp", kRxvt, "\e[a", {key::kUp}}, Case{"CtrlUp", kRxvt, "\eOa", {256 + 0x8D}},
        Case{"ShiftIns", kRxvt, "\e[2$", {key::kIns}}, Case{"AltUp", kRxvt, "\e\e[A", {256 + 0x98}}),
    name_of);

// F1 to F5 carry a second bracket, so the decoder must not end the sequence there: "\e[[A" is F1
// while "\e[A" is Up. The shifted function keys are numbered 23 to 34 with 27 and 30 left out, so
// Shift-F4 is 26 but Shift-F5 is 28, and a plain offset from the number would give wrong keys.
INSTANTIATE_TEST_SUITE_P(
    LinuxConsole, Decodes,
    ::testing::Values(
        Case{"F1", kLinux, "\e[[A", {key::kF1}}, Case{"F2", kLinux, "\e[[B", {key::kF1 + 1}},
        Case{"F3", kLinux, "\e[[C", {key::kF1 + 2}}, Case{"F4", kLinux, "\e[[D", {key::kF1 + 3}},
        Case{"F5", kLinux, "\e[[E", {key::kF1 + 4}}, Case{"F6", kLinux, "\e[17~", {key::kF1 + 5}},
        Case{"F10", kLinux, "\e[21~", {key::kF1 + 9}},
        Case{"ShiftF1", kLinux, "\e[23~", {key::kShiftF1}}, Case{"ShiftF2", kLinux, "\e[24~", {key::kShiftF1 + 1}},
        Case{"ShiftF3", kLinux, "\e[25~", {key::kShiftF1 + 2}}, Case{"ShiftF4", kLinux, "\e[26~", {key::kShiftF1 + 3}},
        Case{"ShiftF5", kLinux, "\e[28~", {key::kShiftF1 + 4}}, Case{"ShiftF6", kLinux, "\e[29~", {key::kShiftF1 + 5}},
        Case{"ShiftF7", kLinux, "\e[31~", {key::kShiftF1 + 6}}, Case{"ShiftF8", kLinux, "\e[32~", {key::kShiftF1 + 7}},
        Case{"ShiftF9", kLinux, "\e[33~", {key::kShiftF1 + 8}}, Case{"ShiftF10", kLinux, "\e[34~", {key::kShiftF1 + 9}},
        Case{"Home", kLinux, "\e[1~", {key::kHome}}, Case{"End", kLinux, "\e[4~", {key::kEnd}},
        Case{"Ins", kLinux, "\e[2~", {key::kIns}}, Case{"Del", kLinux, "\e[3~", {key::kDel}},
        Case{"PgUp", kLinux, "\e[5~", {key::kPgUp}}, Case{"PgDn", kLinux, "\e[6~", {key::kPgDn}},
        Case{"Up", kLinux, "\e[A", {key::kUp}}, Case{"Backspace", kLinux, "\x7f", {key::kBackspace}},
        Case{"AltTabIsShiftTab", kLinux, "\e\t", {key::kShiftTab}}),
    name_of);

// What stands in for keys a terminal keeps for itself.
INSTANTIATE_TEST_SUITE_P(
    Alternatives, Decodes,
    ::testing::Values(
        Case{"Alt1IsF1", kXterm, "\e1", {key::kF1}}, Case{"Alt9IsF9", kXterm, "\e9", {key::kF1 + 8}},
        Case{"Alt0IsF10", kLinux, "\e0", {key::kF1 + 9}},
        Case{"CtrlF1IsF1", kXterm, "\x06" "1", {key::kF1}}, Case{"CtrlF0IsF10", kXterm, "\x06" "0", {key::kF1 + 9}},
        Case{"CtrlFS1IsShiftF1", kLinux, "\x06s1", {key::kShiftF1}},
        Case{"CtrlFS0IsShiftF10", kLinux, "\x06S0", {key::kShiftF1 + 9}},
        Case{"CtrlFC1IsCtrlF1", kLinux, "\x06" "c1", {key::kCtrlF1}},
        Case{"CtrlFC5IsCtrlF5", kLinux, "\x06" "C5", {key::kCtrlF1 + 4}},
        Case{"CtrlFA5IsAltF5", kXterm, "\x06" "a5", {key::kAltF1 + 4}},
        Case{"CtrlFA6IsAltF6", kXterm, "\x06" "a6", {key::kAltF1 + 5}},
        Case{"CtrlFA7IsAltF7", kXterm, "\x06" "a7", {key::kAltF1 + 6}},
        Case{"CtrlFA0IsAltF10", kXterm, "\x06" "A0", {key::kAltF1 + 9}},
        Case{"CtrlFTabIsShiftTab", kLinux, "\x06\t", {key::kShiftTab}},
        Case{"CtrlFTwiceIsCtrlF", kXterm, "\x06\x06", {6}},
        Case{"EscCancelsThePrefix", kXterm, "\x06\e", {}},
        Case{"OtherKeyCancelsThePrefix", kXterm, "\x06xy", {'y'}},
        Case{"OtherKeyCancelsTheModifier", kXterm, "\x06sxy", {'y'}},
        Case{"PrefixWithKeypadDigit", kXterm, "\x06\eOr", {key::kF1 + 1}}),
    name_of);

// Sequences that mean nothing here, and the keys around them.
INSTANTIATE_TEST_SUITE_P(
    Noise, Decodes,
    ::testing::Values(Case{"DeviceAttributesReply", kXterm, "\e[?1;2ca", {'a'}},
                      Case{"PasteMarkers", kXterm, "\e[200~x\e[201~", {'x'}},
                      Case{"UnknownFinal", kXterm, "\e[5zq", {'q'}},
                      Case{"RunawayParameters", kXterm, "\e[" + std::string(60, '1') + "~b", {'b'}},
                      Case{"ControlInsideSequence", kXterm, "\e[1\ra", {key::kEnter, 'a'}},
                      Case{"CutOffSequence", kXterm, "\e[1;", {}},
                      Case{"LinuxUnknownFunction", kLinux, "\e[[Zk", {'k'}}),
    name_of);

// Where one key ends and the next begins. ESC directly before a key means Alt, so "\e\eOP" is
// Alt-F1, yet two ESCs followed by a pause are two Esc keys. Characters the code page lacks and
// malformed UTF-8 vanish without taking the next key along. The smiley U+263A is dropped as well,
// since its glyph code is 1 and it would otherwise arrive as Ctrl-A. Literals such as "\xac" "e"
// are split because a hex escape swallows every hex digit that follows it.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Decodes,
    ::testing::Values(Case{"TwoKeysInOneRead", kXterm, "\eOP\e[A", {key::kF1, key::kUp}},
                      Case{"EscTwice", kXterm, "\e\e", {key::kEsc, key::kEsc}},
                      Case{"EscThenF1", kXterm, "\e\eOP", {key::kAltF1}},
                      Case{"AltLetter", kXterm, "\ex", {256 + 0x2D}},
                      Case{"AltBracketAlone", kXterm, "\e[", {256 + 0x1A}},
                      Case{"AltMinus", kXterm, "\e-", {256 + 0x82}},
                      Case{"AltExclamationIsAlt1", kXterm, "\e!", {256 + 0x78}},
                      Case{"AltAtIsAlt2", kXterm, "\e@", {256 + 0x79}},
                      Case{"AltHashIsAlt3", kXterm, "\e#", {256 + 0x7A}},
                      Case{"ControlLetters", kXterm, "\x01\x10", {1, 16}},
                      Case{"CtrlEnter", kXterm, "\n", {10}},
                      Case{"Latin1InUtf8", kXterm, "\xc3\xa9\xc3\xa0", {0x82, 0x85}},
                      Case{"BoxDrawingTyped", kXterm, "\xe2\x94\x82", {0xB3}},
                      Case{"UnmappableCharacter", kXterm, "\xe2\x82\xac" "e", {'e'}},
                      Case{"ControlGlyphNotTyped", kXterm, "\xe2\x98\xba" "e", {'e'}},
                      Case{"InvalidUtf8", kXterm, "\xff\xc3" "a", {'a'}},
                      Case{"OverlongUtf8", kXterm, "\xc0\xaf" "a", {'a'}}),
    name_of);

// The bytes "\e[1;2P" arrive in three reads, and the decoder must hold the unfinished part,
// parameters included, until the final byte.
TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  KeyDecoder d;
  std::vector<uint16_t> keys;
  d.feed("\e[1", keys);
  EXPECT_TRUE(keys.empty());
  // This is how a caller can tell that bytes are being held and that a pause would have to be
  // reported with expire.
  EXPECT_TRUE(d.incomplete());
  d.feed(";2", keys);
  EXPECT_TRUE(keys.empty());
  d.feed("P", keys);
  // ASSERT rather than EXPECT, because keys[0] below must not be read from an empty vector.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(platform::code_of_bios_value(keys[0]), key::kShiftF1);
  EXPECT_FALSE(d.incomplete());
}

// An ESC byte may be the Esc key or the start of a sequence, and only the pause after it decides.
// The key is therefore held back by feed and delivered by expire.
TEST(KeyDecoder, LoneEscWaitsForThePauseThenIsEsc) {
  KeyDecoder d;
  std::vector<uint16_t> keys;
  d.feed("\e", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(d.incomplete());
  d.expire(keys);
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x011B}));
  // The ESC must be used up by now; if it were still held, a following "1" would be read as Alt-1,
  // which stands for F1.
  EXPECT_FALSE(d.incomplete());
}

// The first byte of a two-byte character is kept rather than dropped as invalid. Together 0xC3
// 0xA9 are é, which is 0x82 in the PC's code page; the high byte is zero because such characters
// have no scan code.
TEST(KeyDecoder, Utf8SplitAcrossReadsIsOneCharacter) {
  KeyDecoder d;
  std::vector<uint16_t> keys;
  d.feed("\xc3", keys);
  EXPECT_TRUE(keys.empty());
  d.feed("\xa9", keys);
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x0082}));
}

// Without UTF-8 a byte is a whole character, so no pause is needed: 0xE9 is é and becomes 0x82,
// 0xF1 is ñ and becomes 0xA4. Read as UTF-8, 0xE9 would instead open a three-byte character.
TEST(KeyDecoder, Latin1TerminalGivesCodePageCharacters) {
  KeyDecoder d(kXterm, /*utf8=*/false);
  std::vector<uint16_t> keys;
  d.feed("\xe9\xf1", keys);
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x0082, 0x00A4}));
}

// Ctrl-F followed by Esc gives no key and must leave nothing behind. The "1" afterwards is the
// plain digit, 0x0231, and neither F1 through the prefix nor F1 through Alt-1.
TEST(KeyDecoder, KeysAfterACancelledPrefixAreThemselves) {
  KeyDecoder d;
  std::vector<uint16_t> keys;
  d.feed("\x06\e", keys);
  // The pause settles the ESC as the Esc key. Until then it could still begin a sequence that
  // completes the prefix, as a keypad digit "\eOr" does.
  d.expire(keys);
  EXPECT_TRUE(keys.empty());
  d.feed("1", keys);
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x0231}));
}

// Both the prefix and the modifier letter after it are remembered from one read to the next. The
// digit then picks the key: Ctrl-F1 has scan code 0x5E, so "3" gives 0x5E + 2 = 0x60.
TEST(KeyDecoder, PrefixSurvivesSplitReads) {
  KeyDecoder d;
  std::vector<uint16_t> keys;
  d.feed("\x06", keys);
  d.feed("c", keys);
  EXPECT_TRUE(keys.empty());
  d.feed("3", keys);
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x6000}));  // Ctrl-F3
}

// Like Case, but with the full value expected of a single key: scan code in the high byte, ASCII
// in the low one, which is zero for an extended key.
struct BiosCase {
  const char* name;
  std::string bytes;
  uint16_t value;
};
void PrintTo(const BiosCase& c, std::ostream* os) { *os << c.name; }

class BiosValues : public ::testing::TestWithParam<BiosCase> {};

TEST_P(BiosValues, CarryThePcScanCodes) {
  KeyDecoder d;
  std::vector<uint16_t> keys;
  d.feed(GetParam().bytes, keys);
  d.expire(keys);
  // Comparing with a one-element vector also catches a surplus key, not just a wrong value.
  EXPECT_EQ(keys, (std::vector<uint16_t>{GetParam().value}));
}

// Keys that share a scan code differ in the low byte: "a" is 0x1E61 and Ctrl-A 0x1E01, Tab is
// 0x0F09 and Shift-Tab 0x0F00. The byte 0x7F has to come out as Backspace, 0x0E08, and not as
// 0x0E7F, the value of Ctrl-Backspace.
INSTANTIATE_TEST_SUITE_P(Keys, BiosValues,
                         ::testing::Values(BiosCase{"Enter", "\r", 0x1C0D}, BiosCase{"Esc", "\e", 0x011B},
                                           BiosCase{"Backspace", "\x7f", 0x0E08}, BiosCase{"Tab", "\t", 0x0F09},
                                           BiosCase{"ShiftTab", "\e[Z", 0x0F00}, BiosCase{"LetterA", "a", 0x1E61},
                                           BiosCase{"CapitalQ", "Q", 0x1051}, BiosCase{"CtrlA", "\x01", 0x1E01},
                                           BiosCase{"CtrlP", "\x10", 0x1910}, BiosCase{"Digit1", "1", 0x0231},
                                           BiosCase{"Plus", "+", 0x0D2B}, BiosCase{"Minus", "-", 0x0C2D},
                                           BiosCase{"F1", "\eOP", 0x3B00}, BiosCase{"AltF10", "\e[21;3~", 0x7100},
                                           BiosCase{"Del", "\e[3~", 0x5300}, BiosCase{"Space", " ", 0x3920}),
                         [](const auto& info) { return std::string(info.param.name); });

// Codes 1 to 255 are characters and 257 to 511 are extended keys, and both must survive the way to
// a BIOS value and back. The fixed values after the loops are needed because two conversions with
// matching mistakes would still round-trip.
TEST(KeyCodes, BiosValueAndCodeRoundTrip) {
  for (int code = 1; code < 256; ++code) EXPECT_EQ(platform::code_of_bios_value(platform::bios_value_of_code(code)), code);
  for (int scan = 1; scan < 256; ++scan)
    EXPECT_EQ(platform::code_of_bios_value(platform::bios_value_of_code(256 + scan)), 256 + scan);
  // Shift-F1 has scan code 0x54, so nine further on is 0x5D, Shift-F10.
  EXPECT_EQ(platform::bios_value_of_code(key::kShiftF1 + 9), 0x5D00);
  EXPECT_EQ(platform::bios_value_of_code(key::kCtrlF1 + 4), 0x6200);
  // The character 0x85 must stay distinct from the extended key 256 + 0x85, which is F11 and has
  // 0x85 in the high byte.
  EXPECT_EQ(platform::bios_value_of_code(0x85), 0x0085) << "characters above 127 have no scan code";
}

// The name may carry suffixes, as in "rxvt-unicode-256color", or a leading letter, as in "urxvt",
// so neither an exact comparison nor a test of the first letters would find both. The names tried
// here that belong to neither linux nor rxvt fall back to xterm.
TEST(TerminalFamily, FromTerm) {
  EXPECT_EQ(platform::family_of_term("linux"), kLinux);
  EXPECT_EQ(platform::family_of_term("rxvt-unicode-256color"), kRxvt);
  EXPECT_EQ(platform::family_of_term("urxvt"), kRxvt);
  EXPECT_EQ(platform::family_of_term("xterm-256color"), kXterm);
  EXPECT_EQ(platform::family_of_term("tmux-256color"), kXterm);
  EXPECT_EQ(platform::family_of_term("screen.xterm-256color"), kXterm);
  EXPECT_EQ(platform::family_of_term(""), kXterm);
}

}  // namespace
