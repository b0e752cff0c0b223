// The record of a watch read back: what a good one holds, the forms RFC
// 4180 allows, a line cut short by a watch still writing, and a clear
// refusal, with its line, for every fault.
#include "configurator/plot/record_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/configurator_plot/record_text.h"
#include "tests/support/scratch_dir.h"

namespace {

using configurator::plot::read_record;
using configurator::plot::read_record_file;
using configurator::plot::RecordReading;
using configurator::plot::TraceColumn;
using plot_test::record_text;
using plot_test::Row;

// This heading and the two lines below each end in a line feed, so that they can be joined into
// whole records; a test that wants a line cut short adds text without one.
const std::string kHeading = "seconds,time,axis,68 Instant speed rpm,67 Instant current\n";
const std::string kLine0 = "0.000000,2027-01-04T20:31:05.123456+00:00,1,1500,-12\n";
// The comma at the end counts: it makes a fifth field that is empty, not a line that is one field
// short.
const std::string kLine1 = "0.100000,2027-01-04T20:31:05.223456+00:00,1,1490,\n";

TEST(RecordReader, AGoodRecordGivesItsColumnsAxisAndSamples) {
  const RecordReading r = read_record(kHeading + kLine0 + kLine1, "run.csv");
  ASSERT_TRUE(r.record) << r.error;
  // The inner parentheses keep the macro from taking the commas between the braces for its own.
  // The record's text holds no units, yet the reader gives 68 "rpm" and leaves the unit of 67
  // empty.
  EXPECT_EQ(r.record->columns, (std::vector<TraceColumn>{{68, "Instant speed rpm", "rpm"}, {67, "Instant current", ""}}));
  EXPECT_EQ(r.record->axis, 1);
  EXPECT_EQ(r.record->utc_offset_minutes, 0);
  EXPECT_FALSE(r.record->cut_short);
  const auto& s = r.record->series;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s.micros(0), 0);
  // Seconds are kept as whole microseconds, so 0.100000 becomes 100000.
  EXPECT_EQ(s.micros(1), 100000);
  // 20822 days since 1970 and 73865 s of the day make 1799094665 s; the six decimals follow as
  // microseconds.
  EXPECT_EQ(s.wall_micros(0), 1799094665123456);  // 2027-01-04T20:31:05.123456Z
  EXPECT_EQ(s.wall_micros(1) - s.wall_micros(0), 100000);
  EXPECT_EQ(s.value(0, 0), 1500);
  // value takes the trace first, then the sample: -12 is 67 in the first line.
  EXPECT_EQ(s.value(1, 0), -12);
  EXPECT_EQ(s.value(0, 1), 1490);
  EXPECT_EQ(s.value(1, 1), std::nullopt) << "an empty field is a gap";
}

// One record that has to be read. Its name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct GoodForm {
  const char* name;
  std::string text;
  std::vector<TraceColumn> columns;
  size_t samples;
};

// GoogleTest finds this function through the namespace of its argument and prints the parameter
// with it; without it a failure would show the struct's raw bytes.
void PrintTo(const GoodForm& c, std::ostream* os) { *os << c.name; }

class GoodForms : public ::testing::TestWithParam<GoodForm> {};

// The columns and the number of samples are compared, not the values, so a case shows that its
// form is accepted and its heading read right.
TEST_P(GoodForms, AreRead) {
  const RecordReading r = read_record(GetParam().text, "r.csv");
  ASSERT_TRUE(r.record) << r.error;
  EXPECT_EQ(r.record->columns, GetParam().columns);
  EXPECT_EQ(r.record->series.size(), GetParam().samples);
}

const std::vector<TraceColumn> k68{{68, "Instant speed rpm", "rpm"}};

