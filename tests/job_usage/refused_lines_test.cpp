// Command lines that 4700U and TARN refuse as bad usage (exit status 2): an
// option of the jobs that wants a value is not given the option after it; a
// first word that starts with "-" and is no option of either program is
// refused before any screen or line is wanted. Nothing is opened, the trace
// included, before the whole line has been found good: each case runs the
// real program in an empty directory of its own, which must stay empty.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/job_usage/run_in_empty_dir.h"

namespace {

struct RefusedLine {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::string err;  // all of standard error
  std::string out;  // all of standard output
};

void PrintTo(const RefusedLine& c, std::ostream* os) { *os << c.name; }

class RefusedLines : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(RefusedLines, AreBadUsageAndOpenNothing) {
  const RefusedLine& c = GetParam();
  const job_usage_test::Ran ran = job_usage_test::run_in_empty_dir(c.program, c.args);
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err, c.err);
  EXPECT_EQ(ran.out, c.out);
  for (const std::string& made : ran.made) ADD_FAILURE() << "made " << made;
}

const std::string kTry4700U = "\nTry '4700U --help'.\n", kTryTarn = "\nTry 'TARN --help'.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLines,
    ::testing::Values(
        // An option where a value is due: the value was left out.
        RefusedLine{"CfgTraceBeforeAnOption", PROGRAM_4700U, {"--scan", "--trace", "--device", "L"},
                    "4700U: --trace needs a file" + kTry4700U, ""},
        RefusedLine{"CfgTraceBeforeAnOptionInJson", PROGRAM_4700U, {"--scan", "--json", "--trace", "--device", "L"},
                    "4700U: --trace needs a file" + kTry4700U,
                    R"({"error":"--trace needs a file","exit_status":2,"ok":false})" "\n"},
        RefusedLine{"CfgTraceLast", PROGRAM_4700U, {"--scan", "--device", "L", "--trace"},
                    "4700U: --trace needs a file" + kTry4700U, ""},
        RefusedLine{"CfgBackupBeforeAFlag", PROGRAM_4700U, {"--backup", "--quiet", "--device", "L"},
                    "4700U: option --backup needs a value" + kTry4700U, ""},
        RefusedLine{"CfgBackupBeforeAnOptionWithAValue", PROGRAM_4700U, {"--backup", "--device", "X"},
                    "4700U: option --backup needs a value" + kTry4700U, ""},
        RefusedLine{"CfgTitleBeforeAnOption", PROGRAM_4700U, {"--backup", "B.CFG", "--title", "--quiet"},
                    "4700U: option --title needs a value" + kTry4700U, ""},
        RefusedLine{"TarnTraceBeforeAnOption", PROGRAM_TARN, {"--monitor-version", "--trace", "--device", "L"},
                    "TARN: --trace needs a file" + kTryTarn, ""},
        RefusedLine{"TarnTraceLast", PROGRAM_TARN, {"--monitor-version", "--device", "L", "--trace"},
                    "TARN: --trace needs a file" + kTryTarn, ""},
        RefusedLine{"TarnOutputBeforeAnOption", PROGRAM_TARN, {"--read", "0:128", "-o", "--quiet", "--device", "L"},
                    "TARN: option -o needs a value" + kTryTarn, ""},
        RefusedLine{"TarnVerifyBeforeAnOption", PROGRAM_TARN, {"--verify", "--boot", "--device", "L"},
                    "TARN: --verify needs a file" + kTryTarn, ""},
        RefusedLine{"TarnProgramBeforeAnOption", PROGRAM_TARN, {"--program", "--device", "L"},
                    "TARN: option --program needs a value" + kTryTarn, ""},
        // A good trace, and output, with a fault later on the line: neither file is made.
        RefusedLine{"CfgTraceThenAnUnknownOption", PROGRAM_4700U, {"--scan", "--trace", "T.trace", "--bogus"},
                    "4700U: unknown option '--bogus'" + kTry4700U, ""},
        RefusedLine{"CfgTraceThenABadAxis", PROGRAM_4700U, {"--trace=T.trace", "--backup", "B.CFG", "--axis", "16"},
                    "4700U: bad value '16' for --axis" + kTry4700U, ""},
        RefusedLine{"TarnTraceThenABadAxis", PROGRAM_TARN, {"--monitor-version", "--trace", "T.trace", "--axis", "16"},
                    "TARN: bad value '16' for --axis" + kTryTarn, ""},
        RefusedLine{"TarnTraceAndOutputThenAStrayWord", PROGRAM_TARN,
                    {"--read", "0:128", "-o", "OUT.hex", "--trace", "T.trace", "L"},
                    "TARN: unexpected argument 'L'" + kTryTarn, ""},
        // The plot's line: a trace where there is no line, a picture of live values,
        // and a live plot where there is no terminal: refused before its trace is made.
        RefusedLine{"CfgPlotOfARecordWithATrace", PROGRAM_4700U, {"--plot", "R.csv", "--trace", "T.trace"},
                    "4700U: --trace goes with a live plot: a record is read from its file" + kTry4700U, ""},
        RefusedLine{"CfgPlotLiveWithAPicture", PROGRAM_4700U, {"--plot", "68,67", "--svg", "P.svg"},
                    "4700U: --svg goes with a record: --plot FILE.csv --svg FILE.svg" + kTry4700U, ""},
        RefusedLine{"CfgPlotLiveWithoutATerminal", PROGRAM_4700U, {"--plot", "68,67", "--axis", "2", "--trace", "T.trace"},
                    "4700U: standard input is not a terminal\n", ""},
        RefusedLine{"CfgPlotInJson", PROGRAM_4700U, {"--plot", "R.csv", "--json"},
                    "4700U: --json and --quiet go with the jobs, not with --plot" + kTry4700U,
                    R"({"error":"--json and --quiet go with the jobs, not with --plot","exit_status":2,"ok":false})" "\n"},
        // Several lines: nothing opened, no trace made, before the whole line is good.
        RefusedLine{"CfgTraceOfSeveralLines", PROGRAM_4700U,
                    {"--scan", "--device", "A", "--device", "B", "--trace", "T.trace"},
                    "4700U: --trace is for one line: it would run the lines' frames into each other" + kTry4700U, ""},
        RefusedLine{"CfgBackupOfSeveralLinesToOneFile", PROGRAM_4700U,
                    {"--backup", "B.CFG", "--port", "1-2", "--trace", "T.trace"},
                    "4700U: several lines give one file each: put {line} in the file name, e.g. M-{line}-{axis}.CFG" +
                        kTry4700U,
                    ""},
        RefusedLine{"CfgLinesFileMissing", PROGRAM_4700U, {"--scan", "--lines", "L.lines", "--json"},
                    "4700U: cannot read L.lines: No such file or directory" + kTry4700U,
                    R"({"error":"cannot read L.lines: No such file or directory","exit_status":2,"ok":false})" "\n"},
        // The trace is of one line: with several, refused before anything is made.
        RefusedLine{"TarnTraceOnSeveralLines", PROGRAM_TARN,
                    {"--monitor-version", "--trace", "T.trace", "--device", "L1", "--device", "L2", "--json"},
                    "TARN: --trace is for one line: it would run the lines' frames into each other" + kTryTarn,
                    R"({"error":"--trace is for one line: it would run the lines' frames into each other",)"
                    R"("exit_status":2,"ok":false})" "\n"},
        RefusedLine{"TarnReadOnSeveralLinesIntoOneFile", PROGRAM_TARN,
                    {"--read", "0:128", "-o", "OUT.hex", "--device", "L1", "--device", "L2"},
                    "TARN: -o OUT.hex: with several lines the name needs {line}, the name of each line's device" +
                        kTryTarn,
                    ""},
        // A first word that is no option: refused, neither the screens nor a HEX file name.
        RefusedLine{"CfgFirstWordShortUnknown", PROGRAM_4700U, {"-V"}, "4700U: unknown option '-V'" + kTry4700U, ""},
        RefusedLine{"CfgFirstWordLongUnknown", PROGRAM_4700U, {"--frobnicate"},
                    "4700U: unknown option '--frobnicate'" + kTry4700U, ""},
        RefusedLine{"CfgFirstWordDashAlone", PROGRAM_4700U, {"-"}, "4700U: unknown option '-'" + kTry4700U, ""},
        RefusedLine{"CfgFirstWordThenDosOptions", PROGRAM_4700U, {"-V", "/COM2", "/TRACE=T.trace", "/MSGOUT"},
                    "4700U: unknown option '-V'" + kTry4700U, ""},
        RefusedLine{"CfgFirstWordInJson", PROGRAM_4700U, {"-V", "--json"}, "4700U: unknown option '-V'" + kTry4700U,
                    R"({"error":"unknown option '-V'","exit_status":2,"ok":false})" "\n"},
        RefusedLine{"TarnFirstWordShortUnknown", PROGRAM_TARN, {"-V"}, "TARN: unknown option '-V'" + kTryTarn, ""},
        // The same object as 4700U's.
        RefusedLine{"TarnFirstWordInJson", PROGRAM_TARN, {"-V", "--json"}, "TARN: unknown option '-V'" + kTryTarn,
                    R"({"error":"unknown option '-V'","exit_status":2,"ok":false})" "\n"},
        RefusedLine{"TarnTraceBeforeAnOptionInJson", PROGRAM_TARN, {"--monitor-version", "--json", "--trace", "--device", "L"},
                    "TARN: --trace needs a file" + kTryTarn,
                    R"({"error":"--trace needs a file","exit_status":2,"ok":false})" "\n"},
        RefusedLine{"TarnFirstWordLongUnknown", PROGRAM_TARN, {"--frobnicate"},
                    "TARN: unknown option '--frobnicate'" + kTryTarn, ""},
        RefusedLine{"TarnFirstWordDashAlone", PROGRAM_TARN, {"-"}, "TARN: unknown option '-'" + kTryTarn, ""},
        // Not "-x.hex" offered at the file question: such a file is given as ./-x.hex.
        RefusedLine{"TarnFirstWordLikeAFileName", PROGRAM_TARN, {"-x.hex", "/BD19200"},
                    "TARN: unknown option '-x.hex'" + kTryTarn, ""},
        RefusedLine{"TarnFirstWordThenDosOptions", PROGRAM_TARN, {"-V", "/COM2", "/TRACE=T.trace", "/SIM"},
                    "TARN: unknown option '-V'" + kTryTarn, ""}),
    [](const ::testing::TestParamInfo<RefusedLine>& i) { return std::string(i.param.name); });

}  // namespace
