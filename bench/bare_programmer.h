// The yardstick of TARN's "T" and --program: the leanest stop-and-wait programmer. It reads
// an Intel HEX file of data records, gathers them into 128-byte blocks,
// writes each block frame whole (as TARN frames it, for axis 1) and sleeps in
// select() until the ACK is in; the kernel's tty does whatever pacing there
// is. At the end it prints its blocks, ACKs, CPU seconds and wakes (its
// voluntary context switches) on one line.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bare_poller.h"

namespace bench {

struct BareProgrammerRun {
  int blocks = 0, acks = 0;
  double cpu_s = 0;
  long wakes = 0;
};

inline int hex_value(char c) { return c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10; }

// STX, '1', 'F', the block number in four hex digits, 256 hex digits of
// data, ETX, the XOR of all bytes before.
inline std::string block_frame(unsigned number, const std::vector<uint8_t>& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string f = {'\x02', '1', 'F'};
  for (int shift = 12; shift >= 0; shift -= 4) f += kDigits[(number >> shift) & 0xF];
  for (uint8_t b : data) {
    f += kDigits[b >> 4];
    f += kDigits[b & 0xF];
  }
  f += '\x03';
  uint8_t sum = 0;
  for (char c : f) sum ^= static_cast<uint8_t>(c);
  f += static_cast<char>(sum);
  return f;
}

// Returns 1 when the line or the file cannot be opened.
// What this process has used so far.
inline BareProgrammerRun used_so_far() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  BareProgrammerRun r;
  r.cpu_s = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  r.wakes = use.ru_nvcsw;
  return r;
}

// `held`: each frame is held until a UART would have sent its last byte
// (one select() that nothing ends but the time), then written whole: the
// same bytes at the same times on the line as a program that keeps a
// UART's timing on a pseudo-terminal, which does no pacing of its own.
inline int run_bare_programmer(const std::string& line, long baud, const std::string& hex_file, bool held = false) {
  const int fd = open_raw_line(line, baud);
  if (fd < 0) return 1;
  // The job alone: from reading the file to the last ACK.
  const BareProgrammerRun before = used_so_far();
  std::ifstream file(hex_file);
  if (!file) return 1;
  // Blocks by their start address, 0xFF where no record wrote.
  std::map<unsigned, std::vector<uint8_t>> blocks;
  for (std::string rec; std::getline(file, rec);) {
    if (rec.size() < 11 || rec[0] != ':' || rec.substr(7, 2) != "00") continue;
    const unsigned count = static_cast<unsigned>(hex_value(rec[1]) * 16 + hex_value(rec[2]));
    const unsigned address = static_cast<unsigned>(std::stoul(rec.substr(3, 4), nullptr, 16));
    for (unsigned i = 0; i < count; ++i) {
      const unsigned a = address + i;
      auto& block = blocks.try_emplace(a & ~0x7Fu, 128, 0xFF).first->second;
      block[a & 0x7F] = static_cast<uint8_t>(hex_value(rec[9 + 2 * i]) * 16 + hex_value(rec[10 + 2 * i]));
    }
  }
  BareProgrammerRun run;
  std::string in;
  for (const auto& [address, data] : blocks) {
    const std::string frame = block_frame(address / 16, data);
    if (held) {
      const auto sent = std::chrono::steady_clock::now() +
                        std::chrono::microseconds(static_cast<long long>(frame.size()) * 10'000'000 / baud);
      std::string early;
      while (select_until(fd, sent, early)) {
      }
    }
    if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return 1;
    ++run.blocks;
    in.clear();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (in.empty() && select_until(fd, give_up, in)) {
    }
    if (!in.empty() && in[0] == '\x06') ++run.acks;
  }
  const BareProgrammerRun after = used_so_far();
  run.cpu_s = after.cpu_s - before.cpu_s;
  run.wakes = after.wakes - before.wakes;
  std::printf("%d %d %.6f %ld\n", run.blocks, run.acks, run.cpu_s, run.wakes);
  std::fflush(stdout);
  ::close(fd);
  return 0;
}

}  // namespace bench
