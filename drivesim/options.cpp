#include "drivesim/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "cli/long_options.h"

namespace drivesim {

namespace {

// Accepts a string only if all of it is a number: strtod() stops at the first character it can't
// use, so "5x" leaves end at the x and is refused. It also reads "inf" and "nan", which the
// isfinite() test turns away.
std::optional<double> to_double(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod() reports overflow through errno but doesn't clear it on success, so an older error
  // would make a good value look bad.
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  if (errno || *end || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<long long> to_integer(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  // Base 10 is fixed, so "010" is ten and "0x10" is refused at the x.
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno || *end) return std::nullopt;
  return v;
}

// Seconds or milliseconds as microseconds; nullopt unless 0 <= value <= limit.
std::optional<int64_t> to_us(const std::string& s, double unit_us, double limit) {
  auto v = to_double(s);
  // Checked before the conversion, so the product stays far inside int64_t: the largest limit and
  // unit passed in, 1e7 and 1e6, give 1e13. With a unit of 1e3, "1.5" becomes 1500.
  if (!v || *v < 0 || *v > limit) return std::nullopt;
  return static_cast<int64_t>(std::llround(*v * unit_us));
}

// A share as 0..1, or as per cent: "5%" is 0.05.
std::optional<double> to_rate(const std::string& s) {
  const bool percent = !s.empty() && s.back() == '%';
  auto v = to_double(percent ? s.substr(0, s.size() - 1) : s);
  // Divided before the range check, so 100% is the upper end just as 1 is, while a plain 5 is
  // refused. A lone "%" leaves an empty number, which to_double() rejects.
  if (v && percent) *v /= 100;
  if (!v || *v < 0 || *v > 1) return std::nullopt;
  return v;
}

std::optional<std::vector<int>> to_axes(const std::string& s) {
  std::vector<int> axes;
  size_t pos = 0;
  // The comparison includes the end of the string so that an empty last piece is seen: for "1,"
  // the second round starts at 2, equal to the size, finds nothing and refuses the list. An empty
  // list fails the same way.
  while (pos <= s.size()) {
    size_t comma = s.find(',', pos);
    if (comma == std::string::npos) comma = s.size();
    auto n = to_integer(s.substr(pos, comma - pos));
    // A repeated address is refused, so the list holds distinct axes in the order given.
    if (!n || *n < 1 || *n > 15 || std::count(axes.begin(), axes.end(), *n)) return std::nullopt;
    axes.push_back(static_cast<int>(*n));
    pos = comma + 1;
  }
  return axes;
}

// [AXIS:]BIT[@SECONDS]
std::optional<AlarmEvent> to_alarm(const std::string& s) {
  AlarmEvent e;
  std::string rest = s;
  if (auto at = rest.find('@'); at != std::string::npos) {
    auto t = to_us(rest.substr(at + 1), 1e6, 1e6);
    if (!t) return std::nullopt;
    e.at_us = *t;
    rest.resize(at);
  }
  if (auto colon = rest.find(':'); colon != std::string::npos) {
    auto axis = to_integer(rest.substr(0, colon));
    if (!axis || *axis < 1 || *axis > 15) return std::nullopt;
    e.axis = static_cast<int>(*axis);
    rest = rest.substr(colon + 1);
  }
  auto bit = to_integer(rest);
  if (!bit || *bit < 0 || *bit > 15) return std::nullopt;
  e.bit = static_cast<int>(*bit);
  return e;
}

}  // namespace

std::string usage() {
  // Ranges and defaults are written out by hand in this text, so a change to a handler below or to
  // a default in the option structs needs the same change here.
  return "Usage: drivesim --link PATH [options]\n"
         "A simulated KEP 4700 drive on a pseudo-terminal: PATH becomes a symbolic link to\n"
         "the line; drivesim serves until SIGTERM or SIGINT, then removes the link.\n"
         "\n"
         "Line:\n"
         "  --link PATH          symbolic link to create for the pseudo-terminal (required)\n"
         "  --axes LIST          axis addresses that answer, 1..15, e.g. 1,3,12 (default 1)\n"
         "  --baud N             the drive's own speed; another speed on the line gives\n"
         "                       garbage both ways (default: follow the line's speed)\n"
         "  --latency MS         from the end of an order to its reply (default 1)\n"
         "  --no-pacing          send replies at once instead of at 10 bit times per byte\n"
         "  --trace [FILE]       write every byte in and out, with its time, and what\n"
         "                       happens to the line to FILE (default: standard error)\n"
         "\n"
         "Drive:\n"
         "  --flash FILE         1 MiB flash image, loaded at start, saved at exit (missing:\n"
         "                       erased flash); further axes use FILE.axisN\n"
         "  --eeprom FILE        parameters stored with ST (text: axis parameter value),\n"
         "                       loaded at start, saved at every ST and at exit\n"
         "  --monitor            start in the flash monitor\n"
         "  --boot-window MS     after CH, time in which \"MR\" reaches the monitor (default 500)\n"
         "  --alarm [AXIS:]BIT[@SECONDS]\n"
         "                       raise alarm register bit BIT (0..15) on AXIS (default: all)\n"
         "                       at SECONDS after start (default 0); may be repeated\n"
         "\n"
         "Faults, for tests (the same --seed gives the same faults; a RATE is 0..1 or a\n"
         "per cent such as 5%):\n"
         "  --corrupt RATE       share 0..1 of sent bytes with one bit flipped\n"
         "  --drop RATE          share 0..1 of replies never sent\n"
         "  --late RATE          share 0..1 of replies sent late\n"
         "  --late-by MS         how late (default 250)\n"
         "  --nak-every N        refuse every N-th good block frame with NAK\n"
         "  --hangup-after S     close the line S seconds after start (the link goes away)\n"
         "  --hangup-for S       and open a new line at the same link S seconds later\n"
         "  --seed N             seed of the fault choices (default 1)\n"
         "\n"
         "  -h, --help           show this help\n"
         "  --version            show the version\n";
}

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions result;
  ProgramOptions o;
  bool hangup_for_given = false;
  const cli::LongValues with_value = {
      {"--link", [&](const std::string& v) { o.link = v; return !v.empty(); }},
      {"--axes", [&](const std::string& v) {
         auto a = to_axes(v);
         if (a) o.drive.axes = *a;
         return a.has_value();
       }},
      {"--baud", [&](const std::string& v) {
         auto n = to_integer(v);
         if (!n || *n < 0 || *n > 4000000 || (*n > 0 && *n < 50)) return false;
         o.drive.baud = static_cast<long>(*n);
         return true;
       }},
      {"--latency", [&](const std::string& v) {
         auto t = to_us(v, 1e3, 60e3);
         if (t) o.drive.latency_us = *t;
         return t.has_value();
       }},
      {"--flash", [&](const std::string& v) { o.flash_file = v; return !v.empty(); }},
      {"--eeprom", [&](const std::string& v) { o.eeprom_file = v; return !v.empty(); }},
      {"--boot-window", [&](const std::string& v) {
         auto t = to_us(v, 1e3, 600e3);
         if (t) o.drive.boot_window_us = *t;
         return t.has_value();
       }},
      {"--alarm", [&](const std::string& v) {
         auto e = to_alarm(v);
         if (e) o.drive.alarms.push_back(*e);
         return e.has_value();
       }},
      {"--corrupt", [&](const std::string& v) {
         auto r = to_rate(v);
         if (r) o.drive.faults.corrupt_rate = *r;
         return r.has_value();
       }},
      {"--drop", [&](const std::string& v) {
         auto r = to_rate(v);
         if (r) o.drive.faults.drop_rate = *r;
         return r.has_value();
       }},
      {"--late", [&](const std::string& v) {
         auto r = to_rate(v);
         if (r) o.drive.faults.late_rate = *r;
         return r.has_value();
       }},
      {"--late-by", [&](const std::string& v) {
         auto t = to_us(v, 1e3, 600e3);
         if (t) o.drive.faults.late_by_us = *t;
         return t.has_value();
       }},
      {"--nak-every", [&](const std::string& v) {
         auto n = to_integer(v);
         if (!n || *n < 1 || *n > 1000000) return false;
         o.drive.faults.nak_every = static_cast<int>(*n);
         return true;
       }},
      {"--hangup-after", [&](const std::string& v) {
         auto t = to_us(v, 1e6, 1e7);
         if (t) o.drive.faults.hangup_after_us = *t;
         return t.has_value();
       }},
      {"--hangup-for", [&](const std::string& v) {
         auto t = to_us(v, 1e6, 1e7);
         if (t) o.drive.faults.hangup_for_us = *t;
         hangup_for_given = true;
         return t.has_value();
       }},
      {"--seed", [&](const std::string& v) {
         auto n = to_integer(v);
         if (!n || *n < 0) return false;
         o.drive.faults.seed = static_cast<uint64_t>(*n);
         return true;
       }},
  };
  const cli::LongFlags flags = {
      {"--no-pacing", [&] { o.pacing = false; return true; }},
      {"--monitor", [&] { return o.drive.start_in_monitor = true; }},
  };

