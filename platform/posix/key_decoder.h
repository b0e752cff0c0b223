// Turns the bytes a terminal sends for keys into the PC's bioskey values
// (scan code << 8 | ASCII). Our own decoding rather than the terminal
// library's, so that Shift, Ctrl and Alt with the function keys mean the
// same on every terminal: xterm, VTE and Konsole (CSI and SS3 forms with
// modifiers), rxvt, tmux and screen, and the Linux console.
//
// Keys a terminal cannot deliver have alternatives that give the same value:
//   Alt-1 .. Alt-9, Alt-0      F1 .. F10     (Alt sending an ESC prefix)
//   Alt-Tab                    Shift-Tab
//   Ctrl-F, then 1 .. 9, 0     F1 .. F10
//   Ctrl-F, S, then a digit    Shift-F1 .. Shift-F10
//   Ctrl-F, C, then a digit    Ctrl-F1 .. Ctrl-F10
//   Ctrl-F, A, then a digit    Alt-F1 .. Alt-F10
//   Ctrl-F, Tab                Shift-Tab
//   Ctrl-F, Ctrl-F             Ctrl-F itself
// Any other key after Ctrl-F cancels it and is dropped, so Esc backs out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where terminals disagree (ESC [23~ and [24~ are F11/F12 on xterm, but
// Shift-F1/Shift-F2 on the Linux console and rxvt).
enum class TerminalFamily { kXterm, kLinuxConsole, kRxvt };

// The family of a TERM value; xterm-like unless it names the Linux console or rxvt.
TerminalFamily family_of_term(std::string_view term);

class KeyDecoder {
 public:
  // A lone ESC is the Esc key once this long has passed without a further byte.
  static constexpr std::chrono::milliseconds kEscapeDelay{25};

  explicit KeyDecoder(TerminalFamily family = TerminalFamily::kXterm, bool utf8 = true);

  // Decodes the bytes; every key completed is appended to `keys`.
  void feed(std::string_view bytes, std::vector<uint16_t>& keys);
  // True while bytes wait that a later byte may still complete (ESC, ESC [ ...).
  bool incomplete() const { return !pending_.empty(); }
  // No byte came for kEscapeDelay: what waits is taken as it stands.
  void expire(std::vector<uint16_t>& keys);
  // Ends everything under way: what waits is taken as it stands (as
  // expire()), and neither a prefix nor a sequence being skipped reaches
  // the next byte.
  void finish(std::vector<uint16_t>& keys);
  // Off: Ctrl-F is a key like any other and makes nothing of the next one
  // (for keys that are dropped, so that none of them gives a later key a
  // meaning). Turning them off forgets a prefix under way.
  void set_prefixes(bool on);

 private:
  // Decodes one key from the start of pending_; returns the bytes used, or 0
  // when more bytes are needed (never 0 when `final`).
  size_t decode_one(bool final, std::vector<uint16_t>& keys);
  size_t decode_escape(bool final, std::vector<uint16_t>& keys);
  size_t decode_utf8(bool final, std::vector<uint16_t>& keys);
  void deliver(uint16_t value, std::vector<uint16_t>& keys);

  enum class Prefix { kNone, kFunction, kShift, kCtrl, kAlt };

  TerminalFamily family_;
  bool utf8_;
  std::string pending_;
  bool discarding_ = false;  // inside an overlong sequence
  Prefix prefix_ = Prefix::kNone;
  bool prefixes_ = true;
};

}  // namespace platform
