/*
 * Collects data records in one pending block. A record for another block, a new upper word or the
 * end of the file first passes that block to the callback, and a result other than 0 goes straight
 * back to the caller.
 */
#include "flashprog/bloc_assembler.h"

#include <algorithm>

namespace flashprog {

uint16_t BlocAssembler::bloc_number(uint16_t offset64k, uint16_t bloc_add) {
  // Offset 1 with address 0x0080 gives 4096 + 8 = 4104; the cast keeps the low 16 bits.
  return static_cast<uint16_t>(offset64k * 4096u + bloc_add / 16u);
}

void BlocAssembler::copy(const HexRecord& rec) {
  // Source and target use the same in-block offset, so offset plus count must not exceed 128.
  auto first = rec.mem_rec.begin() + rec.in_bloc_add();
  std::copy(first, first + rec.count, mem_bloc_.begin() + rec.in_bloc_add());
}

int BlocAssembler::flush_pending() {
  ++bloc_count_;
  current_bloc_ = false;
  const uint16_t number = bloc_number(offset64k_, bloc_add_);
  flushed_.set(number / 8);
  return flush_(bloc_count_, number, mem_bloc_);
}

std::optional<unsigned> BlocAssembler::comes_back(const HexRecord& rec) const {
  const uint16_t add = rec.rec_start_add & 0xFF80;
  if (current_bloc_ && add == bloc_add_) return std::nullopt;
  const unsigned block = bloc_number(offset64k_, add) / 8u;
  if (!flushed_.test(block)) return std::nullopt;
  return block;
}

int BlocAssembler::take_data(const HexRecord& rec) {
  uint16_t add = rec.rec_start_add & 0xFF80;
  if (current_bloc_) {
    if (add == bloc_add_) {
      copy(rec);
      return 0;
    }
    if (int e = flush_pending()) return e;
  }
  // Bytes that no record covers stay 0xFF.
  mem_bloc_.fill(0xFF);
  bloc_add_ = add;
  current_bloc_ = true;
  copy(rec);
  return 0;
}

int BlocAssembler::take_upper_word(uint16_t word) {
  if (word == offset64k_) return 0;  // the pending block is still the same block
  int e = current_bloc_ ? flush_pending() : 0;
  offset64k_ = word;
  return e;
}

int BlocAssembler::finish() { return current_bloc_ ? flush_pending() : 0; }

}  // namespace flashprog
