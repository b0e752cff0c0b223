// The parts of a watch's output: its times, its record's lines and the
// events read from its samples.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "configurator/jobs/wall_clock.h"
#include "configurator/jobs/watch_events.h"
#include "configurator/jobs/watch_record.h"
#include "configurator/jobs/watcher.h"

namespace {

namespace jobs = configurator::jobs;
using nlohmann::json;

struct TimeCase {
  // Microseconds since 1970 in UTC; negative before it.
  int64_t at_us;
  // Seconds east of UTC, added to the moment before it is split into date and time: -19800 is
  // -05:30.
  int offset_s;
  const char* iso;
  const char* of_day;
};

class WallTimes : public ::testing::TestWithParam<TimeCase> {};

// Both texts come from the same moment and offset. The full form keeps six digits of the fraction,
// the time of day three, cut and not rounded: .999999 gives .999, so the second never carries
// over.
TEST_P(WallTimes, AreTheLocalTimeWithItsOffset) {
  const TimeCase& c = GetParam();
  EXPECT_EQ(jobs::iso_8601_time(c.at_us, c.offset_s), c.iso);
  EXPECT_EQ(jobs::time_of_day(c.at_us, c.offset_s), c.of_day);
}

// The second case is 2024-02-29T23:59:59.999999 in UTC; its hour of offset carries it over the
// leap day into March. In the last case -1 must be split by rounding down, to second -1 and
// fraction 999999, since plain division would give second 0 and a negative fraction.
INSTANTIATE_TEST_SUITE_P(
    Cases, WallTimes,
    ::testing::Values(TimeCase{1'799'094'665'123'456, 0, "2027-01-04T20:31:05.123456+00:00", "20:31:05.123"},
                      // Into the next day, month and leap day's end.
                      TimeCase{1'709'251'199'999'999, 3600, "2024-03-01T00:59:59.999999+01:00", "00:59:59.999"},
                      // West of UTC by a half hour's offset, back into the day before.
                      TimeCase{946'684'800'000'005, -19800, "1999-12-31T18:30:00.000005-05:30", "18:30:00.000"},
                      // Before 1970 the fraction still counts up within its second.
                      TimeCase{-1, 0, "1969-12-31T23:59:59.999999+00:00", "23:59:59.999"}));

// The real clock has no fixed answer, so only bounds are checked. The lower one lies in late 2023
// when counted in microseconds; a clock giving milliseconds would fall short of it a thousandfold.
TEST(SystemWallClock, GivesTheSystemsOffsetAtTheMomentAsked) {
  jobs::SystemWallClock wall;
  const int64_t now = wall.now_us();
  EXPECT_GT(now, 1'700'000'000'000'000);
  const int offset = wall.utc_offset_s(now);
  EXPECT_GE(offset, -14 * 3600);
  EXPECT_LE(offset, 14 * 3600);
}

// ---- the record's lines ------------------------------------------------------------------

configurator::ParamTable padded_names() {
  // The names come from start_up, so a table must go through it before its columns are asked for.
  configurator::ParamTable names;
  names.start_up();
  return names;
}

TEST(RecordColumns, AreTheNumberAndTheNameAsThePageShowsIt) {
  const configurator::ParamTable names = padded_names();
  EXPECT_EQ(jobs::record_column(names, 68), "68 Instant speed rpm");
  EXPECT_EQ(jobs::record_column(names, 14), "14 ~Encoder input option");
  // With no name to show, the column is the number alone, without a blank after it.
  EXPECT_EQ(jobs::record_column(names, 11), "11") << "a blank name";
  EXPECT_EQ(jobs::record_column(names, 207), "207");
}

TEST(RecordHeader, QuotesANameAsCsvWants) {
  configurator::ParamTable names = padded_names();
  // The name is padded with blanks to 39 characters, so the test also shows that the padding is
  // taken off before the quotes go on.
  std::snprintf(names.param_name[5], configurator::kNameSize, "%-39s", "I2t, \"motor\"");
  const int params[] = {5, 68};
  // A comma or a quote in a name would break the columns, so that field is put in quotes and its
  // own quotes are doubled. The name of 68 has neither and stays bare.
  EXPECT_EQ(jobs::csv_header(names, params), "seconds,time,axis,\"5 I2t, \"\"motor\"\"\",68 Instant speed rpm\n");
}

TEST(RecordLines, GiveEachValueOrAGap) {
  jobs::WatchSample s;
  // The fraction has six digits with its leading zeros: 12'000'345 microseconds are 12.000345
  // seconds, not 12.345.
  s.micros = 12'000'345;
  s.wall_micros = 1'799'094'665'123'456;
  s.axis = 3;
  // An empty optional is an answer that did not come. It becomes an empty field in CSV and null in
  // JSON, so it cannot be taken for a value of 0 and the later columns keep their places.
  s.values = {1500, std::nullopt, -12, 65535};
  EXPECT_EQ(jobs::csv_line(s, 3600), "12.000345,2027-01-04T21:31:05.123456+01:00,3,1500,,-12,65535\n");
  // The sample carries no parameter numbers; its values are matched to this list by position, so
  // both must have the same order and length.
  const int params[] = {68, 67, 5, 64};
  const std::string line = jobs::json_line(s, params, 3600);
  EXPECT_EQ(line,
            "{\"seconds\":12.000345,\"time\":\"2027-01-04T21:31:05.123456+01:00\",\"axis\":3,"
            "\"68\":1500,\"67\":null,\"5\":-12,\"64\":65535}\n");
  // The expected text above fixes the bytes; this checks that a JSON parser takes them too.
  EXPECT_TRUE(json::accept(line));
}

// Drive values are signed 16-bit numbers. For registers such as 64 and 52 the same bits are read
// as 0..65535: 0x8200 is -32256 when signed and 33280 when recorded. Speed and temperature keep
// their sign, as -250 does.
TEST(RecordedValues, OfTheHexadecimalRegistersAreUnsigned) {
  EXPECT_EQ(jobs::recorded_value(64, static_cast<int16_t>(0x8200)), 33280);
  EXPECT_EQ(jobs::recorded_value(52, -1), 65535);
  EXPECT_EQ(jobs::recorded_value(68, -250), -250);
  EXPECT_EQ(jobs::recorded_value(66, -1), -1);
}

// ---- events --------------------------------------------------------------------------------

TEST(RegisterTexts, AreTheStatusPagesRowsTrimmed) {
  const configurator::Messages messages;
  // The index into status and alarm is the bit's number in the register, counted from the lowest
  // bit.
  const jobs::RegisterTexts t = jobs::register_texts(messages);
  EXPECT_EQ(t.status[0], "Fault int, Over/Under voltage");
  EXPECT_EQ(t.alarm[0], "Fault Int Over/Under volt.");
  EXPECT_EQ(t.alarm[6], "Overspeed");
  EXPECT_EQ(t.status[9], "V6OK");
  // A bit without a text still gets a label made from its number, so its event can be told apart
  // from others.
  EXPECT_EQ(t.alarm[9], "bit 9") << "the page has no text there";
  EXPECT_EQ(t.status[15], "Enable / Disable Input");
  EXPECT_EQ(t.alarm[15], "Parameters not OK");
  EXPECT_EQ(t.on, "ON");
  EXPECT_EQ(t.off, "OFF");
}

// The wall time is a fixed whole second, 20:31:05 in UTC, plus the sample's own micros, so the
// fraction in an expected line can be read straight from the argument.
jobs::WatchSample sample(int axis, int64_t micros, std::vector<std::optional<int32_t>> values) {
  jobs::WatchSample s;
  s.axis = axis;
  s.micros = micros;
  s.wall_micros = 1'799'094'665'000'000 + micros;
  s.values = std::move(values);
  return s;
}

std::vector<std::string> lines_of(const std::vector<jobs::WatchEvent>& events) {
  std::vector<std::string> lines;
  for (const jobs::WatchEvent& e : events) lines.push_back(jobs::event_line(e, 0));
  return lines;
}

// The reader finds the registers by their place in params and ignores other parameters: 68 goes
// from 0 to 5 below without an event. 0x0200 is bit 9 of the status, V6OK, and 0x0040 is bit 6 of
// the alarms, Overspeed.
TEST(EventReader, TellsTheBitsOnAtTheStartAndThenOnlyChanges) {
  const int params[] = {68, 64, 65};
  jobs::EventReader reader(params, jobs::register_texts(configurator::Messages()), jobs::Watcher::kSilentAsks);
  EXPECT_EQ(lines_of(reader.read(sample(1, 0, {0, 0x0200, 0x0040}))),
            (std::vector<std::string>{"20:31:05.000 axis 1 status V6OK ON\n", "20:31:05.000 axis 1 alarm Overspeed ON\n"}));
  EXPECT_TRUE(reader.read(sample(1, 100'000, {5, 0x0200, 0x0040})).empty()) << "nothing changed";
  // Another axis has its own start.
  EXPECT_EQ(lines_of(reader.read(sample(2, 150'000, {0, 0x8000, 0}))),
            (std::vector<std::string>{"20:31:05.150 axis 2 status Enable / Disable Input ON\n"}));
  // A gap changes nothing; the next value is compared with the last one that came.
  EXPECT_TRUE(reader.read(sample(1, 200'000, {5, std::nullopt, std::nullopt})).empty());
  // Compared with the values before the gap: status 0x0200 to 0x0201 turns bit 0 on, alarm 0x0040
  // to 0 turns bit 6 off. Had the gap counted as 0, V6OK would be told again.
  EXPECT_EQ(lines_of(reader.read(sample(1, 300'456, {5, 0x0201, 0x0000}))),
            (std::vector<std::string>{"20:31:05.300 axis 1 status Fault int, Over/Under voltage ON\n",
                                      "20:31:05.300 axis 1 alarm Overspeed OFF\n"}));
}

TEST(EventReader, TellsSilenceOnceAndTheAnswersAfterIt) {
  const int params[] = {64, 65};
  // The limit of 4 counts unanswered asks, not passes. With two registers in a pass, two passes
  // full of gaps reach it.
  jobs::EventReader reader(params, jobs::register_texts(configurator::Messages()), 4);
  EXPECT_TRUE(reader.read(sample(1, 0, {std::nullopt, std::nullopt})).empty());
  EXPECT_TRUE(reader.read(sample(1, 1, {std::nullopt, std::nullopt})).empty()) << "never answered: nothing to tell";
  // No bit is on, so there is no event, but the axis has now answered. From here on its silence is
  // worth telling.
  EXPECT_EQ(reader.read(sample(1, 2, {0, 0})).size(), 0u);
  EXPECT_TRUE(reader.read(sample(1, 3, {std::nullopt, std::nullopt})).empty()) << "two gaps are no silence";
  const auto silent = reader.read(sample(1, 4, {std::nullopt, std::nullopt}));
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(jobs::event_line(silent[0], 0), "20:31:05.000 axis 1 no answer\n");
  EXPECT_TRUE(reader.read(sample(1, 5, {std::nullopt, std::nullopt})).empty()) << "told once";
  // One answer of the two is enough to end the silence. The return is told first, then the change
  // it brought: alarm 0 to 0x0010 is bit 4.
  const auto back = reader.read(sample(1, 6, {std::nullopt, 0x0010}));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].kind, jobs::WatchEvent::Kind::kAnswersAgain);
  EXPECT_EQ(jobs::event_json(back[1], 3600),
            "{\"seconds\":0.000006,\"time\":\"2027-01-04T21:31:05.000006+01:00\",\"axis\":1,\"event\":\"alarm\","
            "\"bit\":4,\"text\":\"I2t (if latched)\",\"on\":true}\n");
}

}  // namespace
