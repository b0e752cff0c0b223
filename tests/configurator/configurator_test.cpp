// The main loop on a line that nobody answers: start-up, the key dispatch in
// every mode, the mode steps, the prompts and the exit.
#include "platform/serial_port.h"
#include "configurator/configurator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/configurator_serial/fake_serial_port.h"
#include "tests/configurator/expected_frames.h"
#include "tests/configurator/working_dir.h"
#include "tests/support/counting_waiter.h"
#include "tests/support/test_host.h"

namespace configurator {
namespace {

namespace key = platform::key;
using key::kF2, key::kF3, key::kF4, key::kF5, key::kF6, key::kF7, key::kF8;
using key::kAltF5, key::kAltF6, key::kAltF7, key::kAltF10;

using namespace expected;
// The frames of one parameter write: the W order with the value, then a short R order for the same
// parameter, whose answer brings the value back.
std::string write_with_readback(int axis, int p, int v) { return data(axis, 'W', p, v) + short_order(axis, "R" + pchar(p)); }

class ConfiguratorTest : public ::testing::Test {
 protected:
  ConfiguratorTest() {
    // The line takes whatever is queued whenever the program sleeps.
    host.on_pump = [this] {
      drain();
      return false;
    };
  }
  // `waiter`: where the program sleeps, if not straight in the test host.
  void make(Settings settings = {}, platform::Waiter* waiter = nullptr) {
    cfg.reset();
    parts = std::make_unique<Parts>(host.console);
    cfg = std::make_unique<Configurator>(
        platform::Host{host.console, host, host.clock, waiter ? *waiter : host, host, line.opener()},
        std::move(settings), *parts);
  }
  void start() {
    make();
    ASSERT_TRUE(cfg->start_up());
  }
  void drain() {
    if (line.port) {
      const std::vector<uint8_t> out = line.port->drain_transmitter();
      wire.append(out.begin(), out.end());
    }
  }
  std::string sent() {
    drain();
    return std::exchange(wire, {});
  }
  const Configurator::State& s() const { return cfg->state(); }
  const ParamTable& params() const { return cfg->params(); }
  void press_all(const std::vector<int>& keys) {
    for (int k : keys) host.press(k);
  }
  // Mode steps on a line that keeps up with them.
  void steps(int n) {
    for (int i = 0; i < n; ++i) {
      cfg->mode_step();
      drain();
    }
  }

  // The modes as the operator reaches them from start-up, where all
  // parameters are read (mode 4): online once they are, offline with F8.
  void go_online() {
    // Works only from the mode start_up leaves. Each step sends one read, and the last of the
    // kBulkCount steps switches to online. The final sent() throws those reads away.
    ASSERT_EQ(s().mode, kReadingAll);
    steps(kBulkCount);
    ASSERT_EQ(s().mode, kOnline);
    sent();
  }
  // F8 leads offline only from online; pressed while all parameters are being read it would just
  // start that read again, hence the way through go_online.
  void go_offline() {
    go_online();
    cfg->dispatch(kF8);
    ASSERT_EQ(s().mode, kOffline);
  }
  // A value typed in offline for the selected parameter.
  void type_value(const std::string& text) {
    // The first character is the key that opens the prompt, so it goes to dispatch; the rest and
    // Enter must be queued before that, because the prompt reads them before dispatch returns. For
    // "41", '1' and Enter are queued and '4' is dispatched. The text needs at least one character.
    ASSERT_EQ(s().mode, kOffline);
    press_all(std::vector<int>(text.begin() + 1, text.end()));
    host.press(key::kEnter);
    cfg->dispatch(text[0]);
  }
  // Keys until parameter `p` is selected.
  void select(int p) {
    while (cfg->pages().param_select != p) cfg->dispatch(cfg->pages().param_select < p ? key::kDown : key::kUp);
  }
  // What the line delivers from the drive, taken in by the next pass.
  void answer(int axis, int p, int v) {
    const std::string a = data(axis, 'R', p, v);
    line.port->receive(std::vector<uint8_t>(a.begin(), a.end()));
  }

