/*
 * Shows the progress of a HEX file run and the fault that stopped it. Transfer::Run passes the
 * reader's events on to these methods. The counters are rewritten in place on the row given at
 * construction, while a fault's text goes on from wherever the cursor stands.
 */
#include "flashprog/transfer_screen.h"

#include "platform/screen_glyphs.h"

namespace flashprog {

void TransferScreen::line_counted(int rec_count) {
  con_.gotoxy(20, cur_line_);
  con_.cprintf("%4d", rec_count);
}

// With a 12-character name the row's label ends in a blank at column 60, and the count starts on
// that blank. It leaves the cursor at column 64 for up to four digits, where send_bloc goes on
// with the bloc address.
void TransferScreen::bloc_counted(int bloc_count) {
  con_.gotoxy(60, cur_line_);
  con_.cprintf("%4d", bloc_count);
}

void TransferScreen::record_fault(const RecordFault& f, int line) {
  area_.rollscreen();
  // What f.value holds depends on the fault: a record type, a character or a bloc number, for
  // example.
  switch (f.fault) {
    case HexFault::UndefinedType:
      con_.cprintf(" E R R O R undefined record type %X in file ", f.value);
      put_glyphs(con_, filename_);
      con_.cprintf(" line %d", line);
      break;
    case HexFault::RecordTooLong:
      con_.cprintf("\n\r E R R O R : Record too long in line %d\n\r", line);
      break;
    case HexFault::ChecksumNotOk:
      con_.cprintf("\n\r E R R O R : Checksum not OK in line %d, %X \n\r", line, f.value);
      break;
    case HexFault::BadDigit:
      con_.cprintf("\n\r E R R O R : Character 0x%02X is not a hex digit in line %d\n\r", f.value, line);
      break;
    case HexFault::ShortRecord:
      con_.cprintf("\n\r E R R O R : Record shorter than its byte count in line %d\n\r", line);
      break;
    case HexFault::TokenTooLong:
      con_.cprintf("\n\r E R R O R : Record longer than 255 characters in line %d\n\r", line);
      break;
    case HexFault::SegmentNotZero:
      con_.cprintf("\n\r E R R O R : Segment address %04X (record type 2) not supported in line %d\n\r", f.value,
                   line);
      break;
    case HexFault::BeyondFlash:
      // The value is the address divided by 0x10000: 0x12 shows as 120000.
      con_.cprintf("\n\r E R R O R : Address %X0000 beyond the flash memory in line %d\n\r", f.value, line);
      break;
    case HexFault::GluedRecord:
      con_.cprintf("\n\r E R R O R : Record glued to other text in line %d\n\r", line);
      break;
    case HexFault::BlocComesBack:
      con_.cprintf("\n\r E R R O R : Record out of address order in line %d\n\r", line);
      area_.rollscreen();
      con_.cprintf("     > Bloc %u comes back: the file must be sorted by address.\n\r", f.value);
      break;
  }
}

}  // namespace flashprog
