// The manual pages and the bash completion held against the programs as
// built: pages that render without a warning, every option that --help names
// in the page and among the completions, and the values completed after the
// options that take one (device paths in particular).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/package/help_options.h"
#include "tests/package/process.h"

namespace package_test {
namespace {

namespace fs = std::filesystem;

std::string man_page(const std::string& name) { return std::string(KEP_SOURCE_DIR) + "/man/" + name + ".1"; }
std::string completion_file(const std::string& name) { return std::string(KEP_SOURCE_DIR) + "/completion/" + name; }

// The page's text with the roff escapes that options are written with taken
// out: "\-\-device" reads "--device", "/COM\c" then "n" reads "/COMn".
std::string page_text(const std::string& name) {
  std::string text = read_all(man_page(name));
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\c\n\.[A-Z]+ )"), "");
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  return text;
}

TEST(ManPages, RenderWithoutAWarning) {
  for (const Program& p : kPrograms) {
    const Ran groff = run({"groff", "-man", "-Tutf8", "-ww", "-z", man_page(p.name)});
    EXPECT_EQ(groff.status, 0) << p.name;
    EXPECT_EQ(groff.err, "") << p.name;
    // What lintian runs on an installed page.
    const Ran man = run({"man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", man_page(p.name)},
                        {}, {{"MANWIDTH", "80"}});
    EXPECT_EQ(man.status, 0) << p.name;
    EXPECT_EQ(man.err, "") << p.name;
  }
}

TEST(ManPages, HaveTheSectionsOfAManual) {
  for (const Program& p : kPrograms) {
    const std::string text = read_all(man_page(p.name));
    // The whatis entry: "NAME \- summary" on the line after .SH NAME.
    EXPECT_TRUE(std::regex_search(text, std::regex("\\.SH NAME\n" + p.name + " \\\\- \\S"))) << p.name;
    for (const char* section : {"SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
      EXPECT_NE(text.find(std::string(".SH ") + section + "\n"), std::string::npos) << p.name << ": " << section;
  }
  EXPECT_NE(read_all(man_page("4700U")).find(".SH KEYS\n"), std::string::npos);
  EXPECT_NE(read_all(man_page("TARN")).find(".SH COMMANDS\n"), std::string::npos);
}

TEST(ManPages, DescribeEveryOptionOfTheHelp) {
  for (const Program& p : kPrograms) {
    const std::set<std::string> options = options_in_help(help_of(p));
    EXPECT_GE(options.size(), 3u) << p.name << ": no options found in --help";
    const std::string text = page_text(p.name);
    for (const std::string& o : options) EXPECT_NE(text.find(o), std::string::npos) << p.name << "(1) lacks " << o;
  }
}

// The options a page describes: the tags of its .TP paragraphs.
std::set<std::string> options_in_page(const std::string& name) {
  const std::vector<std::string> lines = lines_of(page_text(name));
  std::string tags;
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == ".TP") tags += lines[i + 1] + "\n";
  return options_in_help(std::regex_replace(tags, std::regex(R"(^\.[A-Z]+ )", std::regex::multiline), ""));
}

// And the other way round: a page names no option the program does not have.
TEST(ManPages, DescribeOnlyOptionsOfTheHelp) {
  for (const Program& p : kPrograms) {
    const std::set<std::string> in_help = options_in_help(help_of(p));
    const std::set<std::string> in_page = options_in_page(p.name);
    EXPECT_GE(in_page.size(), 3u) << p.name << "(1): no options found";
    for (const std::string& o : in_page) EXPECT_TRUE(in_help.count(o)) << p.name << "(1) has " << o << ", --help not";
  }
}

// The codes of a help text's "Exit status:" list: "  0  done", "  128+N  ...".
std::set<std::string> exit_codes_in_help(const std::string& help) {
  std::set<std::string> codes;
  const size_t start = help.find("Exit status:\n");
  if (start == std::string::npos) return codes;
  static const std::regex code(R"(^  ([0-9]+(?:\+N)?)  )");
  std::smatch m;
  for (const std::string& line : lines_of(help.substr(start))) {
    if (line.empty()) break;
    if (std::regex_search(line, m, code)) codes.insert(m[1].str());
  }
  return codes;
}

// The codes a page gives the jobs: the tags after "The jobs:" in its EXIT
// STATUS section (".B 2", ".BI 128+ N").
std::set<std::string> job_exit_codes_in_page(const std::string& name) {
  std::set<std::string> codes;
  const std::string text = page_text(name);
  const size_t section = text.find(".SH EXIT STATUS\n");
  const size_t jobs = text.find("The jobs:\n", section);
  if (section == std::string::npos || jobs == std::string::npos) return codes;
  const std::vector<std::string> lines = lines_of(text.substr(jobs, text.find("\n.SH ", jobs) - jobs));
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    std::string tag = std::regex_replace(lines[i + 1], std::regex(R"(^\.[A-Z]+ )"), "");
    tag.erase(std::remove(tag.begin(), tag.end(), ' '), tag.end());
    codes.insert(tag);
  }
  return codes;
}

// The codes of each table of the scripting guide that begins "| Exit status |".
std::vector<std::set<std::string>> exit_tables_in_guide() {
  std::vector<std::set<std::string>> tables;
  bool in_table = false;
  static const std::regex row(R"(^\| ([0-9]+(?:\+N)?) \|)");
  std::smatch m;
  for (const std::string& line : lines_of(read_all(std::string(KEP_SOURCE_DIR) + "/docs/scripting.md"))) {
    if (line.rfind("| Exit status |", 0) == 0) {
      tables.emplace_back();
      in_table = true;
    } else if (line.empty() || line[0] != '|') {
      in_table = false;
    } else if (in_table && std::regex_search(line, m, row)) {
      tables.back().insert(m[1].str());
    }
  }
  return tables;
}

// A script reads the page to learn what a status means: each one the job
// can end with has its own entry, and the page has no code the program lacks.
// The jobs of both programs end by one table, which the scripting guide shows once.
TEST(ManPages, GiveEachExitStatusOfTheJobs) {
  std::vector<std::set<std::string>> helps;
  for (const Program& p : {kPrograms[0], kPrograms[1]}) {
    const std::set<std::string> in_help = exit_codes_in_help(help_of(p));
    EXPECT_GE(in_help.size(), 6u) << p.name << ": no exit statuses found in --help";
    EXPECT_EQ(job_exit_codes_in_page(p.name), in_help) << p.name << "(1)";
    helps.push_back(in_help);
  }
  EXPECT_EQ(helps[0], helps[1]) << "4700U and TARN give their jobs' statuses by one table";
  const std::vector<std::set<std::string>> guide = exit_tables_in_guide();
  ASSERT_EQ(guide.size(), 1u) << "docs/scripting.md: one table of the jobs' exit statuses";
  EXPECT_EQ(guide[0], helps[0]) << "docs/scripting.md";
}

// The completion of `words` (the last one the word being completed), run as
// bash runs a completion function; devices are looked for under `dev`.
std::vector<std::string> complete(const std::string& program, const std::vector<std::string>& words,
                                  const std::string& dev = "/nonexistent") {
  const std::string script =
      "_kep4700_dev=$1; source \"$2\" || exit 9; shift 2; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
      "_kep4700_" + program + " 2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::vector<std::string> argv = {"bash", "--norc", "--noprofile", "-c", script, "bash", dev, completion_file(program)};
  argv.insert(argv.end(), words.begin(), words.end());
  const Ran ran = run(argv);
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::vector<std::string> reply;
  for (const std::string& line : lines_of(ran.out))
    if (!line.empty()) reply.push_back(line);
  return reply;
}

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += "[" + w + "] ";
  return s;
}

