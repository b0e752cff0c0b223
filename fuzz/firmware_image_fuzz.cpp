// The jobs' firmware image reader on any file. Whatever it is given, it ends
// with an image or with an error naming a line of the file; an image holds
// only blocks inside the flash, in address order, and what the reader takes
// from it again as Intel HEX gives the same blocks.
#include <cstdint>
#include <string_view>

#include "flashprog/jobs/firmware_image.h"
#include "fuzz/fuzz_support.h"

using flashprog::jobs::ImageRead;
using flashprog::jobs::kFlashBytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ImageRead r = flashprog::jobs::read_intel_hex(text);
  if (!r.image) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    FUZZ_CHECK(!r.error.message.empty(), "a refused file without a reason");
    FUZZ_CHECK(r.error.line >= 0 && static_cast<size_t>(r.error.line) <= lines + 1, "error on line %d of %zu",
               r.error.line, lines + 1);
    return 0;
  }
  const auto blocks = r.image->blocks();
  FUZZ_CHECK(!blocks.empty(), "an image without data");
  FUZZ_CHECK(r.image->bytes_given() <= blocks.size() * 128, "more bytes given than the blocks hold");
  FUZZ_CHECK(r.image->lowest() <= r.image->highest(), "lowest above highest");
  FUZZ_CHECK(r.image->highest() < kFlashBytes, "a byte beyond the flash");
  for (size_t i = 0; i < blocks.size(); ++i) {
    FUZZ_CHECK(blocks[i].address % 128 == 0 && blocks[i].address < kFlashBytes, "block at 0x%X", blocks[i].address);
    FUZZ_CHECK(i == 0 || blocks[i - 1].address < blocks[i].address, "blocks out of order");
  }
  // Each block written out whole and read back: the same blocks.
  std::string again;
  for (const auto& b : blocks) {
    std::string one = flashprog::jobs::write_intel_hex(b.address, b.bytes);
    again += one.substr(0, one.rfind(':'));  // without its end record
  }
  again += ":00000001FF\r\n";
  const ImageRead back = flashprog::jobs::read_intel_hex(again);
  FUZZ_CHECK(back.image.has_value(), "own output refused: %s", back.error.message.c_str());
  const auto back_blocks = back.image->blocks();
  FUZZ_CHECK(back_blocks.size() == blocks.size(), "%zu blocks back of %zu", back_blocks.size(), blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i)
    FUZZ_CHECK(back_blocks[i].address == blocks[i].address && back_blocks[i].bytes == blocks[i].bytes,
               "block at 0x%X came back otherwise", blocks[i].address);
  return 0;
}
