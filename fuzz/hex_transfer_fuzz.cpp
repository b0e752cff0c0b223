// TARN's "T" and then "C" on a HEX file of any bytes, against the simulated
// drive's flash monitor in the same process (for one file in four, a monitor
// that refuses a block frame with NAK). Beside it the file is read
// plainly by the rules of the HEX transfer. The block frames on the line must
// be exactly the blocks the file gives up to its first error, the flash must
// then hold exactly that image (no byte the file does not give at that
// address), the compare must read exactly the blocks up to the first one that
// differs (that one twice: a difference needs two replies that agree), and
// success must be reported exactly when the file ends with its end-of-file
// record and nothing went wrong.
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drivesim/drive.h"
#include "flashprog/tarn.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/sim_link.h"
#include "tests/support/test_host.h"

namespace {

using Bloc = std::array<uint8_t, 128>;
using fuzzsupport::broken;

constexpr const char* kProgrammed = "programmation succesfully ended.";
constexpr const char* kCompared = "comparison succesfully ended.";

std::optional<unsigned> digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Flush {
  uint16_t number;  // flash address / 16
  Bloc data;
};

// The file read by the rules: tokens, records, blocks.
struct HexModel {
  std::vector<Flush> flushes;
  bool ended = false;              // the end-of-file record came before any error
  std::vector<uint32_t> given;     // flash addresses of every data byte accepted

