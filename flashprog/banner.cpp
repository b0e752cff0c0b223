// The fixed banner of rows 1 to 7, its live fields and the help rows.
#include <array>
#include <string>

#include "flashprog/tarn.h"
#include "platform/colours.h"
#include "platform/native.h"

namespace flashprog {

namespace {

constexpr char kBar = '\xB3';
constexpr int kBannerWidth = 79;
using namespace platform::colour;
constexpr uint8_t kWhiteOnBlue = attribute(kWhite, kBlue), kGreyOnBlack = attribute(kLightGrey, kBlack),
                  kBlackOnGrey = attribute(kBlack, kLightGrey);

// Our own line in the maker's place of row 3: 18 characters.
constexpr const char* kMakerLine = platform::kWindows ? "on Windows console" : "for Linux terminal";
static_assert(std::char_traits<char>::length(kMakerLine) == 18);

struct Text {
  int column;
  const char* text;
};

// Columns count from 1. Each text replaces as many blanks as it has characters, so the row keeps
// its 79 characters only while a text ends before the closing bar in column 79; a longer one would
// push the row wider.
std::string banner_row(std::initializer_list<Text> texts) {
  std::string row(kBannerWidth, ' ');
  row.front() = kBar;
  row.back() = kBar;
  for (const Text& t : texts) {
    std::string s(t.text);
    row.replace(t.column - 1, s.size(), s);
  }
  return row;
}

std::string frame_row(char left, char right) {
  std::string row(kBannerWidth, '\xC4');
  row.front() = left;
  row.back() = right;
  return row;
}

// Built at the first call and then shared. The index plus 1 is the screen row, and show_port()
// writes to fixed positions in these rows, so moving a text here means moving its field there.
const std::array<std::string, 7>& banner() {
  static const std::array<std::string, 7> rows = {
      frame_row('\xDA', '\xBF'),
      banner_row({{4, "K E P  4 7 0 0"}, {22, "Flash programation"}, {62, "<CTRL>A: Axis"}}),
      banner_row({{4, "V5.01 /101198/"}, {23, kMakerLine}, {63, "P)Serial Port"}}),
      banner_row({{3, "T)ransfer code"}, {52, "H)elp"}, {62, "<CTRL>P:baudrate"}}),
      banner_row({{3, "C)ompare code"}, {23, "M)onitor request"}, {52, "Q)uit"}}),
      banner_row({{3, "B)oot program"}, {23, "I)nitialize TARN"}, {52, "V)ersion"}}),
      frame_row('\xC0', '\xD9'),
  };
  return rows;
}

struct HelpRow {
  const char* key;
  const char* text;
};

// Each key is exactly two characters, with a blank in front of a plain letter; a shorter or longer
// one would shift the bar and the text behind it.
constexpr std::array<HelpRow, 11> kHelp = {{
    {"^A", "Select next axis"},
    {" P", "Select a serial communications port on the PC."},
    {"^P", "Change the baudrate (9600, 19200)"},
    {" T", "Transfer a user-file into FLASH-memory"},
    {" C", "Compare  a user-file with FLASH-memory"},
    {" R", "Read current bloc at current address"},
    {" I", "Initialize (RESET) TARN"},
    {" B", "Boot user program"},
    {" M", "Monitor request"},
    {" H", "Display this information"},
    {" Q", "Quit the programm"},
}};

// A blank, the bar, the key, a blank, the bar, a blank, the text from column 8 to column 68.
std::string help_row(const HelpRow& h) {
  std::string row = std::string(" ") + kBar + h.key + " " + kBar + " " + h.text;
  row.resize(68, ' ');
  return row;
}

}  // namespace

void Tarn::init_screen() {
  area_.on_whole_screen([this] {
    con_.textattr(start_attribute_);
    con_.clrscr();
    con_.textattr(kWhiteOnBlue);
    for (const std::string& row : banner()) {
      con_.cputs(row);
      con_.cputs("\n\r");
    }
    con_.textattr(kGreyOnBlack);
  });
}

void Tarn::show_port() {
  area_.on_whole_screen([this] {
    int x = con_.wherex(), y = con_.wherey();
    con_.textattr(kWhiteOnBlue);
    con_.gotoxy(76, 2);
    con_.cprintf("%d ", s_.axe_add);
    if (platform::kWindows) {
      // Two digits fit before the frame; a number of three takes the blank in front.
      const int port = port_number();
      con_.gotoxy(port >= 100 ? 76 : 77, 3);
      con_.cprintf(port >= 100 ? "%d" : "%-2d", port);
    } else {
      con_.gotoxy(77, 3);
      con_.cprintf("%s", s_.PORT == PORT2 ? "2" : "1");
    }
    con_.gotoxy(70, 5);
    con_.cprintf("%lu   ", static_cast<unsigned long>(s_.baudrate));
    con_.textattr(kGreyOnBlack);
    con_.gotoxy(x, y);
  });
}

void Tarn::help() {
  con_.gotoxy(1, 1);  // the area's first row
  con_.cputs(std::string(kBannerWidth, ' '));
  con_.cputs("\n\r");
  con_.textattr(kBlackOnGrey);
  for (const HelpRow& h : kHelp) {
    con_.cputs(help_row(h));
    con_.cputs("\n\r");
  }
  con_.textattr(kGreyOnBlack);
}

}  // namespace flashprog