// Both ways: each option of --help is completed, and each option completed
// is one of --help (a DOS-style one by its fixed part: /COM2 by /COM).
TEST(Completion, OffersTheOptionsOfTheHelp) {
  // Where each kind of option is offered: jobs first, their options after a
  // job, the DOS-style options after "/".
  const std::vector<std::vector<std::string>> contexts[] = {
      {{"4700U", "-"}, {"4700U", "--scan", "-"}, {"4700U", "/"}},
      {{"TARN", "-"}, {"TARN", "--program", "x.hex", "-"}, {"TARN", "/"}},
      {{"drivesim", "-"}},
  };
  for (size_t i = 0; i < std::size(kPrograms); ++i) {
    const Program& p = kPrograms[i];
    std::set<std::string> offered;
    for (const auto& words : contexts[i])
      for (const std::string& c : complete(p.name, words)) offered.insert(c);
    const std::set<std::string> in_help = options_in_help(help_of(p));
    auto is_stem_of = [](const std::string& o, const std::string& c) {
      return o[0] == '/' ? c.rfind(o, 0) == 0 : c == o;
    };
    for (const std::string& o : in_help) {
      const bool found = std::any_of(offered.begin(), offered.end(), [&](const std::string& c) { return is_stem_of(o, c); });
      EXPECT_TRUE(found) << p.name << ": " << o << " is not completed";
    }
    for (const std::string& c : offered) {
      const bool known = std::any_of(in_help.begin(), in_help.end(), [&](const std::string& o) { return is_stem_of(o, c); });
      EXPECT_TRUE(known) << p.name << ": " << c << " is completed, but not in --help";
    }
  }
}

