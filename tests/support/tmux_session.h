// End-to-end tests on a real terminal: a program runs in a detached tmux
// session of its own server (never the user's), keys go in through tmux, and
// the screen comes back with its colours and attributes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// One cell as tmux holds it. Colours: -1 the terminal's default, 0..255 the
// palette (0..7 normal, 8..15 bright), -2 a direct RGB colour.
struct ScreenCell {
  char32_t ch = U' ';
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool invisible = false;
};

class ScreenCapture {
 public:
  ScreenCapture() = default;
  ScreenCapture(std::vector<std::vector<ScreenCell>> rows, int cols);

  int rows() const { return static_cast<int>(rows_.size()); }
  int cols() const { return cols_; }
  // Absolute, 1-based; a default cell outside the capture.
  const ScreenCell& cell(int col, int row) const;
  // One row as UTF-8, trailing blanks kept.
  std::string row_text(int row) const;
  // The whole screen as UTF-8 lines.
  std::string text() const;
  bool contains(std::string_view utf8) const;

 private:
  std::vector<std::vector<ScreenCell>> rows_;
  int cols_ = 0;
};

// Parses `tmux capture-pane -p -e` output (SGR codes between the characters).
ScreenCapture parse_capture(std::string_view output, int cols);

class TmuxSession {
 public:
  struct Options {
    int cols = 80;
    int rows = 25;
    std::string term = "xterm-256color";  // TERM inside the session
    std::vector<std::pair<std::string, std::string>> env;  // added to the program's environment
    std::string working_dir;  // empty: the current one
    int history = 0;  // rows kept above the screen as they scroll off it
  };

  // Whether tmux can be run at all (tests skip without it).
  static bool available();

  // Starts `command` (argv; quoted for the shell tmux runs it with). Throws
  // std::runtime_error when tmux fails.
  explicit TmuxSession(const std::vector<std::string>& command, Options options);
  explicit TmuxSession(const std::vector<std::string>& command) : TmuxSession(command, Options{}) {}
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux name ("F1", "S-F1", "C-F5", "M-F10", "BTab", "Escape", "q" ...).
  void send_keys(const std::vector<std::string>& keys);
  // Text typed as it is.
  void send_literal(std::string_view text);
  // Raw bytes, as a terminal would send them (escape sequences of other terminals).
  void send_bytes(std::string_view bytes);

  ScreenCapture capture();
  // The rows kept above the screen (oldest first), then the screen.
  ScreenCapture capture_with_history();
  // Polls the screen (sleeping between looks) until `done` holds or the time is up.
  bool wait_until(const std::function<bool(const ScreenCapture&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The program has ended (the pane stays, with its last screen).
  bool exited();
  bool wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Exit status of the ended program (128 + n when a signal n ended it).
  std::optional<int> exit_status();

  // A tmux format of the pane, e.g. "#{cursor_x}", "#{alternate_on}".
  std::string query(const std::string& format);
  void resize(int cols, int rows);
  // Ends the server and everything in it; the destructor does it too.
  void kill();

  const std::string& socket_name() const { return socket_; }

 private:
  std::string tmux(std::vector<std::string> args, bool check = true);

  std::string socket_;
  int cols_;
  bool alive_ = false;
};

// A word quoted for sh.
std::string shell_quote(std::string_view word);

}  // namespace testsupport
