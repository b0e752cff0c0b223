// Gathers the data records of a HEX file into 128-byte blocks on 128-byte
// boundaries of the flash and hands each block on when the data leave it.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>

#include "flashprog/frames.h"
#include "flashprog/hex_record.h"

namespace flashprog {

class BlocAssembler {
 public:
  // Sends or compares one block under its number (flash address / 16);
  // returns the error it leaves, 0 to go on.
  using Flush = std::function<int(int bloc_count, uint16_t bloc_add_16, const Bloc& mem_bloc)>;

  explicit BlocAssembler(Flush flush) : flush_(std::move(flush)) {}

  // A data record that has passed its checks.
  int take_data(const HexRecord& rec);
  // The block (flash address / 128) that `rec` would open again after the
  // file left it; nullopt when it is new or the pending one.
  std::optional<unsigned> comes_back(const HexRecord& rec) const;
  // A type 04 record: the pending block goes first, under the old offset.
  // One that repeats the upper word in force leaves the block pending.
  int take_upper_word(uint16_t word);
  // The end-of-file record: the pending block goes.
  int finish();

  bool pending() const { return current_bloc_; }
  int bloc_count() const { return bloc_count_; }
  uint16_t offset64k() const { return offset64k_; }

  // (offset64k * 4096 + bloc_add / 16) modulo 65536.
  static uint16_t bloc_number(uint16_t offset64k, uint16_t bloc_add);

 private:
  int flush_pending();
  void copy(const HexRecord& rec);

  Flush flush_;
  Bloc mem_bloc_{};
  bool current_bloc_ = false;
  uint16_t bloc_add_ = 0;
  uint16_t offset64k_ = 0;
  int bloc_count_ = 0;
  // Every block flushed, by its number / 8 (the upper word stays below 0x0010).
  std::bitset<65536 / 8> flushed_;
};

}  // namespace flashprog
