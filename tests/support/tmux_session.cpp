/*
 * Drives a program inside a private tmux server and turns its screen into cells that tests can
 * look at. The session's actions and queries are tmux command lines, run to their end by
 * run_program, which returns the exit status and both output streams. The constructor starts
 * server and session, and later calls find them again through the socket name it made. A capture
 * comes back as text with escape sequences, which parse_capture turns into rows of cells. The
 * waiting calls poll such captures or tmux's pane variables until a condition holds or a deadline
 * passes.
 */
#include "tests/support/tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/cp437.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace testsupport {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 20ms;

// The status stays -1 when the program could not be started; err then holds the system's message.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program without a shell, collecting its output.
RunResult run_program(const std::vector<std::string>& argv) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child, while the copies made onto 1 and
  // 2 stay open. A leaked write end in a process that outlives the command would hold the read
  // loop open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  // Our own server only: never the one a surrounding tmux points at.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "TMUX=", 5) == 0 || std::strncmp(*e, "TMUX_PANE=", 10) == 0) continue;
    env_strings.emplace_back(*e);
  }
  // Pointers are taken once env_strings is complete, since its growth could move the strings they
  // point into.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write ends, or the pipes would never report end of file and the
  // loop below would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  // posix_spawnp returns the error number itself. It becomes a failed result here, not an
  // exception, which lets available() answer false for a missing tmux.
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::strerror(rc);
    return result;
  }
  // Both pipes are drained together: a child blocked on a full error pipe would never close its
  // output, and reading one after the other would hang.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores a negative descriptor, so a finished pipe keeps its slot and i still tells
        // output from errors.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as a shell does: signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void append_cell_text(std::string& out, char32_t ch) { platform::cp437::append_utf8(out, ch); }

// Applies one SGR sequence's parameters to the current cell attributes.
void apply_sgr(const std::vector<int>& params, ScreenCell& a) {
  if (params.empty()) {
    a = ScreenCell{};
    return;
  }
  // Parameters apply from left to right, so 0;1;31 first resets, then leaves bold with foreground
  // 1.
  for (size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    if (p == 0) {
      a = ScreenCell{};
    } else if (p == 1) {
      a.bold = true;
    } else if (p == 5 || p == 6) {
      a.blink = true;
    } else if (p == 7) {
      a.reverse = true;
    } else if (p == 8) {
      a.invisible = true;
    } else if (p == 22) {
      a.bold = false;
    } else if (p == 25) {
      a.blink = false;
    } else if (p == 27) {
      a.reverse = false;
    } else if (p == 28) {
      a.invisible = false;
    } else if (p >= 30 && p <= 37) {
      a.fg = p - 30;
    } else if (p == 39) {
      a.fg = -1;
    } else if (p >= 40 && p <= 47) {
      a.bg = p - 40;
    } else if (p == 49) {
      a.bg = -1;
    } else if (p >= 90 && p <= 97) {
      // The bright colours follow the normal eight: 94 becomes 12.
      a.fg = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      a.bg = p - 100 + 8;
    } else if (p == 38 || p == 48) {
      int& target = p == 38 ? a.fg : a.bg;
      // The operands are consumed with their code. In 38;5;208 the foreground becomes 208, and
      // skipping two keeps the 5 from being read as blink.
      if (i + 2 < params.size() && params[i + 1] == 5) {
        target = params[i + 2];
        i += 2;
      } else if (i + 4 < params.size() && params[i + 1] == 2) {
        target = -2;
        i += 4;
      }
    }
  }
}

}  // namespace

// Inside single quotes sh treats nothing as special, so just the quote itself needs care: close,
// escaped quote, reopen. The word it's becomes 'it'\''s', and an empty word becomes ''.
std::string shell_quote(std::string_view word) {
  std::string q = "'";
  for (char c : word) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  q += "'";
  return q;
}

ScreenCapture::ScreenCapture(std::vector<std::vector<ScreenCell>> rows, int cols) : rows_(std::move(rows)), cols_(cols) {
  // Short rows are padded with default cells and long ones cut, so that cell() can index up to
  // cols_ in any row.
  for (auto& r : rows_) r.resize(static_cast<size_t>(cols_));
}

