#include "flashprog/hex_transfer.h"

#include <string>

#include "flashprog/errors.h"
#include "flashprog/hex_tokens.h"

namespace flashprog {

int error_of(HexFault fault) {
  switch (fault) {
    case HexFault::UndefinedType: return UNDEF;
    case HexFault::RecordTooLong: return RECTOOLONG;
    case HexFault::ChecksumNotOk: return CSNOOK;
    case HexFault::BadDigit: return BADDIGIT;
    case HexFault::ShortRecord: return SHORTRECORD;
    case HexFault::TokenTooLong: return TOKENTOOLONG;
    case HexFault::SegmentNotZero: return SEGMENT;
    case HexFault::BeyondFlash: return BEYONDFLASH;
    case HexFault::GluedRecord: return GLUEDRECORD;
    case HexFault::BlocComesBack: return UNSORTED;
  }
  return UNDEF;
}

TransferOutcome run_hex_transfer(std::FILE* stream, TransferSink& sink) {
  TransferOutcome out;
  BlocAssembler blocs([&sink](int n, uint16_t add, const Bloc& b) { return sink.bloc_flushed(n, add, b); });
  HexTokens tokens(stream);
  std::string RecFile;
  RecFile.reserve(kRecFileChars);
  int result = NOERROR;

  while (result == NOERROR) {
    HexTokens::Next next = tokens.next(RecFile);
    if (next == HexTokens::Next::End) break;
    if (next == HexTokens::Next::ReadFailed) {
      result = READFAIL;
      break;
    }
    sink.line_counted(++out.rec_count);
    if (next == HexTokens::Next::TooLong) {
      sink.record_fault({HexFault::TokenTooLong}, out.rec_count);
      result = TOKENTOOLONG;
      break;
    }
    // Only a token without any ':' is a comment. One with a ':' further in
    // holds a record that would be lost: run into a word, or two records glued.
    if (RecFile.find(':', 1) != std::string::npos) {
      sink.record_fault({HexFault::GluedRecord}, out.rec_count);
      result = GLUEDRECORD;
      break;
    }
    if (RecFile.empty() || RecFile[0] != ':') continue;

    HexRecord rec;
    if (auto fault = parse_record(RecFile, rec)) {
      sink.record_fault(*fault, out.rec_count);
      result = error_of(fault->fault);
      break;
    }
    switch (rec.record_type) {
      case kEndRecord:
        result = ENDOFFILE;
        break;
      case kSegmentRecord:  // segment 0: nothing moves
        result = RECTYPE2;
        break;
      case kLinearRecord:
        result = blocs.take_upper_word(rec.word);
        if (result == NOERROR) result = RECTYPE2;
        break;
      default:
        // Sent again, a block would go with 0xFF where its earlier records
        // were; that programs right only if the monitor never erases.
        if (auto again = blocs.comes_back(rec)) {
          sink.record_fault({HexFault::BlocComesBack, *again}, out.rec_count);
          result = UNSORTED;
          break;
        }
        result = blocs.take_data(rec);
        break;
    }
    if (result == RECTYPE2) result = NOERROR;
  }

  if (result == ENDOFFILE) {
    result = blocs.finish();
  } else if (result == NOERROR) {
    result = NOENDRECORD;
    out.bloc_left = blocs.pending();
  }
  out.result = result;
  out.bloc_count = blocs.bloc_count();
  return out;
}

}  // namespace flashprog
