// What a job over several lines says at its end: the worst of the lines'
// statuses by the one table, the summary table and the lines it names as
// failed, and the same as one JSON object.
#include "cli/line_summary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace cli {
namespace {

// Fixed rows of line, axis, job, result, status and seconds go through the exit status ranking,
// the text table and the JSON object. The expectations tie the three together: a line with several
// axes counts once among the lines, and a line stopped by another's failure is listed apart from
// the failed ones. The table is compared as exact text, columns and rounding included, while the
// JSON is parsed again and checked by key.
struct WorstCase {
  std::vector<int> statuses;
  int worst;
};

class WorstStatusTest : public ::testing::TestWithParam<WorstCase> {};

TEST_P(WorstStatusTest, IsTheWorstByTheOneTable) {
  EXPECT_EQ(worst_exit_status(GetParam().statuses), GetParam().worst);
}

// No statuses at all count as success, and the worst is found wherever it stands in the list.
INSTANTIATE_TEST_SUITE_P(Cases, WorstStatusTest,
                         ::testing::Values(WorstCase{{}, 0}, WorstCase{{0, 0, 0}, 0}, WorstCase{{0, 5, 0}, 5},
                                           WorstCase{{1, 7, 5}, 7}, WorstCase{{6, 2}, 6},
                                           // The internal fault before any other; a signal before it.
                                           WorstCase{{7, 70, 6}, 70}, WorstCase{{70, 130, 7}, 130},
                                           WorstCase{{0, 143}, 143}));

// Four rows but three lines, since the first device has two axes; this separates counting rows
// from counting lines. The last device name holds a terminal escape sequence, and the two failures
// have different statuses, 5 and 7.
std::vector<SummaryRow> tray() {
  return {
      {"/dev/ttyUSB0", 1, "backup", "backup m-ttyUSB0-1.CFG: 212 parameters", 0, 4.26},
      {"/dev/ttyUSB0", 2, "backup", "backup m-ttyUSB0-2.CFG: 212 parameters", 0, 4.31},
      {"/dev/ttyUSB1", 1, "backup", "no answer from axis 1 on /dev/ttyUSB1", 5, 1.5},
      {"/dev/ttyUSB2\x1b[2J", 1, "backup", "line lost", 7, 12.04},
  };
}

TEST(SummaryTable, RowsInColumnsTheFailedLinesNamed) {
  // The escape byte is printed as the four characters \x1B, so a device name cannot drive the
  // operator's terminal, and the column width is measured on that longer form. Seconds are rounded
  // to one decimal and aligned right: 4.26 and 4.31 both show as 4.3, 12.04 as 12.0.
  EXPECT_EQ(summary_table(tray()),
            "LINE                 AXIS  JOB     RESULT                                    TIME\n"
            "/dev/ttyUSB0         1     backup  backup m-ttyUSB0-1.CFG: 212 parameters   4.3 s\n"
            "/dev/ttyUSB0         2     backup  backup m-ttyUSB0-2.CFG: 212 parameters   4.3 s\n"
            "/dev/ttyUSB1         1     backup  no answer from axis 1 on /dev/ttyUSB1    1.5 s\n"
            "/dev/ttyUSB2\\x1B[2J  1     backup  line lost                               12.0 s\n"
            "2 of 3 lines failed: /dev/ttyUSB1, /dev/ttyUSB2\\x1B[2J\n");
}

TEST(SummaryTable, WithoutAxesNoAxisColumnAndNoFailureLineWhenAllWentWell) {
  // An axis of -1 means the job has none.
  EXPECT_EQ(summary_table({{"COM3", -1, "program + verify", "programmed and verified 8 blocks", 0, 3.0},
                           {"COM4", -1, "program + verify", "programmed and verified 8 blocks", 0, 2.96}}),
            "LINE  JOB               RESULT                             TIME\n"
            "COM3  program + verify  programmed and verified 8 blocks  3.0 s\n"
            "COM4  program + verify  programmed and verified 8 blocks  3.0 s\n");
  // Cuts out the closing line to check the singular "line". If that line were absent, rfind would
  // give npos and substr would throw, failing the test.
  EXPECT_EQ(summary_table({{"COM3", -1, "verify", "differs", 1, 1}}).substr(
                summary_table({{"COM3", -1, "verify", "differs", 1, 1}}).rfind("1 of")),
            "1 of 1 line failed: COM3\n");
}

// Under --stop-on-error the lines stopped because another failed are named
// apart from it: they did not fail themselves.
TEST(Summary, LinesStoppedByAnotherAreNamedApart) {
  // A and B share status 6, so only the last field tells the line that failed from the one that
  // was stopped.
  const std::vector<SummaryRow> rows = {{"A", -1, "program", "block at 0x08000 refused with NAK 4 times", 6, 2.0, false},
                                        {"B", -1, "program", "stopped: another line failed", 6, 2.1, true},
                                        {"C", -1, "program", "programmed 8 blocks", 0, 2.2, false}};
  const std::string table = summary_table(rows);
  // The table ends in a line end, so the search starts one character before it and finds the
  // previous one; the text after that is the closing line.
  EXPECT_EQ(table.substr(table.rfind('\n', table.size() - 2) + 1),
            "1 of 3 lines failed: A; stopped before their end: B\n");
  const nlohmann::json j = nlohmann::json::parse(summary_json(rows, {}));
  EXPECT_EQ(j["exit_status"], 6);
  EXPECT_EQ(j["failed"], nlohmann::json({"A"}));
  EXPECT_EQ(j["stopped"], nlohmann::json({"B"}));
  EXPECT_EQ(j["lines"][1]["stopped"], true);
  EXPECT_EQ(j["lines"][0]["stopped"], false);
}

TEST(SummaryJson, AnEntryPerLineAndAxisWithTheJobsOwnObjects) {
  // Entries pair with rows by position: an object is nested as it is, an empty string leaves the
  // key out, and text that does not parse is kept as a string.
  const std::vector<std::string> entries = {R"({"job":"backup","ok":true,"parameters":212})", "",
                                            R"({"job":"backup","ok":false})", "not json"};
  const std::string text = summary_json(tray(), entries);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  const nlohmann::json j = nlohmann::json::parse(text);
  EXPECT_EQ(j["exit_status"], 7);
  EXPECT_EQ(j["ok"], false);
  // The parsed name holds the raw escape byte again, unlike the table's printed form. Two strings
  // in braces make a JSON array here; nlohmann builds an object only from a list of pairs.
  EXPECT_EQ(j["failed"], nlohmann::json({"/dev/ttyUSB1", "/dev/ttyUSB2\x1b[2J"}));
  ASSERT_EQ(j["lines"].size(), 4u);
  const nlohmann::json& first = j["lines"][0];
  EXPECT_EQ(first["line"], "/dev/ttyUSB0");
  EXPECT_EQ(first["axis"], 1);
  EXPECT_EQ(first["what"], "backup");
  EXPECT_EQ(first["result"], "backup m-ttyUSB0-1.CFG: 212 parameters");
  EXPECT_EQ(first["exit_status"], 0);
  EXPECT_EQ(first["ok"], true);
  // The JSON carries the seconds unrounded, where the table shows 4.3.
  EXPECT_DOUBLE_EQ(first["seconds"].get<double>(), 4.26);
  EXPECT_EQ(first["job"]["parameters"], 212);
  // Asked with contains() because operator[] on a const json must not be given a missing key.
  EXPECT_FALSE(j["lines"][1].contains("job"));
  EXPECT_EQ(j["lines"][2]["ok"], false);
  // The row's own "ok" and the one inside the job's object are separate values; nesting under
  // "job" keeps them from colliding.
  EXPECT_EQ(j["lines"][2]["job"]["ok"], false);
  EXPECT_EQ(j["lines"][3]["job"], "not json");
}

TEST(SummaryJson, NoAxisIsNullAndAllWellIsOk) {
  const nlohmann::json j = nlohmann::json::parse(summary_json({{"COM3", -1, "read", "read 4 blocks", 0, 1}}, {}));
  EXPECT_EQ(j["exit_status"], 0);
  EXPECT_EQ(j["ok"], true);
  // The key is present with a null value, so a reader finds the same keys whether or not a job has
  // axes.
  EXPECT_TRUE(j["lines"][0]["axis"].is_null());
  EXPECT_TRUE(j["failed"].empty());
  EXPECT_TRUE(j["stopped"].empty());
}

}  // namespace
}  // namespace cli
