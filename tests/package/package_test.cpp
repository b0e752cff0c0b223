// The .deb as a user gets it: built with CPack from this build, unpacked
// with dpkg-deb -x into a scratch root, its fields and files looked at, the
// programs run from there (--help, --version, /SIM with the drivesim beside
// them) and lintian's verdict. One process for all, so that the package is
// built once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/package/process.h"
#include "tests/support/tmux_session.h"

namespace package_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ScreenCapture;
using testsupport::TmuxSession;

const char* const kPrograms[] = {"4700U", "TARN", "drivesim"};

class InstalledPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/kep4700-package-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    scratch_ = tmpl;
    // lintian, when run as another user, and the programs read it.
    fs::permissions(scratch_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const Ran cpack = run({CPACK_COMMAND, "-G", "DEB", "--config", CPACK_CONFIG, "-B", scratch_ + "/out"});
    ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
    for (const auto& e : fs::directory_iterator(scratch_ + "/out"))
      if (e.path().extension() == ".deb") debs_.push_back(e.path());
    ASSERT_EQ(debs_.size(), 1u) << cpack.out;
    root_ = scratch_ + "/root";
    const Ran x = run({"dpkg-deb", "-x", deb(), root_});
    ASSERT_EQ(x.status, 0) << x.err;
  }
  static void TearDownTestSuite() {
    if (!scratch_.empty()) fs::remove_all(scratch_);
  }
  void SetUp() override {
    if (debs_.size() != 1 || !fs::is_directory(root_)) GTEST_SKIP() << "no package was built (see the first failure)";
  }

  static std::string deb() { return debs_.front(); }
  static std::string bin(const std::string& program) { return root_ + "/usr/bin/" + program; }
  static std::string field(const std::string& name) {
    const Ran f = run({"dpkg-deb", "-f", deb(), name});
    EXPECT_EQ(f.status, 0) << f.err;
    std::string value = f.out;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  static std::string scratch_, root_;
  static std::vector<std::string> debs_;
};
std::string InstalledPackage::scratch_, InstalledPackage::root_;
std::vector<std::string> InstalledPackage::debs_;

TEST_F(InstalledPackage, ControlFields) {
  const std::string arch = run({"dpkg", "--print-architecture"}).out;
  const struct {
    const char* name;
    std::string pattern;  // the whole value
  } fields[] = {
      {"Package", "kep4700"},
      {"Version", std::regex_replace(KEP_VERSION, std::regex(R"(\.)"), "\\.")},
      {"Architecture", arch.substr(0, arch.find('\n'))},
      {"Section", "electronics"},
      {"Priority", "optional"},
      // What loads the installed completion scripts.
      {"Recommends", "bash-completion"},
      {"Maintainer", R"([^<>]+ <[^ <>@]+@[^ <>@]+>)"},
      // A synopsis, then the long description on lines of at most 80.
      {"Description", R"([a-z][^\n]{9,78}[^.\n](\n [^\n]{1,79})+)"},
  };
  for (const auto& f : fields) {
    const std::string value = field(f.name);
    EXPECT_TRUE(std::regex_match(value, std::regex(f.pattern))) << f.name << ": " << value;
  }
  EXPECT_EQ(fs::path(deb()).filename().string(), "kep4700_" KEP_VERSION "_" + arch.substr(0, arch.find('\n')) + ".deb");
}

// Depends names the package of every shared library the programs link, and
// nothing else: what dpkg-shlibdeps computed, not a list kept by hand.
TEST_F(InstalledPackage, DependsOnThePackagesOfTheLinkedLibraries) {
  std::set<std::string> linked;
  for (const char* program : kPrograms) {
    const Ran ldd = run({"ldd", bin(program)});
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    static const std::regex resolved(R"(=> (/\S+) \()");
    for (const std::string& line : lines_of(ldd.out)) {
      std::smatch m;
      if (!std::regex_search(line, m, resolved)) continue;
      Ran owner = run({"dpkg-query", "-S", m[1].str()});
      if (owner.status != 0) owner = run({"dpkg-query", "-S", fs::canonical(m[1].str()).string()});
      ASSERT_EQ(owner.status, 0) << program << ": no package holds " << m[1] << ": " << owner.err;
      const std::string package = owner.out.substr(0, owner.out.find_first_of(":,"));
      linked.insert(package);
    }
  }
  ASSERT_FALSE(linked.empty());
  std::set<std::string> depends;
  static const std::regex name(R"((?:^|,)\s*([a-z0-9][a-z0-9.+-]+))");
  const std::string value = field("Depends");
  for (auto it = std::sregex_iterator(value.begin(), value.end(), name); it != std::sregex_iterator(); ++it)
    depends.insert((*it)[1].str());
  EXPECT_EQ(depends, linked) << "Depends: " << value;
}

TEST_F(InstalledPackage, InstallsEachFileWhereDebianLooksForIt) {
  const struct {
    std::string path;
    bool executable;
  } files[] = {
      {"/usr/bin/4700U", true},
      {"/usr/bin/TARN", true},
      {"/usr/bin/drivesim", true},
      {"/usr/share/man/man1/4700U.1.gz", false},
      {"/usr/share/man/man1/TARN.1.gz", false},
      {"/usr/share/man/man1/drivesim.1.gz", false},
      {"/usr/share/bash-completion/completions/4700U", false},
      {"/usr/share/bash-completion/completions/TARN", false},
      {"/usr/share/bash-completion/completions/drivesim", false},
      {"/usr/share/doc/kep4700/README.md", false},
      {"/usr/share/doc/kep4700/copyright", false},
      {"/usr/share/doc/kep4700/changelog.gz", false},
  };
  for (const auto& f : files) {
    struct stat st {};
    ASSERT_EQ(lstat((root_ + f.path).c_str(), &st), 0) << f.path;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << f.path;
    EXPECT_EQ(st.st_mode & 07777, f.executable ? 0755u : 0644u) << f.path;
  }
  // The README is the project's, whole.
  EXPECT_EQ(read_all(root_ + "/usr/share/doc/kep4700/README.md"), read_all(KEP_SOURCE_DIR "/README.md"));
}

