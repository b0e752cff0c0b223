// The README and the guides held against what they describe, so that a
// command pasted from them works: every option they give a program is one of
// its --help, every make target is the Makefile's, every script is there,
// every link leads to a file and heading that exist, and every drivesim link
// of an example lies in a directory that is there or that the example makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/package/help_options.h"
#include "tests/package/markdown_commands.h"
#include "tests/package/process.h"

namespace package_test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = KEP_SOURCE_DIR;

// Every Markdown file a reader is pointed to, relative to the source tree.
std::vector<std::string> guides() {
  std::vector<std::string> files = {"README.md", "HACKING.md", "ARCHITECTURE.md", "fuzz/README.md"};
  for (const auto& e : fs::directory_iterator(kSource / "docs"))
    if (e.path().extension() == ".md") files.push_back("docs/" + e.path().filename().string());
  std::sort(files.begin() + 4, files.end());
  return files;
}

struct Shown {
  std::string where;  // file:line
  Command command;
};

// The commands of every code block and code span, in order.
std::vector<Shown> shown_commands() {
  std::vector<Shown> all;
  for (const std::string& file : guides()) {
    const MarkdownText md = read_markdown(read_all(kSource / file));
    for (const auto* codes : {&md.blocks, &md.spans})
      for (const MarkdownText::Code& code : *codes)
        for (const Command& c : shell_commands(code.text))
          all.push_back({file + ":" + std::to_string(code.line), c});
  }
  return all;
}

// A DOS-style word ("/com2/bd19", "/DEV=path") read as the program reads
// it: options one after the other, a number after /COM and /BD, the rest of
// the word after one that ends in "=". "" when it is all options, else the
// part that is none.
std::string not_an_option(const std::string& word, const std::set<std::string>& options) {
  std::string upper = word;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t at = 0;
  while (at < upper.size()) {
    std::string found;
    for (const std::string& o : options)
      if (o[0] == '/' && upper.compare(at, o.size(), o) == 0 && o.size() > found.size()) found = o;
    if (found.empty()) return word.substr(at);
    if (found.back() == '=') return "";
    at += found.size();
    while (at < upper.size() && std::isdigit(static_cast<unsigned char>(upper[at]))) ++at;
  }
  return "";
}

// The options of `words` (a program's arguments) that its help lacks.
std::vector<std::string> unknown_options(const Program& p, const std::set<std::string>& help,
                                         const std::vector<std::string>& words) {
  std::vector<std::string> unknown;
  bool value_follows = false;  // the word before was an option without "="
  for (const std::string& w : words) {
    const bool gnu = w.size() >= 2 && w[0] == '-' && (w[1] == '-' ? w.size() > 2 : std::isalpha(static_cast<unsigned char>(w[1])));
    if (gnu) {
      const std::string name = w.substr(0, w.find('='));
      if (!help.count(name)) unknown.push_back(w);
      value_follows = w.find('=') == std::string::npos;
      continue;
    }
    if (w[0] == '/' && !value_follows && p.name != "drivesim") {
      if (const std::string rest = not_an_option(w, help); !rest.empty()) unknown.push_back(w);
    }
    value_follows = false;
  }
  return unknown;
}

// Options the guides show being refused ("4700U -V" is refused with
// "unknown option"): each must be refused as they say.
struct Refused {
  std::string program, option;
};
const Refused kShownAsRefused[] = {{"4700U", "-V"}, {"TARN", "-V"}};

bool shown_as_refused(const std::string& program, const std::vector<std::string>& args) {
  return args.size() == 1 && std::any_of(std::begin(kShownAsRefused), std::end(kShownAsRefused), [&](const Refused& r) {
           return r.program == program && r.option == args[0];
         });
}

TEST(Guides, GiveEachProgramOnlyOptionsOfItsHelp) {
  std::map<std::string, std::set<std::string>> help;
  for (const Program& p : kPrograms) help[p.name] = options_in_help(help_of(p));
  size_t checked = 0;
  for (const Shown& s : shown_commands()) {
    size_t at = program_word(s.command);
    if (at < s.command.size() && program_name(s.command[at]) == "wine-run") ++at;
    if (at >= s.command.size()) continue;
    for (const Program& p : kPrograms) {
      if (program_name(s.command[at]) != p.name) continue;
      const std::vector<std::string> args(s.command.begin() + static_cast<long>(at) + 1, s.command.end());
      if (shown_as_refused(p.name, args)) continue;
      ++checked;
      for (const std::string& o : unknown_options(p, help[p.name], args))
        ADD_FAILURE() << s.where << ": " << p.name << " has no option " << o << " (see " << p.name << " --help)";
    }
  }
  EXPECT_GE(checked, 40u) << "the guides' commands were not found";
}

TEST(Guides, ShowRefusedOptionsThatAreRefused) {
  for (const Refused& refused : kShownAsRefused) {
    const Program& p = *std::find_if(std::begin(kPrograms), std::end(kPrograms),
                                     [&](const Program& q) { return q.name == refused.program; });
    const Ran ran = run({p.binary, refused.option});
    EXPECT_EQ(ran.status, 2) << p.name << " " << refused.option;
    EXPECT_NE(ran.err.find("unknown option"), std::string::npos) << ran.err;
  }
}

