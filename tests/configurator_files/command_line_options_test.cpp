/*
 * Checks how command-line words become settings and what the start-up step then does with the
 * message files they name. A table of argument lists goes through read_command_line, and the
 * resulting settings are compared with the expected row. A fixture then hands such settings to
 * commandline_files inside a private working directory and looks at the return value, the files
 * left there and the loaded texts. In those tests 1 means that the program goes on, and 0 that it
 * ends after writing the dump.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "configurator/command_line.h"
#include "configurator/command_line_files.h"
#include "platform/native.h"
#include "temp_dir.h"

namespace {

using cfgfiles_test::TempDir;
using configurator::read_command_line;
using configurator::Settings;
using Args = std::vector<std::string>;

struct OptionCase {
  // Also becomes the end of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* what;
  Args args;
  int port;
  int baudrate;
  // An empty string is not the same as nullptr: "/MSGIN=" with nothing behind it still sets msgin.
  const char* msgin_name;  // nullptr: no "/MSGIN="
  bool msgout;
  std::string device_path;
  // GoogleTest finds this by argument lookup and prints the case's name on a failure instead of
  // the raw bytes of the struct.
  friend void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.what; }
};

// The defaults are what an empty argument list must give, so a row states only what its options
// change.
OptionCase expect(const char* what, Args args, int port = 1, int baudrate = 96, const char* msgin_name = nullptr,
                  bool msgout = false, std::string device_path = "") {
  return {what, std::move(args), port, baudrate, msgin_name, msgout, std::move(device_path)};
}

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, AsTheSearchesFindThem) {
  const OptionCase& c = GetParam();
  const Settings s = read_command_line(c.args);
  EXPECT_EQ(s.port, c.port);
  EXPECT_EQ(s.baudrate, c.baudrate);
  EXPECT_EQ(s.msgin, c.msgin_name != nullptr);
  EXPECT_EQ(s.msgin_name, c.msgin_name ? c.msgin_name : "");
  EXPECT_EQ(s.msgout, c.msgout);
  EXPECT_EQ(s.device_path, c.device_path);
  EXPECT_FALSE(s.help);
}

// Fills the line so that a following option runs over the limit of 99. The row
// msgin_name_cut_at_99 shows the count: 87 characters, 2 for blanks around the arguments and 7 for
// "/MSGIN=" make 96, which leaves 3 for the name, "abc".
const std::string k95(95, 'x');

// Past COM4 the PC's port is COM1; Windows has a COM5 of its own, opened as the line's device.
const std::string kCom5Device = platform::kWindows ? "COM5" : "";

// One stretch of text can serve two options: "french.msg/BD38" has 15 characters, the name keeps
// the first 14, and the baud rate still becomes 38. A device path is left out of the other
// searches, so "/DEV=/dev/com3" keeps port 1.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Options,
    ::testing::Values(
        expect("none", {}),
        expect("lower_case_com3", {"/com3"}, 3),
        expect("com5", {"/COM5"}, 1, 96, nullptr, false, kCom5Device),
        expect("com0", {"/COM0"}),
        expect("com_without_number", {"/COM"}),
        expect("bd19", {"/BD19"}, 1, 19),
        expect("bd38", {"/Bd38"}, 1, 38),
        expect("bd9600", {"/BD9600"}),
        expect("bd192", {"/BD192"}),
        expect("no_separator", {"/COM2/BD19"}, 2, 19),
        expect("msgin_keeps_its_case", {"/msgin=French.Msg"}, 1, 96, "French.Msg"),
        expect("msgin_blanks_skipped", {"/MSGIN=", "fr.msg", "/COM4"}, 4, 96, "fr.msg"),
        expect("msgin_without_name", {"/MSGIN="}, 1, 96, ""),
        expect("msgin_cut_after_14", {"/MSGIN=abcdefghijklmnopq"}, 1, 96, "abcdefghijklmn"),
        expect("option_glued_to_the_name_still_counts", {"/MSGIN=fr.msg/COM2"}, 2, 96, "fr.msg/COM2"),
        expect("option_glued_and_cut", {"/MSGIN=french.msg/BD38"}, 1, 38, "french.msg/BD3"),
        expect("msgout", {"/msgout"}, 1, 96, nullptr, true),
        expect("msgout_with_msgin", {"/MSGOUT", "/MSGIN=fr.msg"}, 1, 96, "fr.msg", true),
        expect("msgout_after_99_characters", {k95, "/MSGOUT"}),
        expect("com_after_99_characters", {k95, "/COM2"}),
        expect("msgin_name_cut_at_99", {std::string(87, 'x'), "/MSGIN=abcdef"}, 1, 96, "abc"),
        expect("device_path_with_com", {"/DEV=/dev/com3", "/BD19"}, 1, 19, nullptr, false, "/dev/com3"),
        expect("device_path_with_bd", {"/COM2/DEV=/tmp/BD38/Link"}, 2, 96, nullptr, false, "/tmp/BD38/Link"),
        expect("device_path_with_msg_options", {"/DEV=/run/msgout/MSGIN=x"}, 1, 96, nullptr, false,
               "/run/msgout/MSGIN=x"),
        expect("sim_taken_out", {"/SIM/COM3", "/MSGIN=Sim.msg"}, 3, 96, "Sim.msg")),
    [](const auto& info) { return std::string(info.param.what); });

// Help needs the exact words, at any place among the arguments; near misses such as "-help" do not
// count.
TEST(CommandLineHelp, DashHAndDashDashHelp) {
  EXPECT_TRUE(read_command_line({"-h"}).help);
  EXPECT_TRUE(read_command_line({"--help"}).help);
  EXPECT_TRUE(read_command_line({"/COM2", "--help"}).help);
  EXPECT_FALSE(read_command_line({"-help"}).help);
  EXPECT_FALSE(read_command_line({"/H"}).help);
}

TEST(CommandLineHelp, NamesEveryOption) {
  const std::string usage = configurator::usage_text();
  for (const char* option :
       {"/COM", "/BD", "/MSGIN=", "/MSGOUT", "/DEV=", "/SIM", "/TRACE=", "-h", "--help", "--list-ports", "MSGOUT.TXT"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

class CommandLineFiles : public ::testing::Test {
 protected:
  CommandLineFiles() {
    params.start_up();
    // The dump and the message files are named without a directory, so the process itself has to
    // move. The old directory is fetched first, because the destructor needs it to go back.
    if (!getcwd(here, sizeof here) || chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "no private directory";
  }
  // Runs before the members are destroyed, so the process has left the private directory by the
  // time dir goes.
  ~CommandLineFiles() override {
    if (chdir(here) != 0) ADD_FAILURE() << "cannot return";
  }
  int run(const Args& args) { return configurator::commandline_files(read_command_line(args), message_file); }

  char here[4096] = "";
  TempDir dir;
  platform::Console console;
  configurator::ParamTable params;
  configurator::Messages messages;
  configurator::TextBuffer inp_line = "";
  // Declared last because it is built from the members above, which are initialised in the order
  // of declaration.
  configurator::MessageFile message_file{console, params, messages, inp_line};
};

TEST_F(CommandLineFiles, NoOptionsGoOnWithTheBuiltInTexts) {
  EXPECT_EQ(run({}), 1);
  EXPECT_TRUE(dir.entries().empty());
  EXPECT_STREQ(messages.msg_offli, "OFFLINE");
}

TEST_F(CommandLineFiles, MsgoutWritesTheDumpAndEnds) {
  EXPECT_EQ(run({"/MSGOUT"}), 0);
  EXPECT_EQ(dir.get("MSGOUT.TXT"), cfgfiles_test::fixture("MSGOUT.TXT"));
}

// The dump shows the loaded texts although /msgout comes first in the arguments. "HORS LIGNE"
// comes out as "HORS LI", cut to 7 characters, the length of the built-in "OFFLINE".
TEST_F(CommandLineFiles, MessageFileIsLoadedBeforeTheDump) {
  dir.put("French.msg", ".MSG59 HORS LIGNE\r\n.P5 Moteur I2t\r\n");
  EXPECT_EQ(run({"/msgout", "/msgin=FRENCH.MSG"}), 0);
  const std::string dump = dir.get("MSGOUT.TXT");
  EXPECT_NE(dump.find("\r\n.MSG59 HORS LI\r\n"), std::string::npos);
  EXPECT_NE(dump.find("\r\n.P5  Moteur I2t "), std::string::npos);
}

TEST_F(CommandLineFiles, MessageFileThatCannotBeOpenedLetsTheProgramGoOn) {
  EXPECT_EQ(run({"/MSGIN=fr.msg/COM2"}), 1);
  EXPECT_EQ(console.row_text(23).substr(0, 54), "Cannot open file                      fr.msg/COM2     ");
  EXPECT_STREQ(messages.msg_offli, "OFFLINE");
  EXPECT_EQ(run({"/MSGIN="}), 1);
}

// A directory occupies the dump's name in other letter case. It must stay a directory, and no
// MSGOUT.TXT may appear beside it.
TEST_F(CommandLineFiles, DumpThatCannotBeMadeLetsTheProgramGoOn) {
  ASSERT_EQ(mkdir("msgout.txt", 0700), 0);  // DOS would have taken it for the dump
  EXPECT_EQ(run({"/MSGOUT"}), 1);
  struct stat st;
  ASSERT_EQ(stat("msgout.txt", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"msgout.txt"});
}

}  // namespace
