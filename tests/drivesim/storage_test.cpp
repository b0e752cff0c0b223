/*
 * Exercises flash image files and the EEPROM text file against real files on disk. Flash cases
 * write an image or a malformed file, then compare what is read back or expect a runtime_error.
 * EEPROM cases load text lines of axis, parameter and value into a Drive and check its registers.
 * The round trip also saves from one Drive and loads into a second with other axes, so values can
 * pass between them only through the file.
 */
#include "drivesim/storage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "drivesim/drive.h"

namespace drivesim {
namespace {

namespace fs = std::filesystem;

class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/drivesim-storage-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& contents) {
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // a test reads them.
    std::ofstream(path(name), std::ios::binary) << contents;
  }
  static DriveOptions axes(std::vector<int> a) {
    DriveOptions o;
    o.axes = std::move(a);
    return o;
  }
  std::string dir_;
};

TEST_F(Storage, AMissingOrEmptyFlashFileIsErasedFlash) {
  EXPECT_EQ(read_flash_file(path("none.bin")), std::vector<uint8_t>(kFlashSize, 0xFF));
  write("empty.bin", "");
  EXPECT_EQ(read_flash_file(path("empty.bin")), std::vector<uint8_t>(kFlashSize, 0xFF));
}

TEST_F(Storage, FlashImageRoundTrips) {
  std::vector<uint8_t> image(kFlashSize, 0xFF);
  // First and last bytes differ from the 0xFF fill, so a shifted or cut image can't compare equal.
  image[0] = 0;
  image[kFlashSize - 1] = 0x5A;
  write_flash_file(path("f.bin"), image);
  EXPECT_EQ(fs::file_size(path("f.bin")), kFlashSize);
  EXPECT_EQ(read_flash_file(path("f.bin")), image);
  EXPECT_EQ(fs::directory_iterator(dir_) == fs::directory_iterator(), false);
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "no temporary file is left behind";
}

TEST_F(Storage, RefusesAFlashFileOfAnotherSize) {
  write("prog.hex", ":00000001FF\n");
  EXPECT_THROW(read_flash_file(path("prog.hex")), std::runtime_error);
  fs::create_directory(path("adir"));
  EXPECT_THROW(read_flash_file(path("adir")), std::runtime_error);
  EXPECT_THROW(write_flash_file(path("adir"), std::vector<uint8_t>(kFlashSize, 0xFF)), std::runtime_error);
}

TEST_F(Storage, NamesAFlashFilePerAxis) {
  EXPECT_EQ(flash_file_for("f.bin", 1, true), "f.bin");
  EXPECT_EQ(flash_file_for("f.bin", 3, false), "f.bin.axis3");
}

TEST_F(Storage, EepromRoundTripsAndKeepsAxesNotSimulated) {
  write("e.txt", "# kept from an earlier run\n7 5 -42\n\n");
  {
    Drive drive(axes({1, 3}));
    EepromFile file(path("e.txt"));
    file.load_into(drive);
    drive.set_param(3, 5, 1234);
    drive.set_param(3, 207, -1);
    // The literal is split because \x would otherwise take the 3 as another hex digit. The check
    // byte is the XOR of all five bytes: 02^33^53^54^03 = 35 hex.
    std::string st = "\x02" "3ST\x03";
    uint8_t x = 0;
    for (char c : st) x ^= static_cast<uint8_t>(c);
    for (char c : st + std::string(1, static_cast<char>(x))) drive.receive(static_cast<uint8_t>(c), 0);
    ASSERT_EQ(drive.eeprom_writes(3), 1u);
    file.save_from(drive);
  }
  // Axis 7 was not in the first drive, so its -42 shows that saving kept the line.
  Drive drive(axes({3, 7}));
  EepromFile(path("e.txt")).load_into(drive);
  EXPECT_EQ(drive.param(3, 5), 1234);
  EXPECT_EQ(drive.param(3, 207), -1);
  EXPECT_EQ(drive.param(3, 0), 3) << "untouched parameters keep their factory value";
  EXPECT_EQ(drive.param(7, 5), -42);
}

TEST_F(Storage, EepromLoadLeavesLiveRegistersAlone) {
  write("e.txt", "1 64 -1\n1 68 500\n");
  Drive drive(axes({1}));
  EepromFile(path("e.txt")).load_into(drive);
  EXPECT_EQ(drive.param(1, 68), 0);
  EXPECT_FALSE(drive.motor_enabled(1));
}

TEST_F(Storage, RefusesABadEepromFile) {
  // In turn: value missing, not a number, parameter past 207, axis 0, value beyond 16 bits, a
  // fourth field, no numbers.
  for (const char* text : {"1 5\n", "1 5 x\n", "1 208 0\n", "0 5 1\n", "1 5 70000\n", "1 5 1 1\n", "garbage\n"}) {
    write("e.txt", text);
    Drive drive(axes({1}));
    EXPECT_THROW(EepromFile(path("e.txt")).load_into(drive), std::runtime_error) << text;
  }
}

}  // namespace
}  // namespace drivesim
