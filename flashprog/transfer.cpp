// The "T" and "C" commands on the screen and the line: the file is read by
// run_hex_transfer, every block goes to the monitor or is read back from it.
#include <cstdio>

#include "flashprog/errors.h"
#include "flashprog/hex_transfer.h"
#include "flashprog/line_input.h"
#include "flashprog/tarn.h"
#include "platform/colours.h"
#include "platform/regular_file.h"
#include "platform/screen_glyphs.h"

namespace flashprog {

namespace {

using namespace platform::colour;

// The typed name gets ".HEX" when it has no '.', so it may be 4 shorter than filename holds.
constexpr size_t kTypedNameChars = kFilenameChars - 4;

}  // namespace

class Tarn::TransferScreen : public TransferSink {
 public:
  TransferScreen(Tarn& t, int cur_line) : t_(t), con_(t.con_), cur_line_(cur_line) {}

  void line_counted(int rec_count) override {
    con_.gotoxy(20, cur_line_);
    con_.cprintf("%4d", rec_count);
  }

  int bloc_flushed(int bloc_count, uint16_t bloc_add_16, const Bloc& mem_bloc) override {
    con_.gotoxy(60, cur_line_);
    con_.cprintf("%4d", bloc_count);
    if (t_.s_.compare_mode == 1) {
      t_.compare_bloc(bloc_add_16, mem_bloc);
    } else {
      t_.send_bloc(bloc_add_16, mem_bloc);
    }
    return t_.s_.error_flag;
  }

  void record_fault(const RecordFault& f, int line) override {
    t_.rollscreen();
    switch (f.fault) {
      case HexFault::UndefinedType:
        con_.cprintf(" E R R O R undefined record type %X in file ", f.value);
        put_glyphs(con_, t_.s_.filename);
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
        con_.cprintf("\n\r E R R O R : Address %X0000 beyond the flash memory in line %d\n\r", f.value, line);
        break;
      case HexFault::GluedRecord:
        con_.cprintf("\n\r E R R O R : Record glued to other text in line %d\n\r", line);
        break;
      case HexFault::BlocComesBack:
        con_.cprintf("\n\r E R R O R : Record out of address order in line %d\n\r", line);
        t_.rollscreen();
        con_.cprintf("     > Bloc %u comes back: the file must be sorted by address.\n\r", f.value);
        break;
    }
  }

 private:
  Tarn& t_;
  platform::Console& con_;
  int cur_line_;
};

void Tarn::transfer() {
  link_.leer_int_puffer();
  rollscreen();
  con_.cprintf("        > Enter filename (");
  put_glyphs(con_, s_.filename);
  con_.cprintf("): ");
  con_.textattr(attribute(kWhite, kBlack));
  con_.clreol();
  s_.inputbuf = read_line(host_, kTypedNameChars);
  con_.textattr(attribute(kLightGrey, kBlack));
  rollscreen();
  if (!s_.inputbuf.empty()) s_.filename = s_.inputbuf;
  if (auto named = with_hex_extension(s_.filename)) s_.filename = *named;

  // Only a regular file is read, found as DOS found it, whatever the letter case.
  platform::OpenedFile file = platform::open_regular_file(s_.filename);
  auto& stream = file.stream;
  if (!stream) {
    con_.cprintf("        > Can't find file ");
    put_glyphs(con_, s_.filename);
    con_.cprintf("!\n\r");
    rollscreen();
    say("        > " + file.why_not + ".");
    con_.cprintf("        > Abort execution.\n\r");
    rollscreen();
    s_.error_flag = NOFILE;
    return;
  }

  const bool compare = s_.compare_mode == 1;
  con_.cprintf("          read line      from file ");
  put_glyphs(con_, s_.filename);
  con_.cprintf(compare ? "  read  bloc " : "  write bloc ");
  TransferScreen screen(*this, con_.wherey());
  TransferOutcome outcome = run_hex_transfer(stream.get(), screen);
  s_.error_flag = outcome.error_flag;

  if (outcome.error_flag == NOERROR) {
    con_.cprintf(compare ? "\r\n          comparison succesfully ended." : "\r\n          programmation succesfully ended.");
    rollscreen();
  } else if (outcome.error_flag == NOENDRECORD) {
    rollscreen();
    con_.cprintf("\n\r E R R O R : No end-of-file record in file ");
    put_glyphs(con_, s_.filename);
    con_.cprintf("\n\r");
    if (outcome.bloc_left) {
      rollscreen();
      con_.cprintf(compare ? "     > Last bloc not compared !\n\r" : "     > Last bloc not sent !\n\r");
    }
  } else if (outcome.error_flag == READFAIL) {
    rollscreen();
    con_.cprintf("\n\r E R R O R : Can't read file ");
    put_glyphs(con_, s_.filename);
    con_.cprintf("\n\r");
  }
  con_.cprintf("\n\r");
  rollscreen();
}

void Tarn::send_bloc(uint16_t bloc_add, const Bloc& mem_bloc) {
  con_.cprintf(" %X;", bloc_add);
  link_.send(bloc_frame(s_.axe_add, bloc_add, mem_bloc));
  link_.wait_receive(s_.error_flag);
  uint8_t answer = link_.get_car(0);
  if (answer == ACK) return;
  con_.cprintf(" E R R O R !\n\r");
  rollscreen();
  con_.cprintf(answer == NAK ? "     > NAK received from TARN. Transfer abborted !\n\r"
                             : "     > Acknoledge not received from TARN. Transfer abborted !\n\r");
  rollscreen();
  s_.error_flag = RXERROR;
}

}  // namespace flashprog
