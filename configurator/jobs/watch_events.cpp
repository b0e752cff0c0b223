/*
 * Compares the register values of each sample with the last ones of the same axis and makes an
 * event of each bit that changed, and of an axis falling silent or answering again. EventReader
 * keeps that state per axis from one read() to the next, so samples have to come in the order they
 * were taken. register_texts() gives it the words, and each event carries its own copy, so
 * event_line() and event_json() need no table.
 */
#include "configurator/jobs/watch_events.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "configurator/jobs/wall_clock.h"
#include "configurator/jobs/watch_record.h"

namespace configurator::jobs {

namespace {

// The rows of bits 0..15 (msg_stat3..msg_stat18): the bit's number, its
// status text from the fourth column, its alarm text from column 44 to 69.
constexpr int kFirstBitRow = 35;
// Counted from 0, each end excluded: the status text is characters 3 to 42, the alarm text 43 to
// 68.
constexpr size_t kStatusFrom = 3, kAlarmFrom = 43, kAlarmTo = 69;

std::string trimmed(std::string s) {
  // For a text of blanks only, npos + 1 wraps to 0 and everything goes; the min() below then keeps
  // npos from reaching erase().
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
  return s;
}

std::string part(const std::string& row, size_t from, size_t to) {
  // substr() throws when it starts past the end, so a short row gives an empty text, which
  // register_texts() turns into "bit N".
  return from < row.size() ? trimmed(row.substr(from, to - from)) : std::string();
}

const char* kind_word(WatchEvent::Kind k) {
  switch (k) {
    case WatchEvent::Kind::kStatus: return "status";
    case WatchEvent::Kind::kAlarm: return "alarm";
    case WatchEvent::Kind::kNoAnswer: return "no answer";
    case WatchEvent::Kind::kAnswersAgain: return "answers again";
  }
  return "";
}

bool is_bit(WatchEvent::Kind k) { return k == WatchEvent::Kind::kStatus || k == WatchEvent::Kind::kAlarm; }

}  // namespace

RegisterTexts register_texts(const Messages& messages) {
  RegisterTexts t;
  for (int b = 0; b < 16; ++b) {
    const std::string row = messages.msgptr(kFirstBitRow + b);
    t.status[b] = part(row, kStatusFrom, kAlarmFrom);
    t.alarm[b] = part(row, kAlarmFrom, kAlarmTo);
    for (std::string* text : {&t.status[b], &t.alarm[b]})
      if (text->empty()) *text = "bit " + std::to_string(b);
  }
  t.on = trimmed(messages.msg_on);
  t.off = trimmed(messages.msg_off);
  return t;
}

EventReader::EventReader(std::span<const int> params, RegisterTexts texts, int silent_after)
    : params_(params.begin(), params.end()), texts_(std::move(texts)), silent_after_(silent_after) {}

void EventReader::compare(const WatchSample& s, WatchEvent::Kind kind, std::optional<uint16_t>& last, uint16_t now,
                          std::vector<WatchEvent>& events) const {
  // At the start, the bits that are on.
  const uint16_t changed = last ? static_cast<uint16_t>(*last ^ now) : now;
  // Replaced only after the XOR above has used the old value: from 0x0005 to 0x0006 the difference
  // is 0x0003, so bit 0 goes off and bit 1 on.
  last = now;
  const auto& texts = kind == WatchEvent::Kind::kStatus ? texts_.status : texts_.alarm;
  for (int b = 0; b < 16; ++b) {
    if (!(changed & (1u << b))) continue;
    const bool on = ((now >> b) & 1u) != 0;
    events.push_back({s.micros, s.wall_micros, s.axis, kind, b, on, texts[b], on ? texts_.on : texts_.off});
  }
}

std::vector<WatchEvent> EventReader::read(const WatchSample& s) {
  std::vector<WatchEvent> events;
  Axis& a = axes_[s.axis];
  std::optional<int32_t> status, alarm;
  bool any = false;
  for (size_t i = 0; i < params_.size() && i < s.values.size(); ++i) {
    const auto& v = s.values[i];
    if (!v) {
      // Counts values, not samples: a pass of four gaps adds four, and gaps after the last value
      // of a pass carry over into the next.
      ++a.gaps_in_a_row;
      continue;
    }
    any = true;
    a.gaps_in_a_row = 0;
    if (params_[i] == kStatusRegister) status = v;
    if (params_[i] == kAlarmRegister) alarm = v;
  }
  if (any) {
    // An axis that has never answered is not told as silent here; once told, `silent` holds back
    // repeats until a value comes.
    a.answered = true;
    if (a.silent) events.push_back({s.micros, s.wall_micros, s.axis, WatchEvent::Kind::kAnswersAgain, 0, false, "", ""});
    a.silent = false;
  } else if (a.answered && !a.silent && a.gaps_in_a_row >= silent_after_) {
    a.silent = true;
    events.push_back({s.micros, s.wall_micros, s.axis, WatchEvent::Kind::kNoAnswer, 0, false, "", ""});
  }
  // Done last, so that "answers again" stands before the bits that changed meanwhile. The cast
  // loses nothing, as recorded_value() gives these registers as 0..65535.
  if (status) compare(s, WatchEvent::Kind::kStatus, a.status, static_cast<uint16_t>(*status), events);
  if (alarm) compare(s, WatchEvent::Kind::kAlarm, a.alarm, static_cast<uint16_t>(*alarm), events);
  return events;
}

std::string event_line(const WatchEvent& e, int offset_s) {
  std::string line = time_of_day(e.wall_micros, offset_s) + " axis " + std::to_string(e.axis) + " " + kind_word(e.kind);
  if (is_bit(e.kind)) line += " " + e.text + " " + e.state;
  return line + "\n";
}

std::string event_json(const WatchEvent& e, int offset_s) {
  nlohmann::ordered_json o;
  o["time"] = iso_8601_time(e.wall_micros, offset_s);
  o["axis"] = e.axis;
  o["event"] = kind_word(e.kind);
  // The other kinds carry only the defaults, which would read as bit 0 being off.
  if (is_bit(e.kind)) {
    o["bit"] = e.bit;
    o["text"] = e.text;
    o["on"] = e.on;
  }
  return json_record_line(e.micros, o);
}

}  // namespace configurator::jobs
