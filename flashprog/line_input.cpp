#include "flashprog/line_input.h"

#include "flashprog/sleep.h"
#include "platform/key_codes.h"

namespace flashprog {

using platform::key::kAsciiDelete, platform::key::kBackspace, platform::key::kEnter;

std::string read_line(platform::Host& host, size_t limit) {
  platform::Console& con = host.console;
  std::string line;
  for (;;) {
    while (host.keyboard.peek() == 0) sleep_until_woken(host, std::nullopt);
    uint8_t c = static_cast<uint8_t>(host.keyboard.read() & 0xFF);
    if (c == kEnter) {
      con.cputs("\r\n");
      return line;
    }
    if (c == kBackspace || c == kAsciiDelete) {
      if (line.empty()) continue;
      line.pop_back();
      // Back over the echoed character, also across the start of a row.
      if (con.wherex() > 1) {
        con.gotoxy(con.wherex() - 1, con.wherey());
      } else if (con.wherey() > 1) {
        con.gotoxy(platform::Console::kCols, con.wherey() - 1);
      }
      con.clreol();  // only the echo of this line stands right of the cursor
      continue;
    }
    if (c < 0x20 || c == kAsciiDelete || line.size() >= limit) continue;
    line.push_back(static_cast<char>(c));
    con.cputs(std::string_view(reinterpret_cast<const char*>(&c), 1));
  }
}

}  // namespace flashprog
