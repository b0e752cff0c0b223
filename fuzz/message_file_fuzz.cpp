// read_tit on a file of any bytes. Beside it the file is read plainly by the
// rules of the message file. Names and messages must agree with that reading,
// every name must keep its 39 characters and every message the length of its
// built-in text, and nothing next to them may change.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "configurator/message_file.h"
#include "fuzz/dos_lines_model.h"
#include "fuzz/fuzz_support.h"

namespace {

using configurator::kMessageCount;
using configurator::kNameSize;
using configurator::kParamCount;
using configurator::Messages;

// `text` cut or filled out with blanks to `length`.
std::string fitted(const std::string& text, size_t length) {
  std::string s = text.substr(0, length);
  s.resize(length, ' ');
  return s;
}

struct MessageModel {
  std::string names[kParamCount];
  std::string messages[kMessageCount];

  MessageModel() {
    const Messages built_in;
    for (auto& n : names) n.assign(kNameSize - 1, ' ');
    for (int i = 0; i < kMessageCount; ++i) messages[i] = built_in.msgptr(i);
  }

  void line(std::string kept) {
    if (!kept.empty() && kept.back() == '\n') kept.pop_back();
    const std::string text = fuzzsupport::c_text(kept);
    if (size_t p = text.find(".P"); p != std::string::npos) {
      char* after = nullptr;
      const long n = std::strtol(text.c_str() + p + 2, &after, 0);
      if (n >= 0 && n < kParamCount) names[n] = fitted(after, kNameSize - 1);
    } else if (size_t m = text.find(".MSG"); m != std::string::npos) {
      char* after = nullptr;
      const long n = std::strtol(text.c_str() + m + 4, &after, 0);
      if (n >= 0 && n < kMessageCount) {
        const char* t = *after ? after + 1 : after;  // the separating character is skipped
        messages[n] = fitted(t, static_cast<size_t>(Messages::length(static_cast<int>(n))));
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzzsupport::scratch().put("MSG.TXT", file);

  platform::Console console;
  auto params = std::make_unique<configurator::ParamTable>();
  params->start_up();
  for (int p = 0; p < kParamCount; ++p) params->param_value[p] = static_cast<int16_t>(0x5A00 + p);
  const auto before = std::make_unique<configurator::ParamTable>(*params);
  auto messages = std::make_unique<Messages>();
  configurator::TextBuffer inp_line = "";
  configurator::MessageFile reader(console, *params, *messages, inp_line);

  MessageModel model;
  for (const std::string& l : fuzzsupport::kept_lines(file)) model.line(l);

  const int r = reader.read_tit(path.c_str());
  FUZZ_CHECK(r == 1, "a regular file was not read (%d)", r);

  FUZZ_CHECK(std::memchr(inp_line, '\0', 80) != nullptr, "line buffer holds more than 79 characters");
  for (int n = 0; n < kParamCount; ++n) {
    const char* name = params->param_name[n];
    FUZZ_CHECK(std::memchr(name, '\0', kNameSize) == name + kNameSize - 1, "name %d is not 39 characters long", n);
    FUZZ_CHECK(model.names[n] == name, "name %d is \"%s\", the file gives \"%s\"", n, name, model.names[n].c_str());
  }
  for (int i = 0; i < kMessageCount; ++i) {
    const char* msg = messages->msgptr(i);
    const size_t length = static_cast<size_t>(Messages::length(i));
    FUZZ_CHECK(std::strlen(msg) == length, "message %d is %zu characters, built in %zu", i, std::strlen(msg),
               length);
    FUZZ_CHECK(model.messages[i] == msg, "message %d is \"%s\", the file gives \"%s\"", i, msg,
               model.messages[i].c_str());
  }
  // The texts live side by side in one object: a replacement that ran past
  // its own text would show in its neighbour, which the model then misses,
  // or here in the whole object.
  Messages expected;
  for (int i = 0; i < kMessageCount; ++i)
    std::memcpy(expected.msgptr(i), model.messages[i].c_str(), model.messages[i].size() + 1);
  FUZZ_CHECK(std::memcmp(&expected, messages.get(), sizeof expected) == 0, "bytes beside the messages changed");
  FUZZ_CHECK(std::memcmp(params->param_value, before->param_value, sizeof params->param_value) == 0,
             "a parameter value changed");
  FUZZ_CHECK(std::memcmp(params->param_oldvalue, before->param_oldvalue, sizeof params->param_oldvalue) == 0,
             "param_oldvalue changed");
  return 0;
}