const ScreenCell& ScreenCapture::cell(int col, int row) const {
  // Static, because the function returns a reference that must outlive the call.
  static const ScreenCell kBlank{};
  if (row < 1 || row > rows() || col < 1 || col > cols_) return kBlank;
  return rows_[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
}

std::string ScreenCapture::row_text(int row) const {
  std::string out;
  for (int c = 1; c <= cols_; ++c) append_cell_text(out, cell(c, row).ch);
  return out;
}

std::string ScreenCapture::text() const {
  std::string out;
  for (int r = 1; r <= rows(); ++r) {
    out += row_text(r);
    out += '\n';
  }
  return out;
}

bool ScreenCapture::contains(std::string_view utf8) const { return text().find(utf8) != std::string::npos; }

ScreenCapture parse_capture(std::string_view output, int cols) {
  std::vector<std::vector<ScreenCell>> rows;
  std::vector<ScreenCell> row;
  // Attributes carry over from character to character and across line ends, until a later sequence
  // changes them.
  ScreenCell attrs;
  size_t i = 0;
  while (i < output.size()) {
    const auto b = static_cast<unsigned char>(output[i]);
    if (b == '\n') {
      rows.push_back(std::move(row));
      row.clear();
      ++i;
      continue;
    }
    if (b == 0x1B) {
      // CSI ... m is an attribute change; any other escape is skipped.
      if (i + 1 < output.size() && output[i + 1] == '[') {
        size_t j = i + 2;
        std::vector<int> params;
        // -1 means no digit seen yet. It tells an empty parameter, which counts as 0, from a
        // sequence with no parameters: 1; gives 1 and 0, a bare m gives an empty list.
        int cur = -1;
        while (j < output.size() && ((output[j] >= '0' && output[j] <= '9') || output[j] == ';' || output[j] == ':')) {
          if (output[j] == ';' || output[j] == ':') {
            params.push_back(cur < 0 ? 0 : cur);
            cur = -1;
          } else {
            cur = (cur < 0 ? 0 : cur) * 10 + (output[j] - '0');
          }
          ++j;
        }
        if (cur >= 0 || !params.empty()) params.push_back(cur < 0 ? 0 : cur);
        if (j < output.size() && output[j] == 'm') apply_sgr(params, attrs);
        i = j + 1;
      } else {
        i += 2;
      }
      continue;
    }
    // One UTF-8 character.
    char32_t cp = b;
    // The lead byte gives the length and the top bits, and each following byte adds six more. C3
    // A9 starts as 3 and becomes (3 << 6) | 29 hex, which is E9.
    size_t len = 1;
    if (b >= 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else if (b >= 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if (b >= 0xC0) {
      cp = b & 0x1F;
      len = 2;
    }
    for (size_t k = 1; k < len && i + k < output.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(output[i + k]) & 0x3F);
    ScreenCell cell = attrs;
    cell.ch = cp;
    row.push_back(cell);
    i += len;
  }
  // Keeps a last row that has no newline; output that ends in one gains no extra blank row.
  if (!row.empty()) rows.push_back(std::move(row));
  return ScreenCapture(std::move(rows), cols);
}

bool TmuxSession::available() {
  try {
    return run_program({"tmux", "-V"}).status == 0;
  } catch (const std::exception&) {
    return false;
  }
}

TmuxSession::TmuxSession(const std::vector<std::string>& command, Options options) : cols_(options.cols) {
  // Process id and clock reading together keep sessions of parallel test processes, and of one
  // process, on different servers.
  socket_ = "kep-e2e-" + std::to_string(getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  std::string shell_command;
  if (!options.working_dir.empty()) shell_command = "cd " + shell_quote(options.working_dir) + " && ";
  // With exec the program replaces the shell, so the pane's exit status or signal is the program's
  // own.
  shell_command += "exec";
  for (const auto& word : command) shell_command += " " + shell_quote(word);

  bool has_locale = false;
  for (const auto& [k, v] : options.env) has_locale |= (k == "LC_ALL" || k == "LANG" || k == "LC_CTYPE");
  // One command line sets the options before new-session, so the first pane already starts with
  // them. remain-on-exit keeps the dead pane, which exited(), exit_status() and a last capture
  // depend on.
  std::vector<std::string> args = {"start-server", ";", "set", "-g", "status", "off", ";", "set", "-g", "escape-time", "0",
                                   ";", "set", "-g", "remain-on-exit", "on", ";", "set", "-g", "default-terminal",
                                   options.term, ";", "set", "-g", "history-limit", std::to_string(options.history), ";",
                                   "new-session", "-d", "-s", "main", "-x", std::to_string(options.cols), "-y",
                                   std::to_string(options.rows)};
  // UTF-8 is the default locale; a caller that sets one of the three variables keeps its own
  // choice.
  if (!has_locale) {
    args.push_back("-e");
    args.push_back("LC_ALL=C.UTF-8");
  }
  for (const auto& [k, v] : options.env) {
    args.push_back("-e");
    args.push_back(k + "=" + v);
  }
  args.push_back(shell_command);
  tmux(args);
  alive_ = true;
}

TmuxSession::~TmuxSession() { kill(); }

std::string TmuxSession::tmux(std::vector<std::string> args, bool check) {
  // The socket name selects this session's server, /dev/null replaces the user's configuration,
  // and -u makes tmux use UTF-8.
  std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", "/dev/null", "-u"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = run_program(argv);
  if (check && r.status != 0) {
    std::string what = "tmux";
    for (const auto& a : args) what += " " + a;
    throw std::runtime_error(what + " failed: " + r.err);
  }
  return r.out;
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "main"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

// With -l a text such as Enter is typed as letters and not taken as a key name.
void TmuxSession::send_literal(std::string_view text) { tmux({"send-keys", "-t", "main", "-l", std::string(text)}); }

void TmuxSession::send_bytes(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", "main", "-H"};
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // -H takes each byte as a two-digit hex argument: escape goes in as 1b.
    args.push_back(std::string{kHex[b >> 4], kHex[b & 15]});
  }
  tmux(args);
}

ScreenCapture TmuxSession::capture() {
  // -e keeps the colours and attributes as escape sequences, and -N keeps trailing spaces.
  return parse_capture(tmux({"capture-pane", "-p", "-e", "-N", "-t", "main"}), cols_);
}

ScreenCapture TmuxSession::capture_with_history() {
  return parse_capture(tmux({"capture-pane", "-p", "-e", "-N", "-S", "-", "-t", "main"}), cols_);
}

bool TmuxSession::wait_until(const std::function<bool(const ScreenCapture&)>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The look comes before the time check, so even a zero timeout gets one look, and one more
    // follows the last sleep.
    if (done(capture())) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout) {
  return wait_until([&](const ScreenCapture& s) { return s.contains(utf8); }, timeout);
}

std::string TmuxSession::query(const std::string& format) {
  std::string out = tmux({"display-message", "-p", "-t", "main", format});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool TmuxSession::exited() { return query("#{pane_dead}") == "1"; }

bool TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (exited()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::optional<int> TmuxSession::exit_status() {
  if (!exited()) return std::nullopt;
  // The signal is asked for first, so a program killed by signal 15 gives 143 whatever the status
  // field says.
  const std::string sig = query("#{pane_dead_signal}");
  if (!sig.empty() && sig != "0") return 128 + std::stoi(sig);
  const std::string status = query("#{pane_dead_status}");
  if (status.empty()) return std::nullopt;
  return std::stoi(status);
}

void TmuxSession::resize(int cols, int rows) {
  tmux({"resize-window", "-t", "main", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  // Changed after tmux has accepted the new size, because later captures are padded or cut to this
  // width.
  cols_ = cols;
}

void TmuxSession::kill() {
  if (!alive_) return;
  // Cleared first, so that the destructor does nothing after an explicit kill(). The exit status
  // goes unchecked, as the server may already be gone.
  alive_ = false;
  tmux({"kill-server"}, false);
}

}  // namespace testsupport