// The user guides of docs/, each whole, in the folder the README's links
// name, with the picture they show and its record, and nothing else there.
TEST_F(InstalledPackage, InstallsTheGuidesBesideTheReadme) {
  std::set<std::string> source, installed;
  for (const auto& e : fs::directory_iterator(KEP_SOURCE_DIR "/docs"))
    if (e.path().extension() == ".md" || e.path().extension() == ".svg" || e.path().extension() == ".csv")
      source.insert(e.path().filename().string());
  ASSERT_GE(source.size(), 3u);
  const std::string dir = root_ + "/usr/share/doc/kep4700/docs";
  ASSERT_TRUE(fs::is_directory(dir));
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    installed.insert(name);
    struct stat st {};
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
    EXPECT_EQ(read_all(e.path()), read_all(std::string(KEP_SOURCE_DIR "/docs/") + name)) << name;
  }
  EXPECT_EQ(installed, source);
}

TEST_F(InstalledPackage, ManualPagesCarryTheVersionAndRenderCleanly) {
  for (const char* program : kPrograms) {
    const std::string page = root_ + "/usr/share/man/man1/" + program + ".1.gz";
    const Ran text = run({"gzip", "-dc", page});
    ASSERT_EQ(text.status, 0) << program;
    EXPECT_TRUE(std::regex_search(text.out, std::regex(std::string("\n\\.TH ") + program + " 1 \\S+ \"kep4700 " +
                                                       std::regex_replace(KEP_VERSION, std::regex(R"(\.)"), "\\.") +
                                                       "\"")))
        << program;
    const Ran man = run({"man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page}, {}, {{"MANWIDTH", "80"}});
    EXPECT_EQ(man.status, 0) << program;
    EXPECT_EQ(man.err, "") << program;
  }
}

TEST_F(InstalledPackage, ProgramsAnswerHelpAndVersion) {
  for (const char* program : kPrograms) {
    const Ran version = run({bin(program), "--version"}, scratch_);
    EXPECT_EQ(version.status, 0) << program << ": " << version.err;
    const std::string first = version.out.substr(0, version.out.find('\n'));
    EXPECT_EQ(first.rfind(program, 0), 0u) << program << " --version: " << version.out;
    EXPECT_NE(first.find(KEP_VERSION), std::string::npos) << program << " --version: " << version.out;

    const Ran help = run({bin(program), "--help"}, scratch_);
    EXPECT_EQ(help.status, 0) << program << ": " << help.err;
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + program, 0), 0u) << program << " --help: " << help.out;
  }
}

// /SIM starts the drivesim beside the program: the installed copy finds the
// installed drivesim, and the programs talk to it. The shell around each
// notes its exit status: tmux 3.3 can mark a pane dead before it has reaped
// the program, and then never gives its status.
TEST_F(InstalledPackage, SimWorksFromTheInstalledCopy) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession::Options options;
  options.working_dir = scratch_;
  auto in_shell = [](const std::string& program, const std::string& rc) {
    return std::vector<std::string>{"sh", "-c", testsupport::shell_quote(bin(program)) + " /SIM; echo $? > " + rc +
                                                    "; echo SHELL-DONE; sleep 30"};
  };
  {
    TmuxSession t(in_shell("4700U", "4700U.rc"), options);
    ASSERT_TRUE(t.wait_for_text("ONLINE    connected", 20s)) << t.capture().text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 10s)) << t.capture().text();
    EXPECT_EQ(read_all(scratch_ + "/4700U.rc"), "0\n");
  }
  {
    TmuxSession t(in_shell("TARN", "TARN.rc"), options);
    ASSERT_TRUE(t.wait_for_text("TARN> ", 20s)) << t.capture().text();
    t.send_literal("M");
    ASSERT_TRUE(t.wait_for_text("monitor request....OK", 20s)) << t.capture().text();
    t.send_literal("Q");
    ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 10s)) << t.capture().text();
    EXPECT_EQ(read_all(scratch_ + "/TARN.rc"), "0\n");
  }
}

// A copy without drivesim beside it says where it looked, before it takes
// the terminal.
TEST_F(InstalledPackage, SimWithoutDrivesimBesideSaysWhereItLooked) {
  const std::string alone = scratch_ + "/alone";
  fs::create_directories(alone);
  for (const char* program : {"4700U", "TARN"}) {
    fs::copy_file(bin(program), alone + "/" + program, fs::copy_options::overwrite_existing);
    const Ran ran = run({alone + "/" + program, "/SIM"}, scratch_);
    EXPECT_EQ(ran.status, 1) << program;
    EXPECT_NE(ran.err.find(alone + "/drivesim: No such file or directory"), std::string::npos)
        << program << ": " << ran.err;
  }
}

TEST_F(InstalledPackage, LintianReportsNoError) {
  if (!installed("lintian")) GTEST_SKIP() << "lintian is not installed (scripts/install-deps installs it)";
  const Ran lintian = run({"lintian", "--fail-on", "error", "--display-info", deb()});
  EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
  for (const std::string& line : lines_of(lintian.out)) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
  // Warnings and notes stand in the log for whoever packs next.
  std::printf("%s", lintian.out.c_str());
}

}  // namespace
}  // namespace package_test
