// One run over a HEX file: tokens, records and blocks, with every event
// reported to a sink. Knows nothing of the screen or the line.
#pragma once

#include <cstdio>

#include "flashprog/bloc_assembler.h"
#include "flashprog/hex_record.h"

namespace flashprog {

class TransferSink {
 public:
  virtual ~TransferSink() = default;
  // Another token was read; rec_count is the line counter.
  virtual void line_counted(int rec_count) = 0;
  // The run stops at this record.
  virtual void record_fault(const RecordFault& fault, int rec_count) = 0;
  // Sends or compares one block; returns how it went, NOERROR to go on.
  virtual int bloc_flushed(int bloc_count, uint16_t bloc_add_16, const Bloc& mem_bloc) = 0;
};

struct TransferOutcome {
  int result = 0;         // NOERROR: the end-of-file record was read and every block went
  bool bloc_left = false;   // NOENDRECORD with a block that was never flushed
  int rec_count = 0;
  int bloc_count = 0;
};

// Reads `stream` to its end-of-file record or its first error.
TransferOutcome run_hex_transfer(std::FILE* stream, TransferSink& sink);

// The errors value for a record fault.
int error_of(HexFault fault);

}  // namespace flashprog