  explicit HexModel(std::string_view file) {
    Bloc pending{};
    bool is_pending = false;
    uint16_t bloc_add = 0, offset64k = 0;
    std::set<uint16_t> flushed;
    auto number = [&](uint16_t add) { return static_cast<uint16_t>(offset64k * 4096u + add / 16u); };
    auto flush = [&] {
      flushes.push_back({number(bloc_add), pending});
      flushed.insert(number(bloc_add));
      is_pending = false;
    };
    // A byte order mark in front of the first token is no part of it.
    size_t i = file.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (;;) {
      while (i < file.size() && white(file[i])) ++i;
      if (i == file.size()) return;  // no end-of-file record
      const size_t from = i;
      while (i < file.size() && !white(file[i])) ++i;
      const std::string_view tok = file.substr(from, i - from);
      if (tok.size() > 255) return;
      if (tok.find(':', 1) != std::string_view::npos) return;  // glued to other text
      if (tok[0] != ':') continue;

      size_t pos = 1;
      uint8_t sum = 0;
      auto byte = [&](uint8_t& out) {
        if (pos + 2 > tok.size()) return false;
        auto hi = digit(tok[pos]), lo = digit(tok[pos + 1]);
        if (!hi || !lo) return false;
        out = static_cast<uint8_t>(*hi << 4 | *lo);
        pos += 2;
        sum = static_cast<uint8_t>(sum + out);
        return true;
      };
      uint8_t count, ah, al, type;
      if (!byte(count) || !byte(ah) || !byte(al) || !byte(type)) return;
      const uint16_t address = static_cast<uint16_t>(ah << 8 | al);
      if (type == 0x01) {
        ended = true;
        if (is_pending) flush();
        return;
      }
      if (type == 0x02 || type == 0x04) {
        uint8_t wh, wl, cs;
        if (!byte(wh) || !byte(wl) || !byte(cs) || sum != 0) return;
        const uint16_t word = static_cast<uint16_t>(wh << 8 | wl);
        if (type == 0x02) {
          if (word != 0) return;
          continue;
        }
        if (word >= 0x10) return;
        if (word == offset64k) continue;  // the same block goes on
        if (is_pending) flush();
        offset64k = word;
        continue;
      }
      if (type != 0x00) return;
      const unsigned at = address & 0x7F;
      if (at + count > 128) return;
      uint8_t bytes[128];
      for (unsigned k = 0; k < count; ++k)
        if (!byte(bytes[k])) return;
      uint8_t cs;
      if (!byte(cs) || sum != 0) return;

      const uint16_t add = address & 0xFF80;
      // A block the file comes back to stops the run before anything more goes.
      if (!(is_pending && add == bloc_add) && flushed.count(number(add))) return;
      if (is_pending && add != bloc_add) flush();
      if (!is_pending) {
        pending.fill(0xFF);
        bloc_add = add;
        is_pending = true;
      }
      for (unsigned k = 0; k < count; ++k) {
        pending[at + k] = bytes[k];
        given.push_back(((static_cast<uint32_t>(offset64k & 0xF) << 16) | (add + at + k)));
      }
    }
  }
};

// The frames TARN put on the line: block frames (265 bytes) and read orders (9).
struct LineFrames {
  std::vector<Flush> blocs;
  std::vector<uint16_t> reads;
};

unsigned hex_field(const std::string& s, size_t at, size_t n) {
  unsigned v = 0;
  for (size_t k = 0; k < n; ++k) {
    auto d = digit(s[at + k]);
    FUZZ_CHECK(d.has_value(), "a frame on the line holds a character that is not a hex digit");
    v = v * 16 + *d;
  }
  return v;
}

LineFrames frames_of(const std::string& s) {
  LineFrames f;
  for (size_t i = 0; i < s.size();) {
    FUZZ_CHECK(s[i] == '\x02' && i + 2 < s.size(), "bytes on the line outside a frame at %zu", i);
    if (s[i + 2] == 'F') {
      FUZZ_CHECK(i + 265 <= s.size() && s[i + 263] == '\x03', "a cut block frame at %zu", i);
      Flush b{static_cast<uint16_t>(hex_field(s, i + 3, 4)), {}};
      for (size_t k = 0; k < 128; ++k) b.data[k] = static_cast<uint8_t>(hex_field(s, i + 7 + 2 * k, 2));
      f.blocs.push_back(b);
      i += 265;
    } else if (s[i + 2] == 'R') {
      FUZZ_CHECK(i + 9 <= s.size() && s[i + 7] == '\x03', "a cut read order at %zu", i);
      f.reads.push_back(static_cast<uint16_t>(hex_field(s, i + 3, 4)));
      i += 9;
    } else {
      broken(__FILE__, __LINE__, "an order '%c' on the line", s[i + 2]);
    }
  }
  return f;
}

bool screen_shows(const testsupport::TestHost& host, const char* text) {
  for (int r = 1; r <= 25; ++r)
    if (host.row(r).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzzsupport::scratch().put("F.HEX", file);
  const HexModel model(file);

  // One file in four meets a monitor that refuses every n-th block frame
  // (n from 1 to 4), chosen by the file's hash so that a run repeats.
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  const int nak_every = (hash & 3) == 0 ? static_cast<int>(1 + (hash >> 2) % 4) : 0;

  testsupport::TestHost host;
  drivesim::DriveOptions options;
  options.axes = {1};
  options.start_in_monitor = true;
  options.faults.nak_every = nak_every;
  testsupport::SimLink sim(host.clock, options);
  platform::Host h{host.console, host, host.clock, host, host, sim.opener()};
  flashprog::Tarn tarn(h, flashprog::split_program_args({"/BD19200"}));
  host.on_pump = [&sim] { return sim.pump(); };
  FUZZ_CHECK(tarn.start(), "the simulated line did not open: %s", tarn.failure().c_str());

  // "T", then "C", each with the file's path. A key held back far behind
  // each command comes only when one of its waits never ends; it is taken
  // away again before the next command.
  auto command = [&](char letter, const char* success) {
    host.console.clrscr();
    host.press(letter);
    host.press_text(path + "\r");
    const int32_t stuck = host.clock.now() + 100'000;
    host.press('Q', stuck);
    FUZZ_CHECK(tarn.loop_turn(), "TARN ended at %c", letter);
    FUZZ_CHECK(host.keys_left() == 1 && host.clock.now() < stuck, "a wait of %c never ended", letter);
    const bool shown = screen_shows(host, success);
    host.clock.advance(stuck - host.clock.now());
    host.read();
    return shown;
  };
  const bool programmed = command('T', kProgrammed);
  const size_t programmed_bytes = sim.sent_by_program().size();
  const bool compared = command('C', kCompared);

  // Programming: exactly the blocks up to the first error, a refused one
  // included; a refused block is not programmed.
  size_t sendable = model.flushes.size();
  std::optional<size_t> refused;
  if (nak_every > 0 && sendable >= static_cast<size_t>(nak_every)) {
    refused = static_cast<size_t>(nak_every) - 1;
    sendable = *refused + 1;
  }
  const std::string& on_line = sim.sent_by_program();
  const LineFrames t = frames_of(on_line.substr(0, programmed_bytes));
  FUZZ_CHECK(t.reads.empty(), "T read blocks");
  FUZZ_CHECK(t.blocs.size() == sendable, "T sent %zu blocks, the file gives %zu%s", t.blocs.size(), sendable,
             refused ? " up to the refused one" : "");
  // The image T leaves, block by block (flash address / 16 as the key); all
  // other bytes stay erased.
  std::map<uint16_t, Bloc> flash;
  for (size_t k = 0; k < t.blocs.size(); ++k) {
    FUZZ_CHECK(t.blocs[k].number == model.flushes[k].number, "block %zu sent as %04X, the file gives %04X", k,
               t.blocs[k].number, model.flushes[k].number);
    FUZZ_CHECK(t.blocs[k].data == model.flushes[k].data, "block %zu (%04X) sent with other bytes than the file's", k,
               t.blocs[k].number);
    if (refused && k == *refused) break;
    auto [it, fresh] = flash.try_emplace(model.flushes[k].number);
    if (fresh) it->second.fill(0xFF);
    for (size_t b = 0; b < 128; ++b) it->second[b] &= model.flushes[k].data[b];  // bits can only be cleared
  }
  const bool t_ok = model.ended && !refused;
  FUZZ_CHECK(programmed == t_ok, "T %s success for a file that %s", programmed ? "reported" : "did not report",
             model.ended ? (refused ? "ends well, with a refused block" : "ends well") : "does not end well");

  const std::vector<uint8_t>& drive_flash = sim.drive().flash(1);
  const std::set<uint32_t> given(model.given.begin(), model.given.end());
  static const Bloc kErased = [] {
    Bloc b;
    b.fill(0xFF);
    return b;
  }();
  for (size_t at = 0; at < drivesim::kFlashSize; at += 128) {
    if (std::memcmp(&drive_flash[at], kErased.data(), 128) == 0) continue;
    FUZZ_CHECK(flash.count(static_cast<uint16_t>(at / 16)), "flash block %05zX programmed, the file gives none", at);
    for (size_t a = at; a < at + 128; ++a)
      FUZZ_CHECK(drive_flash[a] == 0xFF || given.count(static_cast<uint32_t>(a)),
                 "flash byte %05zX programmed though the file gives none there", a);
  }
  for (const auto& [number, bloc] : flash) {
    const size_t at = static_cast<size_t>(number) * 16;
    for (size_t b = 0; b < 128; ++b)
      FUZZ_CHECK(drive_flash[at + b] == bloc[b], "flash byte %05zX is %02X, the file gives %02X", at + b,
                 drive_flash[at + b], bloc[b]);
  }

  // Compare: the blocks up to the first one that differs.
  const LineFrames c = frames_of(on_line.substr(programmed_bytes));
  FUZZ_CHECK(c.blocs.empty(), "C programmed blocks");
  std::vector<uint16_t> reads;
  bool same = true;
  for (const Flush& f : model.flushes) {
    reads.push_back(static_cast<uint16_t>(f.number / 8));
    auto it = flash.find(f.number);
    if (it == flash.end() ? f.data != kErased : it->second != f.data) {
      reads.push_back(static_cast<uint16_t>(f.number / 8));
      same = false;
      break;
    }
  }
  FUZZ_CHECK(c.reads == reads, "C read %zu blocks, the file and flash give %zu", c.reads.size(), reads.size());
  FUZZ_CHECK(compared == (model.ended && same), "C %s success", compared ? "reported" : "did not report");
  return 0;
}
