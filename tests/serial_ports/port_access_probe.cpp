// For the access tests: the listing's "may open" verdict on each path given,
// one line each, as whoever runs it.
#include <cstdio>

#include "platform/port_list.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const platform::Access a = platform::access_for_this_user(argv[i]);
    std::printf("%s\n", a.may_open ? "yes" : ("no: " + a.why_not).c_str());
  }
  return 0;
}