std::set<std::string> makefile_targets() {
  std::set<std::string> targets;
  static const std::regex rule(R"(^([A-Za-z0-9_.-]+)\s*:([^=]|$))");
  for (const std::string& line : lines_of(read_all(kSource / "Makefile"))) {
    std::smatch m;
    if (std::regex_search(line, m, rule)) targets.insert(m[1].str());
  }
  return targets;
}

TEST(Guides, NameOnlyMakeTargetsAndScriptsThatExist) {
  const std::set<std::string> targets = makefile_targets();
  ASSERT_TRUE(targets.count("demo") && targets.count("test")) << "no targets read from the Makefile";
  static const std::regex assignment(R"([A-Za-z_][A-Za-z0-9_]*=.*)");
  size_t makes = 0;
  for (const Shown& s : shown_commands()) {
    const size_t at = program_word(s.command);
    if (at >= s.command.size()) continue;
    const std::string& program = s.command[at];
    if (program == "make") {
      ++makes;
      for (size_t i = at + 1; i < s.command.size(); ++i) {
        const std::string& w = s.command[i];
        if (w[0] == '-' || std::regex_match(w, assignment)) continue;
        EXPECT_TRUE(targets.count(w)) << s.where << ": make " << w << ": the Makefile has no such target";
      }
    } else if (std::regex_search(program, std::regex("(^|/)scripts/[^/]+$"))) {
      const fs::path script = kSource / program.substr(program.find("scripts/"));
      EXPECT_TRUE(fs::is_regular_file(script) && access(script.c_str(), X_OK) == 0)
          << s.where << ": " << program << " is no script of the tree";
    }
  }
  EXPECT_GE(makes, 10u) << "the guides' make commands were not found";
}

TEST(Guides, LinkToFilesAndHeadingsThatExist) {
  size_t links = 0;
  for (const std::string& file : guides()) {
    const MarkdownText md = read_markdown(read_all(kSource / file));
    for (const MarkdownText::Code& link : md.links) {
      const std::string& target = link.text;
      if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0 || target.rfind("mailto:", 0) == 0)
        continue;
      ++links;
      const std::string where = file + ":" + std::to_string(link.line) + ": " + target;
      const size_t hash = target.find('#');
      const std::string path = target.substr(0, hash);
      const fs::path to = path.empty() ? kSource / file : (kSource / file).parent_path() / path;
      if (!fs::exists(to)) {
        ADD_FAILURE() << where << ": no such file";
        continue;
      }
      if (hash == std::string::npos) continue;
      std::set<std::string> anchors;
      for (const std::string& h : read_markdown(read_all(to)).headings) anchors.insert(heading_anchor(h));
      EXPECT_TRUE(anchors.count(target.substr(hash + 1))) << where << ": no such heading";
    }
  }
  EXPECT_GE(links, 20u) << "the guides' links were not found";
}

// drivesim makes its link in a directory and not the directory: an example
// that starts it makes the directory first, or uses one that every machine
// has.
TEST(Guides, MakeTheDirectoryOfEachDrivesimLink) {
  size_t examples = 0;
  for (const std::string& file : guides()) {
    const MarkdownText md = read_markdown(read_all(kSource / file));
    for (const MarkdownText::Code& block : md.blocks) {
      std::set<fs::path> made = {"/tmp", "."};
      for (const Command& c : shell_commands(block.text)) {
        const size_t at = program_word(c);
        if (at >= c.size()) continue;
        if (c[at] == "mkdir") {
          for (size_t i = at + 1; i < c.size(); ++i)
            if (c[i][0] != '-') made.insert(fs::path(c[i]).lexically_normal());
        }
        if (program_name(c[at]) != "drivesim") continue;
        for (size_t i = at + 1; i < c.size(); ++i) {
          std::string link;
          if (c[i] == "--link" && i + 1 < c.size()) link = c[i + 1];
          if (c[i].rfind("--link=", 0) == 0) link = c[i].substr(7);
          if (link.empty() || link == "PATH") continue;
          ++examples;
          fs::path dir = fs::path(link).parent_path();
          if (dir.empty()) dir = ".";
          EXPECT_TRUE(made.count(dir.lexically_normal()))
              << file << ":" << block.line << ": drivesim --link " << link << ", but the example does not make "
              << dir.string() << " (mkdir -p " << dir.string() << ")";
        }
      }
    }
  }
  EXPECT_GE(examples, 3u) << "the guides' drivesim examples were not found";
}

// The picture of the plot in the guides is the one the program writes from
// the record beside it, so that it shows what the program does now.
TEST(Guides, ShowThePlotsPictureAsTheProgramWritesIt) {
  char tmpl[] = "/tmp/kep4700-plot-picture-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string written = std::string(tmpl) + "/plot-example.svg";
  const Ran ran = run({PROGRAM_4700U, "--plot", "plot-example.csv", "--svg", written}, (kSource / "docs").string());
  EXPECT_EQ(ran.status, 0) << ran.err;
  const std::string picture = read_all(written);
  fs::remove_all(tmpl);
  EXPECT_GT(picture.size(), 1000u);
  EXPECT_TRUE(picture == read_all(kSource / "docs/plot-example.svg"))
      << "docs/plot-example.svg is not what 4700U writes now: in docs/, run "
         "4700U --plot plot-example.csv --svg plot-example.svg";
  for (const char* guide : {"README.md", "docs/plot.md"})
    EXPECT_NE(read_all(kSource / guide).find("plot-example.svg)"), std::string::npos) << guide << " shows no picture";
}

}  // namespace
}  // namespace package_test
