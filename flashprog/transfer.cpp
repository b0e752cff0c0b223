// The "T" and "C" commands on the screen and the line: the file is read by
// run_hex_transfer, every block goes to the monitor or is read back from it.
#include <cstdio>

#include "flashprog/errors.h"
#include "flashprog/frames.h"
#include "flashprog/hex_transfer.h"
#include "flashprog/line_input.h"
#include "flashprog/transfer.h"
#include "flashprog/transfer_screen.h"
#include "platform/colours.h"
#include "platform/regular_file.h"
#include "platform/screen_glyphs.h"

namespace flashprog {

namespace {

using namespace platform::colour;

// The typed name gets ".HEX" when it has no '.', so it may be 4 shorter than filename holds.
constexpr size_t kTypedNameChars = kFilenameChars - 4;

// The name on the counting row, whose block count stands at column 60: a DOS
// name (8.3, 12 characters) leaves room for "  write bloc " before it; a
// longer one shows its last 11 characters after a '~' (errors name it whole).
std::string name_on_counting_row(const std::string& name) {
  constexpr size_t kRoom = 12;
  if (name.size() <= kRoom) return name;
  return "~" + name.substr(name.size() - (kRoom - 1));
}

}  // namespace

// One run over the file: the screen is told of each event, and each block
// goes to the monitor, or is read back, as the file's reader flushes it.
class Transfer::Run : public TransferSink {
 public:
  Run(Transfer& t, TransferKind kind, TransferScreen& screen) : t_(t), kind_(kind), screen_(screen) {}

  void line_counted(int rec_count) override { screen_.line_counted(rec_count); }
  void record_fault(const RecordFault& fault, int line) override { screen_.record_fault(fault, line); }
  int bloc_flushed(int bloc_count, uint16_t bloc_add_16, const Bloc& mem_bloc) override {
    screen_.bloc_counted(bloc_count);
    return kind_ == TransferKind::kCompare ? t_.compare_bloc(bloc_add_16, mem_bloc) : t_.send_bloc(bloc_add_16, mem_bloc);
  }

 private:
  Transfer& t_;
  TransferKind kind_;
  TransferScreen& screen_;
};

errors Transfer::run(TransferKind kind) {
  link_.leer_int_puffer();
  area_.rollscreen();
  con_.cprintf("        > Enter filename (");
  put_glyphs(con_, s_.filename);
  con_.cprintf("): ");
  con_.textattr(attribute(kWhite, kBlack));
  con_.clreol();
  s_.inputbuf = read_line(host_, kTypedNameChars);
  con_.textattr(attribute(kLightGrey, kBlack));
  area_.rollscreen();
  if (!s_.inputbuf.empty()) s_.filename = s_.inputbuf;
  if (auto named = with_hex_extension(s_.filename)) s_.filename = *named;

  // Only a regular file is read, found as DOS found it, whatever the letter case.
  platform::OpenedFile file = platform::open_regular_file(s_.filename);
  auto& stream = file.stream;
  if (!stream) {
    con_.cprintf("        > Can't find file ");
    put_glyphs(con_, s_.filename);
    con_.cprintf("!\n\r");
    area_.rollscreen();
    area_.say("        > " + file.why_not + ".");
    con_.cprintf("        > Abort execution.\n\r");
    area_.rollscreen();
    return NOFILE;
  }

  const bool compare = kind == TransferKind::kCompare;
  con_.cprintf("          read line      from file ");
  put_glyphs(con_, name_on_counting_row(s_.filename));
  con_.cprintf(compare ? "  read  bloc " : "  write bloc ");
  TransferScreen screen(con_, area_, s_.filename, con_.wherey());
  Run run(*this, kind, screen);
  const TransferOutcome outcome = run_hex_transfer(stream.get(), run);

  if (outcome.result == NOERROR) {
    con_.cprintf(compare ? "\r\n          comparison succesfully ended." : "\r\n          programmation succesfully ended.");
    area_.rollscreen();
  } else if (outcome.result == NOENDRECORD) {
    area_.rollscreen();
    con_.cprintf("\n\r E R R O R : No end-of-file record in file ");
    put_glyphs(con_, s_.filename);
    con_.cprintf("\n\r");
    if (outcome.bloc_left) {
      area_.rollscreen();
      con_.cprintf(compare ? "     > Last bloc not compared !\n\r" : "     > Last bloc not sent !\n\r");
    }
  } else if (outcome.result == READFAIL) {
    area_.rollscreen();
    con_.cprintf("\n\r E R R O R : Can't read file ");
    put_glyphs(con_, s_.filename);
    con_.cprintf("\n\r");
  }
  con_.cprintf("\n\r");
  area_.rollscreen();
  return static_cast<errors>(outcome.result);
}

errors Transfer::send_bloc(uint16_t bloc_add, const Bloc& mem_bloc) {
  con_.cprintf(" %X;", bloc_add);
  link_.send(bloc_frame(s_.axe_add, bloc_add, mem_bloc));
  int waited = NOERROR;  // a key or a lost line: no byte, so no ACK either
  link_.wait_receive(waited);
  uint8_t answer = link_.get_car(0);
  if (answer == ACK) return NOERROR;
  con_.cprintf(" E R R O R !\n\r");
  area_.rollscreen();
  con_.cprintf(answer == NAK ? "     > NAK received from TARN. Transfer abborted !\n\r"
                             : "     > Acknoledge not received from TARN. Transfer abborted !\n\r");
  area_.rollscreen();
  return RXERROR;
}

}  // namespace flashprog