// In QuotedName each doubled quote inside the quoted field stands for one, so the name comes out
// with its comma and plain quotes. In QuotedLineEnd the line feed belongs to the name and does not
// end the heading. Empty lines, as in BlankLines, are not samples. NoLineEndAfterAGoodLast has all
// its fields and is kept although its line end is missing. Between them the times show that Z and
// a numeric offset are both taken, as is a time with no fraction or with a single digit of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoodForms,
    ::testing::Values(
        GoodForm{"CrLf", "seconds,time,axis,68 Instant speed rpm\r\n0.5,2027-01-04T20:31:05Z,1,3\r\n", k68, 1},
        GoodForm{"ByteOrderMark", "\xEF\xBB\xBFseconds,time,axis,68 Instant speed rpm\n0,2027-01-04T20:31:05Z,1,3\n", k68, 1},
        GoodForm{"BlankLines", "seconds,time,axis,68 Instant speed rpm\n\n0,2027-01-04T20:31:05Z,1,3\n\n", k68, 1},
        GoodForm{"NoLineEndAfterAGoodLast", "seconds,time,axis,68 Instant speed rpm\n0,2027-01-04T20:31:05Z,1,3", k68, 1},
        // A name as a message file may give it: commas and quotes quoted.
        GoodForm{"QuotedName", "seconds,time,axis,\"7 Gain, \"\"fast\"\"\"\n0,2027-01-04T20:31:05Z,1,3\n",
                 {{7, "Gain, \"fast\"", ""}}, 1},
        GoodForm{"QuotedValue", "seconds,time,axis,68 Instant speed rpm\n\"0\",\"2027-01-04T20:31:05Z\",\"1\",\"-3\"\n", k68, 1},
        GoodForm{"QuotedLineEnd", "seconds,time,axis,\"9 two\nlines\"\n0,2027-01-04T20:31:05Z,1,3\n", {{9, "two\nlines", ""}}, 1},
        GoodForm{"NumberAlone", "seconds,time,axis,11\n0,2027-01-04T20:31:05Z,1,3\n", {{11, "", ""}}, 1},
        // Code page 437 bytes kept from the page (0x85 is a grave) made UTF-8.
        GoodForm{"Cp437Name", "seconds,time,axis,5 I\x85t\n0,2027-01-04T20:31:05Z,1,3\n", {{5, "I\xC3\xA0t", ""}}, 1},
        // Registers shown in hexadecimal are recorded as 0..65535.
        GoodForm{"HighRegister", "seconds,time,axis,64 Statusregister\n0,2027-01-04T20:31:05Z,1,65535\n",
                 {{64, "Statusregister", ""}}, 1},
        GoodForm{"OtherOffset", "seconds,time,axis,68 Instant speed rpm\n0,2027-01-04T21:31:05.5+01:00,1,3\n", k68, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A watch still writing its record leaves a line without its end: it is
// left out, not taken for a fault, and the plot says so.
TEST(RecordReader, ALastLineCutShortIsLeftOut) {
  // None of these ends in a line feed, which sets them apart from the faults below: a short line
  // that is ended is refused. They stop in the time, in the seconds, before the last of five
  // fields and inside an open quote.
  for (const std::string& cut : {std::string("0.200000,2027-01-04T20:31:05.3"), std::string("0.2"),
                                 std::string("0.200000,2027-01-04T20:31:05.323456+00:00,1,14"),  // one field short
                                 std::string("0.200000,\"2027")}) {
    SCOPED_TRACE(cut);
    const RecordReading r = read_record(kHeading + kLine0 + kLine1 + cut, "run.csv");
    ASSERT_TRUE(r.record) << r.error;
    // The whole lines before the cut one still count.
    EXPECT_EQ(r.record->series.size(), 2u);
    EXPECT_TRUE(r.record->cut_short);
  }
}

// One text that has to be refused. The message is compared in full, with file name and line
// number, so a change to the reader's wording has to be made here too.
struct Fault {
  const char* name;
  std::string text;
  std::string says;  // all of the message
};

void PrintTo(const Fault& c, std::ostream* os) { *os << c.name; }

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, AreRefusedWithTheirLine) {
  const RecordReading r = read_record(GetParam().text, "run.csv");
  // A fault refuses the whole record: the good sample before it, as in SecondsBack or AxisChanges,
  // is not handed out.
  EXPECT_FALSE(r.record);
  EXPECT_EQ(r.error, GetParam().says);
}

const std::string kOne = "seconds,time,axis,68 Instant speed rpm\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Faults,
    ::testing::Values(
        Fault{"Empty", "", "run.csv is empty"},
        Fault{"OnlyBlankLines", "\n\r\n", "run.csv is empty"},
        Fault{"HeadingAlone", kHeading, "run.csv holds no sample yet"},
        Fault{"HeadingCutShort", "seconds,ti", "run.csv line 1: not a record of 4700U --watch: its first line is not "
                                               "seconds,time,axis,<parameter>,..."},
        Fault{"NotARecord", "Pair of motorpoles,2\n", "run.csv line 1: not a record of 4700U --watch: its first line is "
                                                     "not seconds,time,axis,<parameter>,..."},
        Fault{"NoColumn", "seconds,time,axis\n0,2027-01-04T20:31:05Z,1\n",
              "run.csv line 1: not a record of 4700U --watch: its first line is not seconds,time,axis,<parameter>,..."},
        Fault{"ColumnWithoutNumber", "seconds,time,axis,speed\n",
              "run.csv line 1: column 4 is headed 'speed', not by a parameter's number (0..207) and its name"},
        Fault{"ColumnPastTheTable", "seconds,time,axis,208 x\n",
              "run.csv line 1: column 4 is headed '208 x', not by a parameter's number (0..207) and its name"},
        Fault{"FieldsMissing", kOne + "0,2027-01-04T20:31:05Z,1\n", "run.csv line 2: 3 fields where the first line heads 4"},
        Fault{"FieldsOver", kOne + "0,2027-01-04T20:31:05Z,1,2,3\n", "run.csv line 2: 5 fields where the first line heads 4"},
        Fault{"BadSeconds", kOne + "1e3,2027-01-04T20:31:05Z,1,2\n",
              "run.csv line 2: seconds '1e3' is not a number of seconds (12.345678)"},
        Fault{"NegativeSeconds", kOne + "-1,2027-01-04T20:31:05Z,1,2\n",
              "run.csv line 2: seconds '-1' is not a number of seconds (12.345678)"},
        Fault{"SecondsBack", kOne + "2,2027-01-04T20:31:05Z,1,2\n\n1.5,2027-01-04T20:31:05Z,1,2\n",
              "run.csv line 4: seconds '1.5' is earlier than the line before"},
        Fault{"TimeNotIso", kOne + "0,04.01.2027 20:31,1,2\n",
              "run.csv line 2: time '04.01.2027 20:31' is not a time such as 2027-01-04T20:31:05.123456+00:00"},
        Fault{"NoSuchDay", kOne + "0,2027-02-29T20:31:05Z,1,2\n",
              "run.csv line 2: time '2027-02-29T20:31:05Z' is not a time such as 2027-01-04T20:31:05.123456+00:00"},
        Fault{"TimeWithoutOffset", kOne + "0,2027-01-04T20:31:05.1,1,2\n",
              "run.csv line 2: time '2027-01-04T20:31:05.1' is not a time such as 2027-01-04T20:31:05.123456+00:00"},
        Fault{"AxisZero", kOne + "0,2027-01-04T20:31:05Z,0,2\n", "run.csv line 2: axis '0' is not 1..15"},
        Fault{"AxisChanges", kOne + "0,2027-01-04T20:31:05Z,1,2\n0,2027-01-04T20:31:05Z,3,2\n",
              "run.csv line 3: axis 3 in a record of axis 1"},
        Fault{"ValueText", kOne + "0,2027-01-04T20:31:05Z,1,fast\n",
              "run.csv line 2: value 'fast' of parameter 68 is not a number of the drive's (-32768..65535)"},
        Fault{"ValueTooHigh", kOne + "0,2027-01-04T20:31:05Z,1,65536\n",
              "run.csv line 2: value '65536' of parameter 68 is not a number of the drive's (-32768..65535)"},
        Fault{"ValueTooLow", kOne + "0,2027-01-04T20:31:05Z,1,-32769\n",
              "run.csv line 2: value '-32769' of parameter 68 is not a number of the drive's (-32768..65535)"},
        Fault{"ValueHex", kOne + "0,2027-01-04T20:31:05Z,1,0x10\n",
              "run.csv line 2: value '0x10' of parameter 68 is not a number of the drive's (-32768..65535)"},
        Fault{"QuoteInside", kOne + "0,2027-01-04T20:31:05Z,1,1\"2\n",
              "run.csv line 2: a quote inside field 4, which is not quoted"},
        Fault{"TextAfterQuote", kOne + "0,\"2027-01-04T20:31:05Z\"x,1,2\n",
              "run.csv line 2: text after the closing quote of field 2"},
        Fault{"QuoteNeverClosed", kOne + "0,\"2027-01-04T20:31:05Z,1,2\n\n",
              "run.csv line 2: a quoted field is not closed"},
        // Bytes that would act on the terminal are shown as such, never sent.
        Fault{"ControlInAField", kOne + "0,2027\x1b[2J,1,2\n",
              "run.csv line 2: time '2027\\x1B[2J' is not a time such as 2027-01-04T20:31:05.123456+00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordFile, IsReadAcrossItsBlocksAndRefusedWhenItIsNoFile) {
  test_support::ScratchDir dir("kep-plot-record");
  // Long enough for lines to straddle the reader's blocks.
  const auto rows = plot_test::rows_over(600, 0.1, [](double t) {
    // The values climb with the time from -1500 to 1499 and then start again, so a line lost or
    // doubled where two blocks meet shifts those after it. The second column is a gap in every
    // row.
    return std::vector<std::optional<int>>{static_cast<int>(t * 10) % 3000 - 1500, std::nullopt};
  });
  const std::string path = dir.put("long.csv", record_text({"68 Instant speed rpm", "67 Instant current"}, rows));
  // 6001 lines of about 50 characters make some 300,000 bytes, well over the 196,608 asked for
  // here. The check keeps the test from passing on a file too short to cross a block.
  ASSERT_GT(std::filesystem::file_size(path), 3u * 65536);
  const RecordReading r = read_record_file(path);
  ASSERT_TRUE(r.record) << r.error;
  // ASSERT, since the loop below reads the series at the indexes of the rows.
  ASSERT_EQ(r.record->series.size(), rows.size());
  // Every 97th row is compared, 62 of the 6001.
  for (size_t i = 0; i < rows.size(); i += 97) {
    // The added half rounds to the nearest microsecond, as the six decimals in the text do; the
    // cast alone would cut a product that falls just under a whole number to one too few.
    EXPECT_EQ(r.record->series.micros(i), static_cast<int64_t>(rows[i].seconds * 1e6 + 0.5)) << i;
    EXPECT_EQ(r.record->series.value(0, i), rows[i].values[0]) << i;
  }
  const RecordReading missing = read_record_file(dir.file("nothing.csv"));
  EXPECT_FALSE(missing.record);
  // Only the start is compared; the reason after the path is left open.
  EXPECT_EQ(missing.error.rfind("cannot read " + dir.file("nothing.csv") + ": ", 0), 0u) << missing.error;
  // On Linux a directory can be opened like a file and only reading it fails, so a reader that
  // checked the opening alone could take it for an empty record.
  const RecordReading directory = read_record_file(dir.path());
  EXPECT_FALSE(directory.record);
  EXPECT_EQ(directory.error.rfind("cannot read ", 0), 0u) << directory.error;
}

}  // namespace
