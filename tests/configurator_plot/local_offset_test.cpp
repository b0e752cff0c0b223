// The local clock's offset from UTC for a live plot, in the zones of TZ: a
// POSIX system's (Windows keeps its zones elsewhere, so this is not in its
// build).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "configurator/plot/wall_time.h"

namespace {

using configurator::plot::local_offset_minutes;

// A live plot's wall clock is local: the offset is that of the zone in force.
TEST(LocalOffset, IsTheZonesAtThatTime) {
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  auto in_zone = [](const char* tz, std::time_t at) {
    setenv("TZ", tz, 1);
    tzset();
    return local_offset_minutes(at);
  };
  EXPECT_EQ(in_zone("UTC0", 1799094665), 0);
  EXPECT_EQ(in_zone("CET-1CEST,M3.5.0,M10.5.0/3", 1799094665), 60) << "January";
  EXPECT_EQ(in_zone("CET-1CEST,M3.5.0,M10.5.0/3", 1799094665 + 180LL * 86400), 120) << "July";
  EXPECT_EQ(in_zone("<-0530>5:30", 1799094665), -330);
  if (before)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
