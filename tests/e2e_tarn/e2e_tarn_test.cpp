// TARN on a real terminal (tmux) against build/drivesim on a pseudo-terminal,
// with HEX files made by the tools firmware builds use.
#include <gtest/gtest.h>

#include "tests/e2e_tarn/tarn_session.h"

namespace tarne2e {
namespace {

using namespace std::chrono_literals;

TEST_F(TarnEndToEnd, ProgramsASrecCatFileAcross64KiBThenComparesAndFindsAChangedByte) {
  if (!have_tool("srec_cat")) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
  // 70 KiB from 0xF000: across the 64 KiB boundaries at 0x10000 and 0x20000,
  // so the file holds type 04 records. A firmware-sized image, as a technician
  // programs it: about 80 s for each of T and C at 19200 bit/s.
  constexpr uint32_t kAt = 0xF000;
  const std::vector<uint8_t> firmware = random_bytes(70 * 1024, 4700);
  write_file(dir / "fw.bin", firmware);
  run("cd " + testsupport::shell_quote(dir.string()) + " && srec_cat fw.bin -binary -offset 0xF000 -o FW.HEX -intel");
  std::ifstream hex(dir / "FW.HEX");
  std::string text((std::istreambuf_iterator<char>(hex)), {});
  ASSERT_NE(text.find(":020000040001F9"), std::string::npos) << "the file crosses 64 KiB with a type 04 record";

  start_drive();
  start_tarn();
  session->send_literal("M");
  ASSERT_TRUE(session->wait_for_text("monitor request....OK")) << session->capture().text();
  file_command("T", "FW", "programmation succesfully ended.", 240s);
  file_command("C", "", "comparison succesfully ended.", 240s);
  quit();
  ASSERT_EQ(drive->stop(), 0);

  std::vector<uint8_t> flash = read_file(image());
  ASSERT_EQ(flash.size(), kFlashSize);
  EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), flash.begin() + kAt)) << "the image holds the binary at 0xF000";
  EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + kAt, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(flash.begin() + kAt + firmware.size(), flash.end(), [](uint8_t b) { return b == 0xFF; }));

  // One byte changed in block 0x202 (flash address 0x10105), above 64 KiB.
  constexpr uint32_t kChanged = 0x10105;
  flash[kChanged] ^= 0x5A;
  write_file(image(), flash);
  start_drive();
  start_tarn();
  file_command("C", "FW.HEX", "differences founded in bloc 514 !!!", 60s);
  EXPECT_FALSE(session->capture().contains("comparison succesfully ended."));
  quit();
}

TEST_F(TarnEndToEnd, ObjcopyFileWithSegmentRecordsStopsBeforeAnyByteLandsAtAWrongAddress) {
  if (!have_tool("objcopy")) GTEST_SKIP() << "objcopy (Debian package binutils) is not installed";
  // 8 KiB from 0xF000: objcopy goes on above 64 KiB with a type 02 record
  // (segment 0x1000) and ends with a type 03 start address.
  const std::vector<uint8_t> firmware = random_bytes(8 * 1024, 4701);
  write_file(dir / "fw.bin", firmware);
  run("cd " + testsupport::shell_quote(dir.string()) +
      " && objcopy -I binary -O ihex --change-addresses 0xF000 fw.bin OBJ.HEX");
  std::ifstream hex(dir / "OBJ.HEX");
  std::string text((std::istreambuf_iterator<char>(hex)), {});
  ASSERT_NE(text.find(":020000021000EC"), std::string::npos);
  ASSERT_NE(text.find(":04000003"), std::string::npos);

  start_drive();
  start_tarn();
  file_command("T", "OBJ.HEX", "E R R O R : Segment address 1000 (record type 2) not supported in line 257", 60s);
  EXPECT_FALSE(session->capture().contains("programmation succesfully ended."));
  quit();
  ASSERT_EQ(drive->stop(), 0);

  std::vector<uint8_t> flash = read_file(image());
  ASSERT_EQ(flash.size(), kFlashSize);
  // The blocks below 0xFF80 went where the file puts them; nothing else was written.
  EXPECT_TRUE(std::equal(firmware.begin(), firmware.begin() + 0xF80, flash.begin() + 0xF000));
  EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + 0xF000, [](uint8_t b) { return b == 0xFF; }))
      << "no data of segment 0x1000 landed in the low blocks";
  EXPECT_TRUE(std::all_of(flash.begin() + 0xFF80, flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

}  // namespace
}  // namespace tarne2e
