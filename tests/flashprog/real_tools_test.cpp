// HEX files made at run time by the tools firmware builds use, through "T"
// and "C" against the in-process monitor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "tests/flashprog/tarn_harness.h"

namespace tarntest {
namespace {

bool have_tool(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

std::string make_hex(const TempDir& dir, const std::vector<uint8_t>& bytes, const std::string& command) {
  dir.write("in.bin", std::string(bytes.begin(), bytes.end()));
  std::string cd = "cd '" + dir.path().string() + "' && ";
  EXPECT_EQ(std::system((cd + command).c_str()), 0) << command;
  return (dir.path() / "out.hex").string();
}

std::string all_text(const TarnHarness& t) {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += t.host.row(r);
  return s;
}

TEST(RealTools, SrecCatFileAcross64KiBIsProgrammedAndCompared) {
  if (!have_tool("srec_cat")) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
  TempDir dir;
  auto fw = random_bytes(12 * 1024, 1);
  std::string hex = make_hex(dir, fw, "srec_cat in.bin -binary -offset 0xE800 -o out.hex -intel");
  TarnHarness t;
  t.host.press('T');
  t.host.press_text(hex + "\r");
  t.run();
  ASSERT_NE(all_text(t).find("programmation succesfully ended."), std::string::npos) << t.screen();
  EXPECT_TRUE(std::equal(fw.begin(), fw.end(), t.monitor.flash.begin() + 0xE800));
  EXPECT_EQ(t.monitor.blocs.size(), fw.size() / 128);
  EXPECT_EQ(t.monitor.flash[0xE7FF], 0xFF);
  EXPECT_EQ(t.monitor.flash[0xE800 + fw.size()], 0xFF);

  t.host.press('C');
  t.host.press_text("\r");
  t.run();
  EXPECT_NE(all_text(t).find("comparison succesfully ended."), std::string::npos) << t.screen();
  EXPECT_EQ(t.monitor.reads.size(), fw.size() / 128);
  EXPECT_EQ(t.monitor.reads.front(), 0xE800 / 128);
}

TEST(RealTools, ObjcopyFileStopsAtItsSegmentRecord) {
  if (!have_tool("objcopy")) GTEST_SKIP() << "objcopy (Debian package binutils) is not installed";
  TempDir dir;
  auto fw = random_bytes(4 * 1024, 2);
  std::string hex = make_hex(dir, fw, "objcopy -I binary -O ihex --change-addresses 0xF800 in.bin out.hex");
  TarnHarness t;
  t.host.press('T');
  t.host.press_text(hex + "\r");
  t.run();
  // 0xF800..0xFFFF in sixteen-byte records: 128 lines, then the type 02 record.
  EXPECT_NE(all_text(t).find(" E R R O R : Segment address 1000 (record type 2) not supported in line 129"),
            std::string::npos)
      << t.screen();
  EXPECT_EQ(all_text(t).find("programmation succesfully ended."), std::string::npos);
  ASSERT_EQ(t.monitor.blocs.size(), 15u) << "the blocks before 0xFF80; that one was still pending";
  EXPECT_EQ(t.monitor.blocs.back().number, 0xFF00 / 16);
  EXPECT_TRUE(std::all_of(t.monitor.flash.begin(), t.monitor.flash.begin() + 0xF800, [](uint8_t b) { return b == 0xFF; }));
}

}  // namespace
}  // namespace tarntest
