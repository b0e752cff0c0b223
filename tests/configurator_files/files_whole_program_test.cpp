// The configurator with its files and status page, in one process against the
// simulated drive: F6 and F3 offline and online, F7 and the status cycle, and
// the options' files at start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configurator/configurator.h"
#include "configurator/parts.h"
#include "drivesim/application.h"
#include "temp_dir.h"
#include "tests/support/sim_link.h"
#include "tests/configurator/run_passes.h"
#include "tests/support/test_host.h"

namespace configurator {
namespace {

namespace key = platform::key;
using key::kF3, key::kF6, key::kF7, key::kF8, key::kAltF5;

// A row of the screen that shows `text` from column 1.
std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

class FilesWholeProgram : public ::testing::Test {
 protected:
  FilesWholeProgram() {
    if (!getcwd(here, sizeof here) || chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "no private directory";
  }
  ~FilesWholeProgram() override {
    if (chdir(here) != 0) ADD_FAILURE() << "cannot return";
  }

  void start(const std::vector<std::string>& args = {}) {
    sim = std::make_unique<testsupport::SimLink>(host.clock, drivesim::DriveOptions{});
    for (int p = 0; p < kBulkCount; ++p)
      if (!drivesim::is_live_register(p)) sim->drive().set_param(1, p, static_cast<int16_t>(1000 + p));
    host.on_pump = [this] { return sim->pump(); };
    parts = std::make_unique<Parts>(host.console);
    cfg = std::make_unique<Configurator>(platform::Host{host.console, host, host.clock, host, host, sim->opener()},
                                         read_command_line(args), *parts);
    started = cfg->start_up();
  }

  bool run_until(const std::function<bool()>& done, int max_passes = 200000) {
    return run_passes_until(*cfg, done, max_passes);
  }
  bool online_and_idle() {
    return run_until([&] { return mode() == kOnline && cfg->state().act_paramcount == 17; });
  }
  bool keys(const std::vector<int>& codes) {
    for (int c : codes) host.press(c);
    return run_until([&] { return host.keys_left() == 0; });
  }
  // A prompt holds the loop until Enter or Esc: its keys must all be there.
  bool prompt(const std::vector<int>& codes, const std::string& text = "", bool enter = true) {
    for (int c : codes) host.press(c);
    host.press_text(text);
    if (enter) host.press(key::kEnter);
    return run_until([&] { return host.keys_left() == 0; });
  }
  // Selects parameter `p` with the arrow keys and types `text` at the value
  // prompt that its first character opens.
  bool type_value(int p, const std::string& text) { return select(p) && prompt({text[0]}, text.substr(1)); }
  bool select(int p) {
    std::vector<int> moves;
    for (int at = cfg->pages().param_select; at != p; at += at < p ? 1 : -1)
      moves.push_back(at < p ? key::kDown : key::kUp);
    return keys(moves);
  }
  int mode() { return cfg->state().mode; }
  int16_t value(int p) { return cfg->params().param_value[p]; }
  int16_t on_drive(int p) { return sim->drive().param(1, p); }

  char here[4096] = "";
  cfgfiles_test::TempDir dir;
  testsupport::TestHost host;
  std::unique_ptr<testsupport::SimLink> sim;
  std::unique_ptr<Parts> parts;
  std::unique_ptr<Configurator> cfg;
  bool started = false;
};

TEST_F(FilesWholeProgram, F6OfflineWritesAndF3OnlineSendsTheFileToTheDrive) {
  start();
  ASSERT_TRUE(started);
  ASSERT_TRUE(online_and_idle());
  ASSERT_TRUE(keys({kF8}));
  ASSERT_EQ(mode(), kOffline);

  // Typed in offline.
  ASSERT_TRUE(type_value(1, "111"));
  ASSERT_TRUE(type_value(5, "222"));
  ASSERT_TRUE(type_value(20, "333-"));  // the editor's minus key
  ASSERT_TRUE(type_value(90, "4242"));
  ASSERT_TRUE(type_value(11, "99"));  // blank name: not saved, so loaded as 0
  ASSERT_EQ(value(20), -333);
  // The name as offered, 4700.CFG, then the title.
  ASSERT_TRUE(prompt({kF6, key::kEnter}, "Bench 3"));
  const std::string saved = dir.get("4700.CFG");
  EXPECT_EQ(saved.substr(0, 18), ".TITRE Bench 3\r\n\r\n");
  EXPECT_NE(saved.find("\r\n.P 5  222  ; I2t motor" + std::string(30, ' ') + "\r\n"), std::string::npos);
  EXPECT_EQ(host.text_at(1, 23, 10), std::string(10, ' ')) << "prompt row cleared";

  // Back online: the drive's own values come in over the ones saved.
  ASSERT_TRUE(keys({kF8}));
  ASSERT_TRUE(online_and_idle());
  ASSERT_EQ(value(5), 1005);

  const size_t before = sim->sent_by_program().size();
  ASSERT_TRUE(prompt({kF3}));
  EXPECT_EQ(mode(), kSendingAll);
  ASSERT_TRUE(run_until([&] { return mode() == kReadingAll; }));
  ASSERT_TRUE(online_and_idle());
  EXPECT_GT(sim->sent_by_program().size(), before);

  EXPECT_EQ(on_drive(1), 111);
  EXPECT_EQ(on_drive(5), 222);
  EXPECT_EQ(on_drive(20), -333);
  EXPECT_EQ(on_drive(90), 4242);
  EXPECT_EQ(on_drive(0), 1000) << "saved with the value read from the drive";
  EXPECT_EQ(on_drive(11), 0);
  for (int p = 44; p <= 47; ++p) EXPECT_EQ(on_drive(p), 0) << p;
  EXPECT_EQ(value(5), 222) << "read back from the drive";
  EXPECT_STREQ(parts->config_file.file_tit, "Bench 3\n");
}

// The page cycle's reads still on their way when the file is loaded must not
// put the drive's old values over the loaded ones before they are sent.
TEST_F(FilesWholeProgram, F3OnlineInTheMiddleOfThePageCycleSendsEveryLoadedValue) {
  std::string file = ".TITRE Machine 4\r\n\r\n";
  for (int p = 0; p < kBulkCount; ++p) file += ".P" + std::to_string(p) + " " + std::to_string(2000 + p) + "\r\n";
  dir.put("4700.CFG", file);
  start();
  ASSERT_TRUE(online_and_idle());
  for (int round = 0; round < 3; ++round) {
    // Reads of the page queued and answered by the drive, not yet taken in.
    ASSERT_TRUE(run_until([&] { return cfg->state().act_paramcount == 0; }));
    ASSERT_TRUE(run_until([&] { return cfg->state().act_paramcount == 12; }));
    ASSERT_TRUE(prompt({kF3}));
    ASSERT_EQ(mode(), kSendingAll);
    ASSERT_TRUE(run_until([&] { return mode() == kReadingAll; }));
    ASSERT_TRUE(online_and_idle());
    for (int p = 0; p < kBulkCount; ++p) {
      if (drivesim::is_live_register(p) || (p >= 44 && p <= 47)) continue;
      EXPECT_EQ(on_drive(p), 2000 + p) << "parameter " << p << ", round " << round;
    }
    for (int p = 0; p < kBulkCount; ++p) sim->drive().set_param(1, p, static_cast<int16_t>(1000 + p));
  }
}

TEST_F(FilesWholeProgram, F3OfflineLoadsAndRedrawsWithoutSending) {
  dir.put("m3.cfg", ".TITRE Machine 3\r\n\r\n.P 2   7  ; x\r\n.P 3 0x20 ; y\r\n");
  start();
  ASSERT_TRUE(online_and_idle());
  ASSERT_TRUE(keys({kF8}));
  const size_t before = sim->sent_by_program().size();
  ASSERT_TRUE(prompt({kF3}, "m3.CFG      "));  // over "4700.CFG", blanks left behind
  EXPECT_EQ(mode(), kOffline);
  EXPECT_EQ(value(2), 7);
  EXPECT_EQ(value(3), 32);
  EXPECT_EQ(value(4), 0);
  EXPECT_EQ(host.text_at(46, 7, 15), "     7    $0007");
  EXPECT_EQ(host.text_at(46, 8, 15), "    32    $0020");
  EXPECT_EQ(sim->sent_by_program().size(), before);
}

TEST_F(FilesWholeProgram, FileErrorsOnRow24) {
  start();
  ASSERT_TRUE(online_and_idle());
  ASSERT_TRUE(keys({kF8}));
  ASSERT_EQ(mkdir("4700.CFG", 0700), 0);
  ASSERT_TRUE(prompt({kF6}));
  EXPECT_EQ(host.text_at(1, 24, 37), "Cannot open file                     ");
  EXPECT_EQ(host.text_at(1, 23, 5), "     ") << "no title prompt";
  const int16_t kept = value(5);
  ASSERT_TRUE(prompt({kF3}, "none.cfg"));
  EXPECT_EQ(host.text_at(1, 24, 37), "Cannot open file                     ");
  EXPECT_EQ(value(5), kept);
  EXPECT_EQ(mode(), kOffline);
}

// The drive's answers for parameters 20, 33 and 90 fail the checksum: their
// values were never received, and the file holds 0 for them.
TEST_F(FilesWholeProgram, F6SaysHowManyValuesOfTheSetWereNeverRead) {
  bool spoil = true;
  size_t at = 0;
  int param = 0;
  start();
  sim->set_drive_output_filter([&](uint8_t b) {
    // Every answer is ten bytes: its parameter character fourth, its checksum last.
    const size_t i = at++ % 10;
    if (i == 3) param = b - 0x30;
    const bool bad = spoil && (param == 20 || param == 33 || param == 90);
    return i == 9 && bad ? static_cast<uint8_t>(b ^ 0x40) : b;
  });
  ASSERT_TRUE(started);
  ASSERT_TRUE(online_and_idle());
  ASSERT_TRUE(keys({kF8}));
  // Answers of the last cycle still on their way.
  for (int i = 0; i < 10; ++i) host.press('x', host.clock.now() + i);
  ASSERT_TRUE(run_until([&] { return host.keys_left() == 0; }));

  ASSERT_TRUE(prompt({kF6, key::kEnter}, "as read"));
  EXPECT_EQ(host.row(24), padded("3 parameters of the set were never read from the drive: saved as 0"));
  const std::string saved = dir.get("4700.CFG");
  EXPECT_NE(saved.find("\r\n.P20    0  ; "), std::string::npos);
  EXPECT_NE(saved.find("\r\n.P21  1021  ; "), std::string::npos);

  // Typed, and changed with '+': known.
  ASSERT_TRUE(type_value(20, "5"));
  ASSERT_TRUE(prompt({kF6, key::kEnter}, "20 typed"));
  EXPECT_EQ(host.row(24), padded("2 parameters of the set were never read from the drive: saved as 0"));
  ASSERT_TRUE(select(90) && keys({'+'}));
  ASSERT_TRUE(prompt({kF6, key::kEnter}, "90 changed"));
  EXPECT_EQ(host.row(24), padded("1 parameter of the set was never read from the drive: saved as 0"));
  EXPECT_NE(dir.get("4700.CFG").find("\r\n.P90    1  ; "), std::string::npos);

  // Read again with good answers: the set is whole.
  spoil = false;
  ASSERT_TRUE(keys({kF8}));
  ASSERT_TRUE(online_and_idle());
  ASSERT_TRUE(run_until([&] { return cfg->state().act_paramcount == 0; }));
  ASSERT_TRUE(online_and_idle());  // every answer of the reading is in
  ASSERT_TRUE(keys({kF8}));
  ASSERT_TRUE(prompt({kF6, key::kEnter}, "read again"));
  EXPECT_EQ(host.row(24), std::string(80, ' '));
  EXPECT_NE(dir.get("4700.CFG").find("\r\n.P33  1033  ; "), std::string::npos);
}

// Loaded, a file that names no parameter would put 0 in every one, and
// online send them all to the drive, its axis address among them.
TEST_F(FilesWholeProgram, F3WithAFileThatNamesNoParameterLoadsAndSendsNothing) {
  dir.put("empty.cfg", "");
  dir.put("image.bin", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\x03\x02", 14));
  start();
  ASSERT_TRUE(online_and_idle());
  const std::string no_write = std::string("\x02") + "1W";
  for (const char* name : {"empty.cfg", "image.bin"}) {
    const size_t before = sim->sent_by_program().size();
    ASSERT_TRUE(prompt({kF3}, name)) << name;
    EXPECT_EQ(host.row(24), padded("No parameter line (.P) in this file: nothing loaded")) << name;
    EXPECT_EQ(mode(), kOnline) << name;
    ASSERT_TRUE(run_until([&] { return cfg->state().act_paramcount == 0; }));
    ASSERT_TRUE(online_and_idle());
    EXPECT_EQ(sim->sent_by_program().find(no_write, before), std::string::npos) << name << ": nothing written";
    EXPECT_EQ(on_drive(71), 1071) << name;
    EXPECT_EQ(value(5), 1005) << name;
  }
  ASSERT_TRUE(keys({kF8}));
  ASSERT_TRUE(prompt({kF3}, "empty.cfg"));
  EXPECT_EQ(host.text_at(1, 24, 51), "No parameter line (.P) in this file: nothing loaded");
  EXPECT_EQ(value(5), 1005) << "offline too";
  EXPECT_EQ(host.text_at(46, 10, 6), "  1005");
}

TEST_F(FilesWholeProgram, LoadedTitleShowsNothingForItsLineFeedAndIsSavedAsThePcSavedIt) {
  dir.put("4700.CFG", ".TITRE Machine 3\r\n\r\n.P 2   7  ; x\r\n");
  start();
  ASSERT_TRUE(started);
  ASSERT_TRUE(online_and_idle());
  ASSERT_TRUE(keys({kF8}));
  ASSERT_TRUE(prompt({kF3}));
  ASSERT_STREQ(parts->config_file.file_tit, "Machine 3\n") << "the title keeps the line feed of its line";

  // Row 24 while the title prompt waits for its Enter.
  std::string title_row;
  const std::function<bool()> pump = host.on_pump;
  host.on_pump = [&, pump] {
    if (host.text_at(1, 23, 10) == "Titel of t") title_row = host.row(24);
    return pump();
  };
  host.press(kF6);
  host.press(key::kEnter);                           // the file name
  host.press(key::kEnter, host.clock.now() + 3);     // the title, as it is
  ASSERT_TRUE(run_until([&] { return host.keys_left() == 0; }));
  EXPECT_EQ(title_row, "Machine 3" + std::string(71, ' '));

  // Written as before: the line feed kept, so the title line is followed by two empty lines.
  const std::string saved = dir.get("4700.CFG");
  EXPECT_EQ(saved.substr(0, 22), ".TITRE Machine 3\r\n\r\n\r\n");
  EXPECT_EQ(saved.substr(22, 3), ".P ");
  EXPECT_STREQ(parts->config_file.file_tit, "Machine 3\n");
}

TEST_F(FilesWholeProgram, F7ShowsTheLiveRegistersAndTheMotorMoves) {
  start();
  // The set point (1050) within the maximal speed, or the drive trips on overspeed.
  sim->drive().set_param(1, drivesim::reg::kMaxSpeed, 3000);
  ASSERT_TRUE(online_and_idle());
  ASSERT_TRUE(keys({kF7}));
  EXPECT_EQ(mode(), kStatusPage);
  EXPECT_EQ(host.row(3).substr(0, 17), "     S T A T U S ");
  EXPECT_EQ(host.text_at(1, 21, 11), "Nr of turns");
  ASSERT_TRUE(keys({kAltF5}));
  ASSERT_TRUE(run_until([&] { return value(68) > 100; }));
  ASSERT_TRUE(run_until([&] { return cfg->state().count == 6; }));
  char speed[8];
  std::snprintf(speed, sizeof speed, "%5d", value(68));
  EXPECT_EQ(host.text_at(15, 22, 5), speed);
  char turns[8];
  std::snprintf(turns, sizeof turns, "%4X ", static_cast<unsigned>(static_cast<uint16_t>(value(52))));
  EXPECT_EQ(host.text_at(16, 21, 5), turns);
  const uint16_t status = static_cast<uint16_t>(value(64));
  EXPECT_TRUE(status & (1u << drivesim::status_bit::kEnable));
  for (int b = 0; b < 16; ++b) EXPECT_EQ(host.text_at(37, 5 + b, 3), (status >> b) & 1 ? " ON" : "OFF") << b;

  ASSERT_TRUE(keys({kF7}));
  EXPECT_EQ(mode(), kOnline);
  EXPECT_EQ(host.text_at(36, 4, 3), "Pg0");
}

TEST_F(FilesWholeProgram, MsgoutEndsBeforeAnythingIsDrawn) {
  dir.put("french.msg", ".MSG5 KEP 4700U en francais\r\n");
  start({"/MSGIN=French.msg", "/MSGOUT"});
  EXPECT_FALSE(started);
  EXPECT_EQ(cfg->exit_status(), 0);
  EXPECT_TRUE(sim->sent_by_program().empty());
  EXPECT_NE(dir.get("MSGOUT.TXT").find("\r\n.MSG5 KEP 4700U en francais   "), std::string::npos);
}

TEST_F(FilesWholeProgram, MessageFileTextsOnTheScreen) {
  dir.put("german.msg", ".MSG59 OFFEN\r\n.MSG5 KEP 4700U Konfiguration\r\n.P0 Polpaare\r\n");
  start({"/msgin=GERMAN.MSG"});
  ASSERT_TRUE(started);
  EXPECT_EQ(host.row(1).substr(0, 27), "KEP 4700U Konfiguration    ");
  EXPECT_EQ(host.text_at(6, 5, 10), " Polpaare ");
  ASSERT_TRUE(online_and_idle());
  ASSERT_TRUE(keys({kF8}));
  EXPECT_EQ(host.text_at(10, 2, 7), "OFFEN  ");
}

TEST_F(FilesWholeProgram, ControlAndEscapeBytesOfAMessageFileShowAsThemselves) {
  // Bell, backspace, CR alone, escape sequences, DEL and a tab in a name and
  // in the title; the line feed of a name line is its end.
  const std::string name = "\a\bX\rY\x1b[2J\x1b]0;t\a\x7f\t";
  const std::string title = "\x1b[1;31mTitle\r\b\a";
  dir.put("ctrl.msg", ".P1 " + name + "\r\n.MSG5 " + title + "\r\n");
  start({"/MSGIN=ctrl.msg"});
  ASSERT_TRUE(started);
  ASSERT_TRUE(online_and_idle());
  EXPECT_EQ(host.row(1), (title + std::string(80, ' ')).substr(0, 79) + " ");
  const std::string line = host.row(6);
  EXPECT_EQ(line.substr(1, 4), "  1 ") << "the number where it belongs";
  EXPECT_EQ(line.substr(5, 39), (" " + name + std::string(39, ' ')).substr(0, 39));
  EXPECT_EQ(line.substr(45, 15), "  1001    $03E9") << "the value where it belongs";
  ASSERT_TRUE(keys({key::kDown}));  // selected: the bar's colours, the same cells
  EXPECT_EQ(host.row(6).substr(5, 39), line.substr(5, 39));
  EXPECT_EQ(host.attr_at(6, 6), 0x70);
  EXPECT_EQ(host.console.bell_count(), 0u) << "no byte of a name rang";
  EXPECT_EQ(host.row(25).substr(0, 8), "F1=HELP ") << "the key line was not written over";
}

}  // namespace
}  // namespace configurator