  // Members are destroyed in reverse order, so cfg goes before the parts, line and host it was
  // built on; keep it declared after them.
  testsupport::TestHost host;
  serialtest::FakeLine line;
  std::unique_ptr<Parts> parts;
  std::unique_ptr<Configurator> cfg;
  std::string wire;
};

// ---- start-up and exit -------------------------------------------------------

TEST_F(ConfiguratorTest, StartUpDrawsTheFrameAndOpensThePort) {
  start();
  EXPECT_EQ(host.row(1), std::string(cfg->messages().msg_tit1) + " ");
  for (int col = 1; col <= 79; ++col) ASSERT_EQ(host.attr_at(col, 1), 0x70) << col;
  EXPECT_EQ(host.attr_at(80, 1), 0x0E) << "the title line stops at column 79";
  EXPECT_EQ(host.row(25), std::string(cfg->messages().msg_tit25) + " ");
  for (int col = 1; col <= 80; ++col) ASSERT_EQ(host.attr_at(col, 25), 0x70) << col;
  EXPECT_EQ(host.text_at(1, 2, 18), " Axe 1   ONLINE   ");
  EXPECT_EQ(host.text_at(36, 4, 3), "Pg0");
  EXPECT_EQ(host.text_at(1, 5, 1), ">");
  EXPECT_EQ(host.text_at(6, 5, 39), std::string("Pair of motorpoles") + std::string(21, ' '));
  EXPECT_EQ(s().mode, kReadingAll);
  EXPECT_EQ(line.opened_paths, std::vector<std::string>{platform::com_port_device(1)});
  ASSERT_EQ(line.open_settings.size(), 1u);
  EXPECT_EQ(line.open_settings[0].baud, 9600);
  EXPECT_EQ(line.open_settings[0].parity, 'n');
  EXPECT_EQ(line.open_settings[0].data_bits, 8);
  EXPECT_EQ(line.open_settings[0].stop_bits, 1);
  for (int p = 0; p < kParamCount; ++p) ASSERT_EQ(std::strlen(cfg->params().param_name[p]), 39u);
}

// A device path takes the place of the port number: port 3 is set as well, yet the path is the
// only thing opened.
TEST_F(ConfiguratorTest, PortAndSpeedAndDeviceFromTheSettings) {
  Settings settings;
  settings.port = 3;
  // The speed is given by its two leading digits and not in hundreds: 38 opens the line at 38400,
  // as the default 96 does at 9600.
  settings.baudrate = 38;
  settings.device_path = "/tmp/some/Line";
  make(settings);
  ASSERT_TRUE(cfg->start_up());
  EXPECT_EQ(line.opened_paths, std::vector<std::string>{"/tmp/some/Line"});
  EXPECT_EQ(line.open_settings[0].baud, 38400);
}

// start_up itself reports only false; the exit status and the text for the operator are fetched
// from the object afterwards. The text is a heading, a blank line and the reason the line gave.
TEST_F(ConfiguratorTest, PortThatCannotBeOpenedEndsWithStatus1AndTheReason) {
  line.refuse_open = platform::com_port_device(1) + ": No such file or directory";
  make();
  EXPECT_FALSE(cfg->start_up());
  EXPECT_EQ(cfg->exit_status(), 1);
  EXPECT_EQ(cfg->farewell().text(),
            "Error on intializing the interrupt handlers\n\n" + platform::com_port_device(1) + ": No such file or directory\n");
  EXPECT_EQ(host.text_at(10, 2, 7), "ONLINE ") << "the screen keeps what start-up drew";
}

// The farewell goes to the restored terminal, which would act on the bytes
// of a /DEV= path (this one would retitle the window).
TEST_F(ConfiguratorTest, FarewellShowsTheControlBytesOfTheReasonEscaped) {
  Settings settings;
  settings.device_path = "/tmp/\x1b]0;X\a";
  line.refuse_open = settings.device_path + ": No such file or directory";
  make(settings);
  EXPECT_FALSE(cfg->start_up());
  // The escape and bell bytes each come out as four printable characters, a backslash, x and two
  // hex digits; the rest of the path is unchanged.
  EXPECT_EQ(cfg->farewell().text(),
            "Error on intializing the interrupt handlers\n\n/tmp/\\x1B]0;X\\x07: No such file or directory\n");
}

// With msgout set, run() writes the dump and returns 0 without opening a port, which the empty
// opened_paths shows. The screen gets one line of 19 characters, filled up here to 80 with 61
// blanks.
TEST_F(ConfiguratorTest, RunEndsAtOnceWithoutDrawingOnceTheDumpIsWritten) {
  WorkingDir dir;
  Settings settings;
  settings.msgout = true;
  make(settings);
  EXPECT_EQ(cfg->run(), 0);
  EXPECT_TRUE(dir.holds(kDumpName));
  EXPECT_TRUE(line.opened_paths.empty());
  EXPECT_EQ(host.row(1), " writing MSGOUT.TXT" + std::string(61, ' ')) << "the dump's own line only";
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(host.row(r), std::string(80, ' ')) << r;
  EXPECT_EQ(cfg->farewell().text(), "");
}

// The exit's message on row 25 and the scroll that moves it up: over the key
// line where the terminal showed it, alone where the terminal, a row short,
// never did, so that the scroll brings into sight nothing that was out of it.
class ConfiguratorExit : public ConfiguratorTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConfiguratorExit, EscEndsThePassAndTheExitRestoresTheAttribute) {
  host.shown_rows = GetParam();
  host.console.textattr(0x1F);
  make();
  host.press(key::kEsc);
  EXPECT_EQ(cfg->run(), 0);
  EXPECT_EQ(line.closes, 1) << "the port is closed";
  const std::string tail = GetParam() == 25 ? std::string(cfg->messages().msg_tit25).substr(20) + " " : std::string(60, ' ');
  EXPECT_EQ(host.row(24), "Exiting program...  " + tail);
  EXPECT_EQ(host.attr_at(1, 24), 0x1F);
  EXPECT_EQ(host.attr_at(21, 24), GetParam() == 25 ? 0x70 : 0x1F);
  EXPECT_EQ(host.row(25), std::string(80, ' '));
  EXPECT_EQ(host.row(23), std::string(80, ' ')) << "the edit line moved up";
  EXPECT_EQ(host.row(1).substr(0, 20), " Axe 1   ONLINE     ") << "the title scrolled off";
  EXPECT_EQ(host.console.cursor_row(), 25);
  EXPECT_EQ(host.console.cursor_col(), 1);
  EXPECT_EQ(cfg->output_room(), 70) << "the Esc pass still ran its mode step";
}

INSTANTIATE_TEST_SUITE_P(ShownRows, ConfiguratorExit, ::testing::Values(25, 24),
                         [](const auto& info) { return "Rows" + std::to_string(info.param); });

// ---- the key dispatch ---------------------------------------------------------

struct KeyCase {
  const char* what;
  int key;
  std::vector<int> more;              // keys the key's prompt or help reads
  std::array<int16_t, 5> mode_after;  // by mode before the key
  // True where the key must set the count to 0; elsewhere the count must stay as it was. Entries
  // left out are false, so {} means no reset in any mode.
  std::array<bool, 5> count_reset;
  // "W+", "W-" and "scan" stand for frames the loop works out itself; any other tag is the text of
  // the order, passed to short_order as it is.
  std::array<const char*, 5> sent;    // "" nothing; else a tag checked below
};

// Tries each key of the table in each of the five modes, from a fresh start every time, and checks
// the mode, the count, the queued keys left unread and the frames sent.
TEST_F(ConfiguratorTest, ModeAfterEachKeyInEachMode) {
  // The columns are the mode before the key, 0 to 4. In the F7 row {3, 3, 3, 2, 3} each other mode
  // goes to the status page, and the page itself returns to 2, because the set-up below opened it
  // from the bulk send.
  const KeyCase cases[] = {
      {"Tab", key::kTab, {}, {0, 1, 2, 3, 4}, {}, {"", "", "", "", ""}},
      {"PgUp", key::kPgUp, {}, {0, 1, 2, 3, 4}, {}, {"", "", "", "", ""}},
      {"F2", kF2, {}, {2, 1, 2, 3, 4}, {true, false, false, false, false}, {"", "ST", "", "", ""}},
      {"+", '+', {}, {0, 1, 2, 3, 4}, {}, {"", "W+", "", "", ""}},
      {"-", '-', {}, {0, 1, 2, 3, 4}, {}, {"", "W-", "", "", ""}},
      {"F3 left with Esc", kF3, {key::kEsc}, {0, 1, 2, 3, 4}, {}, {"", "", "", "", ""}},
      {"F6 left with Esc", kF6, {key::kEsc}, {0, 1, 2, 3, 4}, {}, {"", "", "", "", ""}},
      {"F4", kF4, {}, {0, 1, 2, 3, 4}, {}, {"", "scan", "", "", ""}},
      {"F7", kF7, {}, {3, 3, 3, 2, 3}, {true, true, true, false, true}, {"", "", "", "", ""}},
      {"F8", kF8, {}, {4, 0, 4, 3, 4}, {true, false, true, false, true}, {"", "", "", "", ""}},
      {"digit left with Esc", '5', {key::kEsc}, {0, 1, 2, 3, 4}, {}, {"", "", "", "", ""}},
      {"Shift-F3", key::kShiftF1 + 2, {}, {0, 1, 2, 3, 4}, {}, {"", "", "", "", ""}},
      {"F1 closed with x", key::kF1, {'x'}, {0, 1, 2, 3, 4}, {}, {"", "", "", "", ""}},
      {"F5", kF5, {}, {0, 1, 2, 3, 4}, {}, {"TD", "TD", "TD", "TD", "TD"}},
      {"Alt-F5", kAltF5, {}, {0, 1, 2, 3, 4}, {}, {"TE", "TE", "TE", "TE", "TE"}},
      {"Alt-F6", kAltF6, {}, {0, 1, 2, 3, 4}, {}, {"CS", "CS", "CS", "CS", "CS"}},
      {"Alt-F7", kAltF7, {}, {0, 1, 2, 3, 4}, {}, {"CH", "CH", "CH", "CH", "CH"}},
      {"Alt-F10 with 1TE", kAltF10, {'1', 'T', 'E', key::kEnter}, {0, 1, 2, 3, 4}, {}, {"TE", "TE", "TE", "TE", "TE"}},
      {"Esc", key::kEsc, {}, {0, 1, 2, 3, 4}, {}, {"", "", "", "", ""}},
      {"any other key", 'x', {}, {0, 1, 2, 3, 4}, {}, {"", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    for (int16_t mode = 0; mode <= 4; ++mode) {
      const std::string where = std::string(c.what) + " in mode " + std::to_string(mode);
      host = testsupport::TestHost();
      // The new TestHost has lost the pump that the fixture's constructor installed, so it is set
      // again before anything is sent.
      host.on_pump = [this] {
        drain();
        return false;
      };
      line = serialtest::FakeLine();
      start();
      // Offline 41 is typed for parameter 0; then each mode is reached by its
      // keys, the bulk modes and the status cycle 5 steps in, the status page
      // opened from the bulk send.
      go_offline();
      // Nobody answers on this line, so 41 outlasts the bulk reads and is the value that '+' and
      // '-' start from: 42 and 40 are expected.
      type_value("41");
      if (mode == kOnline) {
        cfg->dispatch(kF8);
        steps(kBulkCount);
      } else if (mode == kSendingAll || mode == kStatusPage) {
        cfg->dispatch(kF2);
        steps(5);
        if (mode == kStatusPage) {
          // Opening the page sets the count to 0, and the five steps after it bring it to 5, so a
          // reset by the key under test can be seen.
          cfg->dispatch(kF7);
          steps(5);
        }
      } else if (mode == kReadingAll) {
        cfg->dispatch(kF8);
        steps(5);
      }
      ASSERT_EQ(s().mode, mode) << where;
      const int16_t count = s().count;
      // With a count of 0 a key that resets it could not be told from one that leaves it alone.
      ASSERT_NE(count, 0) << where;
      sent();
      press_all(c.more);
      // Prompts and help are only opened where the key acts: F6 offline,
      // F3 and digits outside the status page, F1 and Alt-F10 everywhere.
      const bool reads_more = !c.more.empty() &&
                              ((c.key == kF6 && mode == 0) || ((c.key == kF3 || c.key == '5') && mode != 3) ||
                               c.key == key::kF1 || c.key == kAltF10);
      cfg->dispatch(c.key);
      EXPECT_EQ(s().mode, c.mode_after[mode]) << where;
      EXPECT_EQ(s().count, c.count_reset[mode] ? 0 : count) << where;
      // Keys left in the queue show that no prompt was opened: the Esc meant for F6 is still there
      // in mode 1, since F6 prompts offline only.
      EXPECT_EQ(host.keys_left(), reads_more ? 0u : c.more.size()) << where;
      const std::string out = sent();
      const std::string tag = c.sent[mode];
      if (tag.empty()) {
        EXPECT_EQ(out, "") << where;
      } else if (tag == "W+") {
        EXPECT_EQ(out, write_with_readback(1, 0, 42)) << where;
      } else if (tag == "W-") {
        EXPECT_EQ(out, write_with_readback(1, 0, 40)) << where;
      } else if (tag == "scan") {
        // Only the length is compared. It is 90 bytes, more than the 80-byte output buffer holds,
        // so the pump has to drain the line while the key is handled.
        EXPECT_EQ(out.size(), 15u * 6) << where;
      } else {
        EXPECT_EQ(out, short_order(1, tag)) << where;
      }
      // On the status page F7 is the way back and not a way in, so old_mode is checked only when
      // the page was opened from another mode.
      if (c.key == kF7 && mode != 3) {
        EXPECT_EQ(s().old_mode, mode) << where;
      }
    }
  }
}

TEST_F(ConfiguratorTest, MovesTheSelectionOutsideTheStatusPageOnly) {
  start();
  // From start-up, each mode in turn: reading all, online, offline, sending all.
  for (int16_t mode : {4, 1, 0, 2}) {
    // Each round starts in the mode the round before left, so the order of the list matters: the
    // steps end the reading, F8 goes offline from online, and F2 starts the send from offline.
    if (mode == kOnline) steps(kBulkCount);
    if (mode == kOffline) cfg->dispatch(kF8);
    if (mode == kSendingAll) cfg->dispatch(kF2);
    ASSERT_EQ(s().mode, mode);
    // The selection makes one full circle: Down 0 to 1, PgDn to 16, the first of the next page,
    // Shift-Tab back to 15, the last of page 0. Up gives 14, so that Tab is seen to jump to 16 and
    // not to move one line. PgUp leads to 15, then wraps to 207, and Down wraps to 0, where the
    // next round begins.
    cfg->dispatch(key::kDown);
    EXPECT_EQ(cfg->pages().param_select, 1) << mode;
    cfg->dispatch(key::kPgDn);
    EXPECT_EQ(cfg->pages().param_select, 16) << mode;
    cfg->dispatch(key::kShiftTab);
    EXPECT_EQ(cfg->pages().param_select, 15) << mode;
    cfg->dispatch(key::kUp);
    cfg->dispatch(key::kTab);
    EXPECT_EQ(cfg->pages().param_select, 16) << mode;
    cfg->dispatch(key::kPgUp);
    EXPECT_EQ(cfg->pages().param_select, 15) << mode;
    cfg->dispatch(key::kPgUp);
    EXPECT_EQ(cfg->pages().param_select, 207) << mode;
    cfg->dispatch(key::kDown);
    EXPECT_EQ(cfg->pages().param_select, 0) << mode;
  }
  cfg->dispatch(kF7);
  ASSERT_EQ(s().mode, kStatusPage);
  // The loop left the selection at 0; on the status page neither key may move it.
  cfg->dispatch(key::kDown);
  cfg->dispatch(key::kTab);
  EXPECT_EQ(cfg->pages().param_select, 0);
}

TEST_F(ConfiguratorTest, IndicatorsOfF8) {
  start();
  go_online();
  // F8 goes offline first; pressed again it starts reading all parameters, which the indicator
  // shows as "wait...".
  cfg->dispatch(kF8);
  EXPECT_EQ(host.text_at(10, 2, 8), "OFFLINE ");
  cfg->dispatch(kF8);
  EXPECT_EQ(host.text_at(10, 2, 8), "wait... ");
}

TEST_F(ConfiguratorTest, AxisKeysAndTheIndicator) {
  start();
  // Shift-F1 to Shift-F10 select axes 1 to 10 and Ctrl-F1 to Ctrl-F5 axes 11 to 15, so kCtrlF1 + 4
  // is axis 15.
  cfg->dispatch(key::kCtrlF1 + 4);
  EXPECT_EQ(s().axe_add, 15);
  EXPECT_EQ(host.text_at(2, 2, 7), "Axe 15 ");
  cfg->dispatch(key::kShiftF1);
  EXPECT_EQ(s().axe_add, 1);
  EXPECT_EQ(host.text_at(2, 2, 7), "Axe 1  ") << "the blank covers the old second digit";
  for (int k = 0; k < 10; ++k) {
    cfg->dispatch(key::kShiftF1 + k);
    EXPECT_EQ(s().axe_add, k + 1);
  }
  for (int k = 0; k < 5; ++k) {
    cfg->dispatch(key::kCtrlF1 + k);
    EXPECT_EQ(s().axe_add, k + 11);
  }
  cfg->dispatch(kF5);
  EXPECT_EQ(sent(), short_order(15, "TD")) << "orders go to the selected axis";
  cfg->dispatch(key::kCtrlF1 + 5);  // Ctrl-F6 is no axis key
  EXPECT_EQ(s().axe_add, 15);
}

TEST_F(ConfiguratorTest, PlusAndMinusOffline) {
  start();
  go_offline();
  // 32767 is the largest 16-bit value, so '+' wraps to -32768, shown as $8000 in hex, and '-'
  // wraps back. Offline neither key sends anything.
  type_value("32767");
  sent();
  cfg->dispatch('+');
  EXPECT_EQ(params().param_value[0], -32768);
  EXPECT_EQ(host.text_at(46, 5, 15), "-32768    $8000");
  cfg->dispatch('-');
  EXPECT_EQ(params().param_value[0], 32767);
  EXPECT_EQ(sent(), "");
}

TEST_F(ConfiguratorTest, PlusOnlineOnlyBelow96AndTheValueWaitsForTheReadBack) {
  start();
  go_online();
  for (int i = 0; i < 6; ++i) cfg->dispatch(key::kPgDn);  // page 6: parameters 96..111
  ASSERT_EQ(cfg->pages().param_select, 96);
  sent();
  cfg->dispatch('+');
  EXPECT_EQ(sent(), "");
  // Offline the limit of 96 does not apply: the same key on the same parameter now raises the
  // stored 0 to 1.
  cfg->dispatch(kF8);
  ASSERT_EQ(s().mode, kOffline);
  cfg->dispatch('+');
  EXPECT_EQ(params().param_value[96], 1) << "offline it changes the value shown";
  // One line up is 95, the last parameter that '+' writes online.
  cfg->dispatch(key::kUp);
  type_value("7");
  cfg->dispatch(kF8);
  steps(kBulkCount);  // nobody answers: 7 stays
  ASSERT_EQ(s().mode, kOnline);
  sent();
  cfg->dispatch('+');
  // The raised value 8 goes out, but the table keeps 7, because online it changes only when the
  // drive answers the read-back.
  EXPECT_EQ(sent(), write_with_readback(1, 95, 8));
  EXPECT_EQ(params().param_value[95], 7);
}

struct TypedCase {
  std::vector<int> keys;  // after the digit that opens the prompt
  int16_t stored;
};

TEST_F(ConfiguratorTest, TypedValueOffline) {
  // Numbers are read with C's prefixes: 0x1F gives 31 and 017 is octal, 15. Reading stops at the
  // first character that does not fit, so 12x gives 12, and nothing usable gives 0. A minus typed
  // after the digit still counts, so 5 and then '-' gives -5. 65535 has the same 16 bits as -1.
  const std::pair<int, TypedCase> cases[] = {
      {'0', {{'x', '1', 'F', key::kEnter}, 31}},
      {'0', {{'1', '7', key::kEnter}, 15}},
      {'1', {{'2', 'x', key::kEnter}, 12}},
      {'7', {{'0', '0', '0', '0', key::kEnter}, 4464}},  // low 16 bits of 70000
      {'5', {{'-', key::kEnter}, -5}},
      {'9', {{key::kBackspace, key::kEnter}, 0}},
      {'9', {{key::kBackspace, 'a', 'b', 'c', key::kEnter}, 0}},
      {'6', {{'5', '5', '3', '5', key::kEnter}, -1}},
  };
  for (const auto& [digit, c] : cases) {
    host = testsupport::TestHost();
    line = serialtest::FakeLine();
    start();
    go_offline();
    // A known value is stored first, so that an expected 0 has to come from the prompt and cannot
    // be what the table started with.
    type_value("999");
    ASSERT_EQ(params().param_value[0], 999);
    sent();
    press_all(c.keys);
    cfg->dispatch(digit);
    EXPECT_EQ(params().param_value[0], c.stored) << digit << " " << c.keys.size();
    EXPECT_EQ(host.row(23), std::string(80, ' '));
    EXPECT_EQ(sent(), "");
  }
}

// Parameter 207 lies above the range that '+' writes online, yet a value typed for it is sent. In
// the bulk modes the prompt takes its keys as usual, but the value is neither sent nor stored.
TEST_F(ConfiguratorTest, TypedValueOnlineIsWrittenForEveryParameterAndDiscardedInBulkModes) {
  start();
  go_online();
  cfg->dispatch(key::kUp);  // parameter 207
  sent();
  press_all({'2', key::kEnter});
  cfg->dispatch('4');
  EXPECT_EQ(sent(), write_with_readback(1, 207, 42));
  EXPECT_EQ(params().param_value[207], 0);
  cfg->dispatch(kF8);  // offline
  for (int16_t mode : {kSendingAll, kReadingAll}) {
    // F2 starts the send from offline; in the second round F8 is pressed during that send and
    // turns it into reading all.
    cfg->dispatch(mode == kSendingAll ? kF2 : kF8);
    ASSERT_EQ(s().mode, mode);
    press_all({'2', key::kEnter});
    cfg->dispatch('4');
    EXPECT_EQ(sent(), "") << mode;
    EXPECT_EQ(params().param_value[207], 0) << mode;
  }
}

TEST_F(ConfiguratorTest, ReadConfigurationFile) {
  WorkingDir dir;
  start();
  go_offline();
  dir.put("A.CFG", ".P0 1234\r\n");
  host.press(key::kEsc);  // empties the name offered, 4700.CFG
  // The first F3 only empties the name; the second starts from an empty field and takes A.CFG as
  // typed.
  cfg->dispatch(kF3);
  press_all({'A', '.', 'C', 'F', 'G', key::kEnter});
  cfg->dispatch(kF3);
  EXPECT_EQ(params().param_value[0], 1234);
  EXPECT_EQ(s().mode, kOffline);
  EXPECT_EQ(host.text_at(46, 5, 6), "  1234") << "offline the page is redrawn";
  EXPECT_EQ(host.row(23), std::string(80, ' '));

  // In the other modes the set loaded is sent at once; each F3 reads the file anew.
  int16_t v = 1;
  for (int16_t mode : {kOnline, kSendingAll, kReadingAll}) {
    cfg->dispatch(mode == kSendingAll ? kF2 : kF8);  // from offline
    // Online is reached only after the whole read; nine steps leave a bulk mode half done, with a
    // count that the reset to 0 below can be told from.
    steps(mode == kOnline ? kBulkCount : 9);
    ASSERT_EQ(s().mode, mode);
    ASSERT_NE(s().count, 0);
    // The value is new in each round, 2, 3 and then 4, so a set kept from an earlier load would
    // fail the check.
    dir.put("A.CFG", ".P0 " + std::to_string(++v) + "\r\n");
    host.press(key::kEnter);  // the name stays from the last prompt
    cfg->dispatch(kF3);
    EXPECT_EQ(params().param_value[0], v) << mode;
    EXPECT_EQ(s().mode, kSendingAll) << mode;
    EXPECT_EQ(s().count, 0) << mode;
    cfg->dispatch(kF8);  // abandon the send: reading all
    // The read has to run to its end, because F8 leads offline only from online, and the next
    // round starts from offline.
    steps(kBulkCount);
    cfg->dispatch(kF8);  // offline again
    ASSERT_EQ(s().mode, kOffline);
  }
}

TEST_F(ConfiguratorTest, FailedOrLeftFilePromptsChangeNothing) {
  WorkingDir dir;
  std::filesystem::create_directory("B");  // no file can be written under that name
  start();
  go_offline();
  press_all({'C', key::kEsc});
  cfg->dispatch(kF6);
  // The typed C is dropped as well: nothing is written under the offered name with C added to it.
  EXPECT_STREQ(parts->file_name, "") << "Esc empties the name for the next prompt";
  EXPECT_FALSE(dir.holds("4700.CFGC"));
  press_all({'B', key::kEnter});
  cfg->dispatch(kF6);
  EXPECT_EQ(host.text_at(1, 24, 16), "Cannot open file") << "the write was tried";
  // Online a file that loads switches to sending all, so a mode that stays online shows that
  // nothing was loaded.
  cfg->dispatch(kF8);
  steps(kBulkCount);
  ASSERT_EQ(s().mode, kOnline);
  press_all({'D', key::kEnter});
  cfg->dispatch(kF3);  // no such file: nothing read, nothing sent
  EXPECT_EQ(s().mode, kOnline);
  EXPECT_EQ(host.row(23), std::string(80, ' '));
}

TEST_F(ConfiguratorTest, SpecialOrderPromptClearsRows23And24) {
  start();
  press_all({'1', 'T', 'E', key::kEnter});
  cfg->dispatch(kAltF10);
  EXPECT_EQ(sent(), short_order(1, "TE"));
  EXPECT_EQ(host.row(23), std::string(80, ' '));
  EXPECT_EQ(host.row(24), std::string(80, ' '));
  // Text typed before Esc is dropped, and no order goes out.
  press_all({'1', key::kEsc});
  cfg->dispatch(kAltF10);
  EXPECT_EQ(sent(), "");
}

TEST_F(ConfiguratorTest, HelpClosedWithAnOrderKeyDoesNotSendIt) {
  start();
  go_online();
  sent();
  // F5 only closes the help here. It stays in inp_clavier as the last key, but dispatch does not
  // act on it, so no TD order follows.
  host.press(kF5);
  cfg->dispatch(key::kF1);
  EXPECT_EQ(s().inp_clavier, kF5);
  EXPECT_EQ(sent(), "");
}

TEST_F(ConfiguratorTest, EscClosingTheHelpEndsTheProgramAfterThatPass) {
  start();
  go_offline();
  // The pass takes F1 from the queue and the help takes the Esc. Since that Esc is then the last
  // key read, pass returns false, the sign to end.
  host.press(key::kF1);
  host.press(key::kEsc);
  EXPECT_FALSE(cfg->pass());
}

TEST_F(ConfiguratorTest, StatusPageDrawnItsChangesRedrawnAndTheReturn) {
  start();
  go_offline();
  cfg->dispatch(kF7);
  EXPECT_EQ(host.text_at(1, 3, 20), std::string(cfg->messages().msg_stat1).substr(0, 20)) << "the page is drawn";
  EXPECT_EQ(host.text_at(37, 6, 3), "OFF") << "and its fields";
  // Only bit 1 is set in 0x0002, and the field on row 6 turns from OFF to ON once the next pass
  // has taken the answer in.
  answer(1, 64, 0x0002);  // status bit 1
  EXPECT_TRUE(cfg->pass());
  EXPECT_EQ(host.text_at(37, 6, 3), " ON") << "every status step redraws what changed";
  host.press('x');
  cfg->dispatch(key::kF1);
  EXPECT_EQ(s().mode, kStatusPage) << "the help keeps the mode";
  // F7 returns to the mode the page was opened from, and "Pg0" shows that the parameter page is
  // drawn again.
  cfg->dispatch(kF7);
  EXPECT_EQ(s().mode, kOffline);
  EXPECT_EQ(host.text_at(36, 4, 3), "Pg0");
}

// ---- mode steps -----------------------------------------------------------------

TEST_F(ConfiguratorTest, ReadingAllThenOnline) {
  start();
  std::string expected;
  // Checking the mode before each step ties the switch to the step that reads 95: 96 reads go out,
  // 0 to 95, and the count ends at 96.
  for (int p = 0; p < 96; ++p) {
    ASSERT_EQ(s().mode, kReadingAll);
    cfg->mode_step();
    expected += data(1, 'R', p, 0);
  }
  EXPECT_EQ(s().mode, kOnline) << "the pass that sends 95 switches";
  EXPECT_EQ(s().count, 96);
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(host.text_at(10, 2, 7), "ONLINE ");
}

TEST_F(ConfiguratorTest, OnlinePageCycle) {
  start();
  go_online();
  for (int i = 0; i < 2; ++i) cfg->dispatch(key::kPgDn);  // page 2
  sent();
  std::string expected;
  // One online cycle is 16 page reads, one background read and a wait for the next tick. Page 2
  // starts at parameter 32, so its reads run from 32 to 47; act_paramcount reaches 17 with the
  // background read and stays there during the wait.
  for (int k = 0; k < 16; ++k) {
    cfg->mode_step();
    expected += data(1, 'R', 32 + k, 0);
  }
  EXPECT_EQ(s().act_paramnr, 47);
  const int32_t noted = host.clock.now();  // the full buffer's retries moved the clock on
  cfg->mode_step();
  expected += data(1, 'R', 1, 0);  // background reads start at 1
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(s().act_paramcount, 17);
  EXPECT_EQ(s().delta_t, noted + 1);
  EXPECT_EQ(host.text_at(20, 2, 11), "no connect ");

  // The clock is put back to the tick the deadline was worked out from, so that both sides of it
  // can be tried: at noted the cycle still waits, at noted + 1 it ends.
  host.clock.set(noted);
  cfg->mode_step();
  EXPECT_EQ(s().act_paramcount, 17) << "waits for the tick";
  host.clock.set(noted + 1);
  cfg->mode_step();
  // The step that ends the wait sends nothing itself; the next cycle's first read comes with the
  // step after it.
  EXPECT_EQ(s().act_paramcount, 0);
  EXPECT_EQ(sent(), "");

  // Cycles on, up to the one whose background read follows that of 95.
  while (s().back_param != 95) {
    // Each round sends the page and one background read, then sets the clock to the deadline, so
    // that a single step ends the wait.
    steps(kPageLines + 1);
    host.clock.set(s().delta_t);
    cfg->mode_step();
  }
  steps(kPageLines);
  sent();
  cfg->mode_step();
  EXPECT_EQ(sent(), data(1, 'R', 0, 0)) << "the background read wraps to 0";
}

TEST_F(ConfiguratorTest, OnlineRedrawsChangedValues) {
  start();
  go_online();
  // Four steps have asked for parameters 0 to 3. Parameter p of page 0 is shown on row 5 + p.
  steps(4);  // parameter 3 is the page read in flight
  ASSERT_EQ(s().act_paramnr, 3);
  answer(1, 0, 5);   // selected
  answer(1, 3, 9);   // the page read in flight
  answer(1, 4, 11);  // neither
  EXPECT_TRUE(cfg->pass());
  EXPECT_EQ(host.text_at(46, 5, 6), "     5");
  EXPECT_EQ(host.text_at(46, 8, 6), "     9");
  // Only the selected parameter and the one being read are redrawn, so the 11 that arrived for
  // parameter 4 is not on the screen yet.
  EXPECT_EQ(host.text_at(46, 9, 6), "     0");
}

TEST_F(ConfiguratorTest, SendingAllThenScopeParametersThenReadingAll) {
  WorkingDir dir;
  std::string file;
  // Each parameter gets three times its number, so a value sent under another's number would show.
  for (int p = 0; p < 96; ++p) file += ".P" + std::to_string(p) + " " + std::to_string(p * 3) + "\r\n";
  dir.put("4700.CFG", file);
  start();
  go_offline();
  host.press(key::kEnter);  // the name offered
  cfg->dispatch(kF3);
  ASSERT_EQ(params().param_value[95], 95 * 3);
  sent();
  cfg->dispatch(kF2);
  std::string expected;
  for (int p = 0; p < 96; ++p) {
    ASSERT_EQ(s().mode, kSendingAll) << p;
    cfg->mode_step();
    if (p == 0) {
      EXPECT_EQ(host.text_at(10, 2, 8), "wait... ");
    }
    expected += data(1, 'W', p, p * 3);
  }
  // The step that writes 95 also writes 0 to parameters 44 to 47, each with a read-back, and then
  // switches to reading all. The file had given 44 the value 132; the table holds 0 for it
  // afterwards, while its neighbour 43 keeps 129.
  for (int p = 44; p <= 47; ++p) expected += write_with_readback(1, p, 0);
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(s().mode, kReadingAll);
  EXPECT_EQ(s().count, 0);
  for (int p = 44; p <= 47; ++p) EXPECT_EQ(params().param_value[p], 0) << p;
  EXPECT_EQ(params().param_value[43], 43 * 3);
}

TEST_F(ConfiguratorTest, StatusCycle) {
  start();
  go_online();
  cfg->dispatch(kF8);
  cfg->dispatch(kF7);
  // The clock stands still at 50 while six steps send the six reads. The seventh finds the same
  // tick and leaves the count at 6; at 51 the step sets it to 0 for the next cycle.
  host.clock.set(50);
  for (int i = 0; i < 6; ++i) cfg->mode_step();
  EXPECT_EQ(sent(), data(1, 'R', 52, 0) + data(1, 'R', 69, 0) + data(1, 'R', 68, 0) + data(1, 'R', 64, 0) +
                        data(1, 'R', 65, 0) + data(1, 'P', 0, 0));
  EXPECT_EQ(s().count, 6);
  cfg->mode_step();
  EXPECT_EQ(s().count, 6);
  host.clock.set(51);
  cfg->mode_step();
  EXPECT_EQ(s().count, 0);
  EXPECT_EQ(host.text_at(10, 2, 7), "OFFLINE") << "the status cycle reads all the same";
  cfg->dispatch(kF7);
  cfg->mode_step();
  EXPECT_EQ(sent(), "") << "back offline the reading stops";
}

TEST_F(ConfiguratorTest, StatusPageDuringTheBulkSendResumesAtTheStatusStep) {
  start();
  go_offline();
  cfg->dispatch(kF2);
  // The send and the status page share one count. Forty steps bring it to 40, F7 sets it to 0 and
  // three status steps make it 3, so the resumed send goes on with parameter 3 and not with 40.
  for (int i = 0; i < 40; ++i) cfg->mode_step();
  cfg->dispatch(kF7);
  for (int i = 0; i < 3; ++i) cfg->mode_step();
  cfg->dispatch(kF7);
  EXPECT_EQ(s().mode, kSendingAll);
  sent();
  cfg->mode_step();
  EXPECT_EQ(sent(), data(1, 'W', 3, 0));
}

// ---- the pass and its sleep ------------------------------------------------------

TEST_F(ConfiguratorTest, OfflinePassWithNothingToDoSleepsUntilAKey) {
  start();
  go_offline();
  // With no key queued and no deadline to wait for, the fake host throws HostIdle where the
  // program would sleep for good; the throw is what proves the sleep.
  EXPECT_THROW(cfg->pass(), testsupport::HostIdle);
  EXPECT_EQ(host.presents(), 1u) << "presented once before sleeping";
}

TEST_F(ConfiguratorTest, OnlineWaitingPassSleepsToTheDeadline) {
  start();
  go_online();
  steps(kPageLines + 1);  // the page, the background read: now the wait
  ASSERT_EQ(s().act_paramcount, 17);
  const int32_t deadline = s().delta_t;
  ASSERT_TRUE(platform::tick_after(deadline, host.clock.now()));
  // The first pass finds the wait not yet over and sleeps up to the deadline, leaving
  // act_paramcount at 17; the second, now at the deadline, ends the cycle.
  EXPECT_TRUE(cfg->pass());
  EXPECT_EQ(host.clock.now(), deadline);
  EXPECT_EQ(s().act_paramcount, 17);
  EXPECT_TRUE(cfg->pass());
  EXPECT_EQ(s().act_paramcount, 0);
}

TEST_F(ConfiguratorTest, KeyAtALaterTickWakesTheSleep) {
  start();
  go_offline();
  sent();
  const int32_t at = host.clock.now() + 40;
  // A key given with a tick is held back until then. It ends the sleep of the first pass but stays
  // in the queue, and the next pass handles it.
  host.press(kF5, at);
  EXPECT_TRUE(cfg->pass());  // sleeps until the key
  EXPECT_EQ(host.clock.now(), at);
  EXPECT_EQ(host.keys_left(), 1u);
  EXPECT_THROW(cfg->pass(), testsupport::HostIdle);  // handles it, then nothing is left to do
  EXPECT_EQ(sent(), short_order(1, "TD"));
}

TEST_F(ConfiguratorTest, BusyPassesDoNotSleep) {
  start();
  // A sleep would move the clock, so a clock still at 7 shows that none of the passes slept.
  host.clock.set(7);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(cfg->pass());  // mode 4, 50 bytes: fits the buffer
  EXPECT_EQ(host.clock.now(), 7);
}

// The 80-byte output buffer of a line that takes nothing holds 8 reads of
// mode 4; the passes that queue the first 7 leave room for the next.
TEST_F(ConfiguratorTest, PassWhoseNextOrderWouldNotFitSleepsUntilItFits) {
  start();
  host.on_pump = nullptr;
  host.clock.set(300);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(cfg->pass());
  EXPECT_EQ(host.clock.now(), 300);
  // The line takes the bytes again from the first tick on; the room it
  // makes is news for the program, as a real line's is.
  host.on_pump = [this] {
    if (host.clock.now() == 300) return false;
    const size_t before = wire.size();
    drain();
    return wire.size() != before;
  };
  EXPECT_TRUE(cfg->pass());  // queues R 7: the buffer is full
  EXPECT_EQ(host.clock.now(), 301) << "the line drained at the first tick";
  EXPECT_EQ(cfg->output_room(), 80);
  EXPECT_TRUE(cfg->pass());
  EXPECT_EQ(host.clock.now(), 301) << "the next order fitted: no retry wait";
  std::string expected;
  for (int p = 0; p <= 8; ++p) expected += data(1, 'R', p, 0);
  EXPECT_EQ(sent(), expected);
}

// While the buffer is too full for the next order and the line takes
// nothing, nothing but room, a key or the retry's limit has anything to say
// to the pass: the ticks in between do not wake it.
TEST_F(ConfiguratorTest, FullBufferIsWaitedOnInOneSleepUntilTheRetrysLimit) {
  testsupport::CountingWaiter counted(host);
  make({}, &counted);
  ASSERT_TRUE(cfg->start_up());
  host.on_pump = nullptr;  // nothing leaves the buffer
  host.clock.set(300);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(cfg->pass());
  ASSERT_EQ(counted.waits, 0u);
  EXPECT_TRUE(cfg->pass());  // queues R 7: the buffer is full
  EXPECT_EQ(host.clock.now(), 302);
  EXPECT_EQ(counted.waits, 1u);
}

TEST_F(ConfiguratorTest, StalledLineStillLetsThePassesGoOn) {
  start();
  host.on_pump = nullptr;  // nothing leaves the buffer
  host.clock.set(300);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(cfg->pass());
  EXPECT_TRUE(cfg->pass());  // queues R 7: the buffer is full
  // The wait for room is limited: after two ticks, from 300 to 302, the pass returns although the
  // buffer is still full.
  EXPECT_EQ(host.clock.now(), 302) << "no longer than the retry would have waited";
  EXPECT_TRUE(cfg->pass());  // its order is lost after the retry, as always
  // The count moves on even when the order could not be queued: eight reads fitted, the ninth was
  // lost, and the count is 9.
  EXPECT_EQ(s().count, 9);
  // The key falls due one tick ahead, within the wait of the next pass. That pass still returns
  // true; the one after it reads the Esc and returns false.
  host.press(key::kEsc, host.clock.now() + 1);
  EXPECT_TRUE(cfg->pass());
  EXPECT_FALSE(cfg->pass()) << "keys are still read";
}

}  // namespace
}  // namespace configurator