// A tree of its own for the values: serial devices (plain files standing in
// for them), a drivesim link and files of each kind.
class CompletionValues : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kep4700-completion-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* dir : {"/dev/serial/by-id", "/links", "/fw/sub"}) fs::create_directories(root_ + dir);
    for (const char* file : {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyACM0", "/dev/tty1", "/dev/console",
                             "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0", "/fw/FW.HEX", "/fw/old.hex",
                             "/fw/image.bin", "/fw/notes.txt", "/fw/set.cfg", "/fw/SET2.CFG",
                             "/fw/run.csv", "/fw/RUN2.CSV", "/fw/run.svg"})
      std::ofstream(root_ + file).put('\n');
    fs::create_symlink(root_ + "/dev/ttyS0", root_ + "/links/line");
  }
  void TearDown() override { fs::remove_all(root_); }

  // "@" in a word or an expected value stands for the tree's root.
  std::string at(std::string s) const {
    for (size_t i; (i = s.find('@')) != std::string::npos;) s.replace(i, 1, root_);
    return s;
  }

  std::string root_;
};

TEST_F(CompletionValues, CompletesWhatEachOptionTakes) {
  const std::vector<std::string> kAllDevices = {"@/dev/ttyS0", "@/dev/ttyS1", "@/dev/ttyUSB0", "@/dev/ttyACM0",
                                                "@/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"};
  const struct {
    std::string program;
    std::vector<std::string> words;
    std::vector<std::string> want;      // all of these
    std::vector<std::string> not_want;  // none of these
    bool exact;                         // and nothing else
  } cases[] = {
      // Devices after --device and /DEV=, however "=" splits the words.
      {"4700U", {"4700U", "--scan", "--device", ""}, kAllDevices, {}, true},
      {"4700U", {"4700U", "--scan", "--device", "@/dev/ttyU"}, {"@/dev/ttyUSB0"}, {}, true},
      {"4700U", {"4700U", "--scan", "--device", "=", "@/dev/ttyA"}, {"@/dev/ttyACM0"}, {}, true},
      {"4700U", {"4700U", "--scan", "--device=@/dev/ttyA"}, {"--device=@/dev/ttyACM0"}, {}, true},
      {"4700U", {"4700U", "/DEV", "="}, kAllDevices, {}, true},
      {"4700U", {"4700U", "/dev=@/dev/serial/"},
       {"/dev=@/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"}, {}, true},
      {"4700U", {"4700U", "/COM2/DEV", "=", "@/dev/ttyS"}, {"@/dev/ttyS0", "@/dev/ttyS1"}, {}, true},
      {"TARN", {"TARN", "--program", "x.hex", "--device", "@/dev/serial/by-id/"},
       {"@/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"}, {}, true},
      {"TARN", {"TARN", "/DEV", "=", "@/dev/ttyU"}, {"@/dev/ttyUSB0"}, {}, true},
      // A path that is no serial device (a drivesim link) is completed as a file.
      {"4700U", {"4700U", "--scan", "--device", "@/links/l"}, {"@/links/line"}, {}, true},
      // Speeds, axes and ports as each program counts them.
      {"4700U", {"4700U", "--scan", "--baud", ""}, {"96", "19", "38"}, {}, true},
      {"TARN", {"TARN", "--program", "x.hex", "--baud", ""}, {"9600", "19200"}, {}, true},
      {"4700U", {"4700U", "--backup", "x.cfg", "--axis", ""}, {"all", "1", "15"}, {"0", "16"}, false},
      {"TARN", {"TARN", "--monitor-version", "--axis", ""}, {"0", "15"}, {"all", "16"}, false},
      {"4700U", {"4700U", "--scan", "--port", ""}, {"1", "2", "3", "4"}, {}, true},
      {"TARN", {"TARN", "--monitor-version", "--port", ""}, {"1", "2"}, {}, true},
      // Files of the kind the option reads, and directories to go down into.
      {"TARN", {"TARN", "--program", "@/fw/"}, {"@/fw/FW.HEX", "@/fw/old.hex", "@/fw/image.bin", "@/fw/sub"}, {}, true},
      {"TARN", {"TARN", "--verify", "@/fw/"}, {"@/fw/FW.HEX", "@/fw/old.hex", "@/fw/image.bin", "@/fw/sub"}, {}, true},
      {"TARN", {"TARN", "@/fw/F"}, {"@/fw/FW.HEX"}, {}, true},
      {"4700U", {"4700U", "--restore", "@/fw/"}, {"@/fw/set.cfg", "@/fw/SET2.CFG", "@/fw/sub"}, {}, true},
      {"4700U", {"4700U", "/MSGIN=@/fw/n"}, {"/MSGIN=@/fw/notes.txt"}, {}, true},
      {"4700U", {"4700U", "--plot", "@/fw/"}, {"@/fw/run.csv", "@/fw/RUN2.CSV", "@/fw/sub"}, {}, true},
      {"4700U", {"4700U", "--plot", "@/fw/run.csv", "--svg", "@/fw/"}, {"@/fw/run.svg", "@/fw/sub"}, {}, true},
      // After --program, --verify is a flag: options follow, not a file.
      {"TARN", {"TARN", "--program", "x.hex", "--verify", ""}, {"--device", "--boot"}, {"@/fw/FW.HEX"}, false},
      // DOS-style options in the case typed; jobs only as the first word.
      {"4700U", {"4700U", "/co"}, {"/com1", "/com2", "/com3", "/com4"}, {}, true},
      {"4700U", {"4700U", ""}, {"--backup", "--scan", "/SIM", "/DEV="}, {}, false},
      {"4700U", {"4700U", "/COM2", ""}, {"/BD19", "/SIM"}, {"--backup", "--device"}, false},
      {"4700U", {"4700U", "--scan", "--"}, {"--device", "--json"}, {"/SIM", "--backup"}, false},
      // The trace: any file, in both styles.
      {"4700U", {"4700U", "--scan", "--trace", "@/fw/n"}, {"@/fw/notes.txt"}, {}, true},
      {"4700U", {"4700U", "/COM2", "/TRACE=@/fw/n"}, {"/TRACE=@/fw/notes.txt"}, {}, true},
      // A --lines file: any file; several lines named again after it.
      {"4700U", {"4700U", "--scan", "--lines", "@/fw/n"}, {"@/fw/notes.txt"}, {}, true},
      {"4700U", {"4700U", "--scan", "--device", "@/dev/ttyS0", "--device", "@/dev/ttyU"}, {"@/dev/ttyUSB0"}, {}, true},
      {"TARN", {"TARN", "--program", "x.hex", "--trace=@/fw/s"}, {"--trace=@/fw/set.cfg", "--trace=@/fw/sub"}, {}, true},
      {"TARN", {"TARN", "/trace", "=", "@/fw/n"}, {"@/fw/notes.txt"}, {}, true},
      // A file of lines is any file; its options after a job.
      {"TARN", {"TARN", "--program", "x.hex", "--lines", "@/fw/n"}, {"@/fw/notes.txt"}, {}, true},
      {"TARN", {"TARN", "--program", "x.hex", "--st"}, {"--stop-on-error"}, {}, true},
      // -h is help first and after a job, in both programs.
      {"TARN", {"TARN", "-"}, {"-h", "--program", "--list-ports"}, {}, false},
      {"4700U", {"4700U", "-"}, {"-h", "--backup", "--list-ports"}, {}, false},
      {"TARN", {"TARN", "--read", "0:1", "-"}, {"-h", "-o"}, {"--program"}, false},
      // drivesim: --trace's file may be left out.
      {"drivesim", {"drivesim", "--link", "@/links/"}, {"@/links/line"}, {}, true},
      {"drivesim", {"drivesim", "--trace", "--mo"}, {"--monitor"}, {}, true},
      {"drivesim", {"drivesim", "--flash=@/fw/F"}, {"--flash=@/fw/FW.HEX"}, {}, true},
      {"drivesim", {"drivesim", "--baud", ""}, {"9600", "19200", "38400"}, {}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words;
    for (const std::string& w : c.words) words.push_back(at(w));
    const std::vector<std::string> reply = complete(c.program, words, root_ + "/dev");
    const std::set<std::string> got(reply.begin(), reply.end());
    std::set<std::string> want;
    for (const std::string& w : c.want) want.insert(at(w));
    const std::string what = joined(c.words) + "gave " + joined(reply);
    for (const std::string& w : want) EXPECT_TRUE(got.count(w)) << what << "without " << w;
    for (const std::string& n : c.not_want) EXPECT_FALSE(got.count(at(n))) << what;
    if (c.exact) {
      EXPECT_EQ(got, want) << what;
    }
  }
}

// Both files define the helpers under the same names; whichever bash loads
// last is used by both programs, so they must not drift apart.
TEST(Completion, SharedHelpersAreTheSameInBothFiles) {
  auto shared = [](const std::string& program) {
    const std::string text = read_all(completion_file(program));
    const size_t begin = text.find("\n", text.find("# --- shared with"));
    const size_t end = text.find("# --- end of the shared part ---");
    EXPECT_NE(begin, std::string::npos) << program;
    EXPECT_NE(end, std::string::npos) << program;
    return begin == std::string::npos || end == std::string::npos ? std::string() : text.substr(begin, end - begin);
  };
  const std::string in_4700u = shared("4700U");
  EXPECT_GT(in_4700u.size(), 200u);
  EXPECT_EQ(in_4700u, shared("TARN"));
}

TEST(Completion, RegistersEachProgram) {
  for (const Program& p : kPrograms) {
    const Ran ran = run({"bash", "--norc", "--noprofile", "-c", "source \"$1\" && complete -p \"$2\"", "bash",
                         completion_file(p.name), p.name});
    EXPECT_EQ(ran.status, 0) << p.name << ": " << ran.err;
    EXPECT_EQ(ran.out, "complete -F _kep4700_" + p.name + " " + p.name + "\n");
  }
}

}  // namespace
}  // namespace package_test
