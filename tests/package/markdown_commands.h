// What a Markdown guide shows a reader: its code blocks (fenced, or indented
// by four blanks after a blank line), the code spans and links of its prose,
// its headings; and the shell commands in them, split into words as the
// shell would, far enough to tell the program run and the words it is given.
#pragma once

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "tests/package/process.h"

namespace package_test {

struct MarkdownText {
  struct Code {
    int line;          // where it begins, 1-based
    std::string text;  // lines joined with "\n"
  };
  std::vector<Code> blocks;  // code blocks
  std::vector<Code> spans;   // code spans of the prose
  std::vector<Code> links;   // link targets of the prose
  std::vector<std::string> headings;
};

inline MarkdownText read_markdown(const std::string& text) {
  MarkdownText md;
  const std::vector<std::string> lines = lines_of(text);
  static const std::regex span(R"(`([^`]+)`)");
  static const std::regex link(R"(\]\(([^)\s]+)\))");
  std::string paragraph;
  int paragraph_line = 0;
  auto end_paragraph = [&] {
    for (auto it = std::sregex_iterator(paragraph.begin(), paragraph.end(), span); it != std::sregex_iterator(); ++it)
      md.spans.push_back({paragraph_line, (*it)[1].str()});
    // Links outside code spans only.
    const std::string prose = std::regex_replace(paragraph, span, "``");
    for (auto it = std::sregex_iterator(prose.begin(), prose.end(), link); it != std::sregex_iterator(); ++it)
      md.links.push_back({paragraph_line, (*it)[1].str()});
    paragraph.clear();
  };
  bool fenced = false, indented = false, blank_before = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const int n = static_cast<int>(i) + 1;
    if (l.rfind("```", 0) == 0) {
      end_paragraph();
      fenced = !fenced;
      if (fenced) md.blocks.push_back({n + 1, ""});
      indented = false;
      blank_before = false;
      continue;
    }
    if (fenced) {
      md.blocks.back().text += l + "\n";
      continue;
    }
    const bool blank = l.find_first_not_of(' ') == std::string::npos;
    if (!blank && l.rfind("    ", 0) == 0 && (blank_before || indented)) {
      end_paragraph();
      if (!indented) md.blocks.push_back({n, ""});
      md.blocks.back().text += l.substr(4) + "\n";
      indented = true;
      blank_before = false;
      continue;
    }
    if (indented && blank) {
      md.blocks.back().text += "\n";
      blank_before = true;
      continue;
    }
    indented = false;
    blank_before = blank;
    if (blank) {
      end_paragraph();
      continue;
    }
    if (l[0] == '#') {
      end_paragraph();
      md.headings.push_back(l.substr(l.find_first_not_of('#')));
    }
    if (paragraph.empty()) paragraph_line = n;
    paragraph += l + "\n";
  }
  end_paragraph();
  return md;
}

// The anchor a heading gets: lower case, blanks as hyphens, no punctuation.
inline std::string heading_anchor(const std::string& heading) {
  std::string anchor;
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
      anchor += static_cast<char>(std::tolower(c));
    else if (c == ' ')
      anchor += '-';
  }
  while (!anchor.empty() && anchor.front() == '-') anchor.erase(0, 1);
  return anchor;
}

// One simple command: its words, quotes taken off, redirections left out.
// In a usage line's brackets ("[--device PATH | --port N]") a bar parts words
// instead of commands.
using Command = std::vector<std::string>;

inline std::vector<Command> shell_commands(const std::string& code) {
  std::string text = std::regex_replace(code, std::regex(R"(\\\n)"), " ");
  std::vector<Command> commands(1);
  std::string word;
  bool in_word = false, skip_next_word = false;
  int brackets = 0;
  auto end_word = [&] {
    if (in_word) {
      if (skip_next_word)
        skip_next_word = false;
      else
        commands.back().push_back(word);
    }
    word.clear();
    in_word = false;
  };
  auto end_command = [&] {
    end_word();
    if (!commands.back().empty()) commands.emplace_back();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      const size_t close = text.find(c, i + 1);
      const size_t end = close == std::string::npos ? text.size() : close;
      word += text.substr(i + 1, end - i - 1);
      in_word = true;
      i = end;
    } else if (c == '\n') {
      end_command();
    } else if (c == ' ' || c == '\t') {
      end_word();
    } else if (c == '#' && !in_word) {
      // A comment, to the line's end.
      const size_t eol = text.find('\n', i);
      if (eol == std::string::npos) break;
      i = eol - 1;
    } else if (c == '[') {
      ++brackets;
      end_word();
    } else if (c == ']') {
      brackets = brackets > 0 ? brackets - 1 : 0;
      end_word();
    } else if (c == '|' && brackets > 0) {
      end_word();
    } else if (c == ';' || c == '|' || c == '&' || c == '(' || c == ')') {
      end_command();
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '(') {
      end_command();
      ++i;
    } else if (c == '>' || c == '<') {
      // A redirection: "> file", ">file", "2>&1", ">>"; "<(" begins a command.
      if (in_word && word.size() == 1 && std::isdigit(static_cast<unsigned char>(word[0]))) {
        word.clear();  // the descriptor of "2>"
        in_word = false;
      }
      end_word();
      if (c == '<' && i + 1 < text.size() && text[i + 1] == '(') {
        end_command();
        ++i;
        continue;
      }
      while (i + 1 < text.size() && (text[i + 1] == '>' || text[i + 1] == '&')) ++i;
      if (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
        ++i;  // 2>&1
        continue;
      }
      skip_next_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  end_command();
  commands.pop_back();
  return commands;
}

// The words before the program a command runs: assignments, and the shell's
// and the system's words that run the next one.
inline size_t program_word(const Command& command) {
  static const std::regex assignment(R"([A-Za-z_][A-Za-z0-9_]*=.*)");
  size_t i = 0;
  while (i < command.size()) {
    const std::string& w = command[i];
    if (std::regex_match(w, assignment) || w == "do" || w == "then" || w == "else" || w == "if" || w == "while" ||
        w == "until" || w == "!" || w == "time" || w == "sudo" || w == "exec" || w == "setsid" || w == "nohup")
      ++i;
    else
      break;
  }
  return i;
}

// "build/4700U", "4700U.exe", "./TARN": the program's name.
inline std::string program_name(const std::string& word) {
  std::string name = word.substr(word.find_last_of('/') == std::string::npos ? 0 : word.find_last_of('/') + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

}  // namespace package_test
