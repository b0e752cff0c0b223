// The firmware image the TARN benchmarks program: `bytes` from address 0 as
// Intel HEX, 16 bytes a record, of a pattern that is no run of one value.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace bench {

inline void write_hex_image(const std::filesystem::path& p, int bytes) {
  std::ofstream out(p, std::ios::binary);
  char line[64];
  for (int a = 0; a < bytes; a += 16) {
    unsigned sum = 16 + (a >> 8) + (a & 0xFF);
    int n = std::snprintf(line, sizeof line, ":10%04X00", a);
    for (int i = 0; i < 16; ++i) {
      const unsigned b = (a * 7 + i * 13) & 0xFF;
      sum += b;
      n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X", b);
    }
    std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out << line;
  }
  out << ":00000001FF\r\n";
}

}  // namespace bench
