// TARN against drivesim's own drive in process, on a line that carries the
// bytes at the line rate of the test host's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "flashprog/tarn.h"
#include "tests/flashprog/hex_text.h"
#include "tests/flashprog/tarn_harness.h"
#include "tests/support/sim_link.h"
#include "tests/support/test_host.h"

namespace tarntest {
namespace {

struct WithDrive : testing::Test {
  WithDrive()
      : link(host.clock, drivesim::DriveOptions{}),
        h{host.console, host, host.clock, host, host, link.opener()},
        tarn(h, flashprog::split_program_args({"/BD19200"})) {
    host.on_pump = [this] { return link.pump(); };
  }

  // Runs one command to its end and returns the screen. A last key far off
  // lets the host move the clock while bytes are on their way; the program
  // is idle long before it comes.
  std::string step(char key, const std::string& typed = "") {
    int32_t now = host.clock.now();
    host.press(key, now + 1);
    host.press_text(typed);
    host.press(platform::key::kF1, now + 100'000);
    try {
      if (!started) {
        started = true;
        if (!tarn.start()) ADD_FAILURE() << tarn.failure();
      }
      while (tarn.loop_turn()) {
      }
    } catch (const testsupport::HostIdle&) {
    }
    return all_text();
  }
  std::string all_text() const {
    std::string s;
    for (int r = 1; r <= 25; ++r) s += host.row(r);
    return s;
  }

  testsupport::TestHost host;
  testsupport::SimLink link;
  platform::Host h;
  flashprog::Tarn tarn;
  bool started = false;
};

TEST_F(WithDrive, RequestProgramCompareVersionAndRead) {
  TempDir dir;
  std::string file;
  for (int a = 0xFF00; a < 0x10000; a += 16) file += data(static_cast<uint16_t>(a), counting(16, static_cast<uint8_t>(a)));
  file += upper_word(1) + data(0x0000, counting(16, 0xA0)) + kEnd;
  std::string path = dir.put("fw.hex", file);

  EXPECT_NE(step('M').find("monitor request....OK"), std::string::npos) << all_text();
  EXPECT_TRUE(link.drive().in_monitor());
  EXPECT_NE(step('T', path + "\r").find("programmation succesfully ended."), std::string::npos) << all_text();
  EXPECT_NE(step('C', "\r").find("comparison succesfully ended."), std::string::npos) << all_text();
  EXPECT_NE(step('V').find("Monitor version: 0501"), std::string::npos) << all_text();
  std::string s = step('R', std::to_string(0x10000 / 128) + "\r");
  EXPECT_NE(s.find("Bloc number : 0200"), std::string::npos) << s;
  EXPECT_NE(s.find(" A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF"), std::string::npos) << s;

  const auto& flash = link.drive().flash(1);
  EXPECT_EQ(flash[0xFF00], 0x00);
  EXPECT_EQ(flash[0xFFFF], 0xFF);
  EXPECT_EQ(flash[0xFFFE], 0xFE);
  EXPECT_EQ(flash[0x10000], 0xA0);
  EXPECT_EQ(flash[0x1000F], 0xAF);
  EXPECT_EQ(flash[0x00000], 0xFF);
}

// The file of a real tool, at least 70 KiB from 0xF000: type 04 records at
// 0x10000 and 0x20000. The drive's flash holds the binary at its address and
// nothing else.
TEST_F(WithDrive, SrecCat70KiBFileAcrossTwo64KiBBoundaries) {
  if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
  TempDir dir;
  std::mt19937 gen(4700);
  std::string firmware(70 * 1024, '\0');
  for (char& c : firmware) c = static_cast<char>(gen());
  dir.put("fw.bin", firmware);
  const std::string cd = "cd '" + dir.path() + "' && ";
  ASSERT_EQ(std::system((cd + "srec_cat fw.bin -binary -offset 0xF000 -o fw.hex -intel").c_str()), 0);
  std::ifstream in(dir.file("fw.hex"));
  const std::string hex((std::istreambuf_iterator<char>(in)), {});
  ASSERT_NE(hex.find(":020000040001F9"), std::string::npos);
  ASSERT_NE(hex.find(":020000040002F8"), std::string::npos);

  step('M');
  const std::string path = dir.file("fw.hex");
  EXPECT_NE(step('T', path + "\r").find("programmation succesfully ended."), std::string::npos) << all_text();
  EXPECT_NE(step('C', "\r").find("comparison succesfully ended."), std::string::npos) << all_text();
  const auto& flash = link.drive().flash(1);
  EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), flash.begin() + 0xF000,
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + 0xF000, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(flash.begin() + 0xF000 + firmware.size(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(link.drive().flash_writes(1), 560u);
}

}  // namespace
}  // namespace tarntest