  using cli::OwnArgument;
  auto own = [&](const cli::LongArgument& a, size_t& i) {
    if (a.text == "-h" || a.text == "--help") {
      result.help = true;
      return OwnArgument::last();
    }
    if (a.text == "--version") {
      result.version = true;
      return OwnArgument::last();
    }
    // The trace's file is optional: drivesim has no other arguments than
    // options, so a next argument that is none names it.
    if (a.name != "--trace") return OwnArgument::not_mine();
    o.trace = true;
    if (a.value) {
      if (a.value->empty()) return OwnArgument::refused("option --trace= needs a file");
      o.trace_file = *a.value == "-" ? "" : *a.value;
    } else if (i + 1 < args.size() && (args[i + 1] == "-" || args[i + 1].rfind('-', 0) != 0)) {
      ++i;
      if (args[i].empty()) return OwnArgument::refused("option --trace needs a file, or none");
      o.trace_file = args[i] == "-" ? "" : args[i];
    }
    return OwnArgument::handled();
  };
  if (auto scan_error = cli::scan_long_options(args, flags, with_value, own)) {
    result.error = *scan_error;
    return result;
  }
  if (result.help || result.version) return result;
  if (o.link.empty()) {
    result.error = "--link PATH is required";
    return result;
  }
  if (hangup_for_given && !o.drive.faults.hangup_after_us) {
    result.error = "--hangup-for needs --hangup-after";
    return result;
  }
  result.options = std::move(o);
  return result;
}

}  // namespace drivesim
