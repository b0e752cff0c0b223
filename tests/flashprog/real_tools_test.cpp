// HEX files made at run time by the tools firmware builds use, through "T"
// and "C" against the in-process monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

#include "tests/flashprog/tarn_harness.h"
#include "tests/support/firmware_files.h"

namespace tarntest {
namespace {

using test_support::have_tool;
using test_support::random_bytes;

// Turns random firmware into HEX files with srec_cat or objcopy, has TARN program them, and holds
// the fake monitor's flash against the bytes the file was made from. make_hex writes in.bin and
// runs the command inside the temporary directory, so the command must name its files without a
// path and write out.hex. TARN sends a block only when the file moves on to a later one or ends,
// which is why a file refused midway leaves its last block unsent. Each test skips itself when its
// tool is missing.
std::string make_hex(const TempDir& dir, const std::vector<uint8_t>& bytes, const std::string& command) {
  dir.put("in.bin", std::string(bytes.begin(), bytes.end()));
  std::string cd = "cd '" + dir.path() + "' && ";
  EXPECT_EQ(std::system((cd + command).c_str()), 0) << command;
  return dir.file("out.hex");
}

std::string all_text(const TarnHarness& t) {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += t.host.row(r);
  return s;
}

TEST(RealTools, SrecCatFileAcross64KiBIsProgrammedAndCompared) {
  // Has to come before make_hex, whose check of the exit status would report a missing tool as a
  // failure.
  if (!have_tool("srec_cat")) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
  TempDir dir;
  auto fw = random_bytes(12 * 1024, 1);
  // 0xE800 + 0x3000 = 0x11800, so the data crosses 0x10000 and the file needs an extended address
  // record. The start and the length are multiples of 128, which makes exactly 96 blocks.
  std::string hex = make_hex(dir, fw, "srec_cat in.bin -binary -offset 0xE800 -o out.hex -intel");
  TarnHarness t;
  t.host.press('T');
  t.host.press_text(hex + "\r");
  t.run();
  ASSERT_NE(all_text(t).find("programmation succesfully ended."), std::string::npos) << t.screen();
  EXPECT_TRUE(std::equal(fw.begin(), fw.end(), t.monitor.flash.begin() + 0xE800));
  EXPECT_EQ(t.monitor.blocs.size(), fw.size() / 128);
  // The bytes next to the data on both sides must still read FF, so nothing was written beyond the
  // firmware.
  EXPECT_EQ(t.monitor.flash[0xE7FF], 0xFF);
  EXPECT_EQ(t.monitor.flash[0xE800 + fw.size()], 0xFF);

  t.host.press('C');
  // The empty answer keeps the file name given to "T".
  t.host.press_text("\r");
  t.run();
  EXPECT_NE(all_text(t).find("comparison succesfully ended."), std::string::npos) << t.screen();
  EXPECT_EQ(t.monitor.reads.size(), fw.size() / 128);
  EXPECT_EQ(t.monitor.reads.front(), 0xE800 / 128);
}

// The README's cure for a file out of address order: srec_cat writes the
// records sorted, and TARN takes that file.
TEST(RealTools, FileOutOfOrderIsRefusedAndSrecCatSortsIt) {
  if (!have_tool("srec_cat")) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
  TempDir dir;
  auto fw = random_bytes(1024, 3);
  std::string hex = make_hex(dir, fw, "srec_cat in.bin -binary -offset 0x4000 -o out.hex -intel");
  // The first data record moved to the end, in front of the end-of-file
  // record: the file comes back to the first block.
  std::vector<std::string> lines;
  std::ifstream in(hex);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GT(lines.size(), 3u);
  // In a HEX record the colon is followed by two digits of length and four of address, so the type
  // stands at index 7, and 00 is data. The search allows for other records in front of the first
  // data record.
  auto is_data = [](const std::string& l) { return l.size() > 9 && l.compare(7, 2, "00") == 0; };
  auto first_data = std::find_if(lines.begin(), lines.end(), is_data);
  ASSERT_NE(first_data, lines.end());
  const size_t moved_to_line = lines.size() - 1;  // 1-based: the line before the end-of-file record
  // Moves every line after the first data record up by one and puts that record second to last;
  // the end-of-file record stays where it is.
  std::rotate(first_data, first_data + 1, lines.end() - 1);
  std::string shuffled;
  for (const auto& l : lines) shuffled += l + "\n";
  dir.put("shuffled.hex", shuffled);

  TarnHarness t;
  t.host.press('T');
  t.host.press_text(dir.file("shuffled.hex") + "\r");
  t.run();
  EXPECT_NE(all_text(t).find(" E R R O R : Record out of address order in line " + std::to_string(moved_to_line)),
            std::string::npos)
      << t.screen();
  EXPECT_NE(all_text(t).find("     > Bloc 128 comes back: the file must be sorted by address."), std::string::npos)
      << t.screen();
  // 0x4000 / 128 = 128 and 1024 / 128 = 8, so the file covers blocks 128 to 135. The last would
  // have gone out at the end of the file, but the misplaced record stops the run first.
  EXPECT_EQ(t.monitor.blocs.size(), 7u) << "blocks 128 to 134; 135 was still pending";
  EXPECT_EQ(all_text(t).find("programmation succesfully ended."), std::string::npos);

  const std::string cd = "cd '" + dir.path() + "' && ";
  ASSERT_EQ(std::system((cd + "srec_cat shuffled.hex -intel -o sorted.hex -intel").c_str()), 0);
  // Clears the error messages of the refused file, so that the searches below see only what the
  // sorted file brings.
  t.host.console.clrscr();
  t.host.press('T');
  t.host.press_text(dir.file("sorted.hex") + "\r");
  t.run();
  EXPECT_NE(all_text(t).find("programmation succesfully ended."), std::string::npos) << t.screen();
  t.host.press('C');
  t.host.press_text("\r");
  t.run();
  EXPECT_NE(all_text(t).find("comparison succesfully ended."), std::string::npos) << t.screen();
  EXPECT_TRUE(std::equal(fw.begin(), fw.end(), t.monitor.flash.begin() + 0x4000));
}

TEST(RealTools, ObjcopyFileStopsAtItsSegmentRecord) {
  if (!have_tool("objcopy")) GTEST_SKIP() << "objcopy (Debian package binutils) is not installed";
  TempDir dir;
  auto fw = random_bytes(4 * 1024, 2);
  // 0xF800 + 0x1000 = 0x10800 passes 64 KiB, which objcopy marks with a type 02 segment record:
  // segment 1000 hex times 16 is 0x10000.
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
  // From 0xF800 to 0xFFFF there are 2048 / 128 = 16 blocks, of which the sixteenth was not yet
  // sent.
  ASSERT_EQ(t.monitor.blocs.size(), 15u) << "the blocks before 0xFF80; that one was still pending";
  // The number in a programming order counts units of 16 bytes, unlike the one in a read order,
  // which counts blocks of 128. The fifteenth block starts at 0xF800 + 14 * 128 = 0xFF00.
  EXPECT_EQ(t.monitor.blocs.back().number, 0xFF00 / 16);
  // Behind the segment record the addresses start again at 0. Taken without their segment, those
  // records would land at the bottom of the flash, so that range must still be all FF.
  EXPECT_TRUE(std::all_of(t.monitor.flash.begin(), t.monitor.flash.begin() + 0xF800, [](uint8_t b) { return b == 0xFF; }));
}

}  // namespace
}  // namespace tarntest
