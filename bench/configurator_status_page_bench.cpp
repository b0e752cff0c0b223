// The bytes 4700U writes to its terminal on the status page with the motor
// turning (drivesim at 9600 bit/s, motor on, F7), against what the changes
// need: the answers on the line (bench/line_tap.h) say which values the
// fields go through, and so how many characters change and how many fields
// need a cursor move. Limit: twice the changed characters plus the bytes of
// their cursor moves.
#include <array>
#include <cstdio>
#include <map>

#include "bench/bench_support.h"
#include "bench/line_tap.h"

namespace {

constexpr int kSeconds = 5;

struct Field {
  int param, col, row;
};
// The turns, the resolver position and the speed; the two registers a bit each.
constexpr std::array<Field, 3> kNumbers = {{{52, 16, 21}, {69, 37, 21}, {68, 15, 22}}};
constexpr int kStatus = 64, kAlarm = 65;

std::string shown(int param, int value) {
  char buf[16];
  if (param == 68)
    std::snprintf(buf, sizeof buf, "%5d", static_cast<int16_t>(value));
  else
    std::snprintf(buf, sizeof buf, "%4X ", static_cast<unsigned>(value & 0xFFFF));
  return buf;
}

size_t cup_bytes(int col, int row) { return bench::format("\x1b[%d;%dH", row, col).size(); }

struct Need {
  size_t chars = 0, moves = 0, move_bytes = 0;
};

void add(Need& need, const std::string& before, const std::string& after, int col, int row) {
  size_t changed = 0;
  for (size_t i = 0; i < after.size(); ++i) changed += before[i] != after[i];
  if (!changed) return;
  need.chars += changed;
  need.moves += 1;
  need.move_bytes += cup_bytes(col, row);
}

}  // namespace

int main() {
  try {
    std::printf("bench_configurator_status_page (%s)\n", bench::measured_build().c_str());
    bench::Drivesim sim;
    bench::LineTap tap(sim.link());
    bench::TerminalChild program({bench::program("4700U", CONFIGURATOR_EXE), "/DEV=" + tap.path(), "/BD96"});
    tap.start();
    auto reads = [&] {
      size_t n = 0;
      for (const auto& f : tap.wire_frames()) n += f.to_drive && f.letter() == 'R';
      return n;
    };
    if (!program.drain_until([&] { return reads() >= 96 + 17; }, std::chrono::seconds(30)))
      throw std::runtime_error("4700U did not come online");
    program.type(bench::keys::kAltF5);
    program.drain(std::chrono::milliseconds(300));
    program.type(bench::keys::kF7);
    program.drain(std::chrono::milliseconds(2000));
    const double w0 = tap.now_s();
    const size_t bytes = program.drain(std::chrono::seconds(kSeconds));
    const double w1 = tap.now_s();

    // The values last drawn before the window, then every change in it.
    std::map<int, int> last;
    Need need;
    size_t answers = 0;
    for (const bench::WireFrame& f : tap.wire_frames()) {
      if (f.to_drive || f.bytes.size() != 10 || f.value() < 0) continue;
      const int p = f.param(), v = f.value();
      if (f.end_s > w1) break;
      const auto seen = last.find(p);
      if (f.end_s >= w0 && seen != last.end()) {
        ++answers;
        for (const Field& n : kNumbers)
          if (n.param == p) add(need, shown(p, seen->second), shown(p, v), n.col, n.row);
        if (p == kStatus || p == kAlarm)
          for (int b = 0; b < 16; ++b)
            if (((seen->second ^ v) >> b) & 1) add(need, "OFF", " ON", p == kStatus ? 37 : 74, 5 + b);
      }
      last[p] = v;
    }
    const double span = w1 - w0;
    const double bound = static_cast<double>(2 * need.chars + need.move_bytes);
    std::printf("status page, motor turning, 9600 bit/s, %d s: %zu answers; %.1f characters and %.1f fields "
                "changed per second\n",
                kSeconds, answers, need.chars / span, need.moves / span);
    bench::print_figure("terminal bytes per second",
                        bench::format("%.0f B/s (bound %.0f B/s) = %.2fx", bytes / span, bound / span,
                                      static_cast<double>(bytes) / bound),
                        "1.00x", static_cast<double>(bytes) <= bound);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_status_page: %s\n", e.what());
    return 1;
  }
  return 0;
}
