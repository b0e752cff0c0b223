#include "configurator/send_watch.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace configurator {
namespace {

constexpr int kFrame = 10;  // a write order

// A send as the main loop makes it: one write per pass, each 10 bytes on from
// the last in the bytes queued for the line, then the four zeroing writes,
// each followed by its 6-byte read-back.
class Send {
 public:
  Send() { watch.start(); }
  // Writes first..last (slots) handed to a live line.
  void queue(int first, int last) {
    for (int slot = first; slot <= last; ++slot) {
      queued += kFrame;
      watch.handed(slot, queued);
      if (slot >= kBulkCount) queued += 6;
    }
  }
  // Writes first..last handed to a lost line: they go nowhere.
  void into_nothing(int first, int last) {
    for (int slot = first; slot <= last; ++slot) watch.handed(slot, std::nullopt);
  }
  // The line is found lost after `taken` bytes left the buffer; what it held is gone.
  void lost(int64_t taken) {
    watch.line_lost(taken);
    queued = taken;
  }
  std::optional<std::string> settle(int64_t taken, bool sending = false) { return watch.settle(taken, sending); }

  SendWatch watch;
  int64_t queued = 0;
};

constexpr int kLast = SendWatch::kWrites - 1;

struct Case {
  const char* name;
  std::function<std::optional<std::string>(Send&)> run;
  std::optional<std::string> report;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SendWatchTest : public ::testing::TestWithParam<Case> {};

TEST_P(SendWatchTest, ReportsWhatDidNotReachTheLine) {
  Send send;
  EXPECT_EQ(GetParam().run(send), GetParam().report);
  EXPECT_FALSE(send.watch.watching()) << "the watch has ended";
}

INSTANTIATE_TEST_SUITE_P(
    Sends, SendWatchTest,
    ::testing::Values(
        Case{"carried_whole",
             [](Send& s) {
               s.queue(0, kLast);
               return s.settle(s.queued + 1);
             },
             std::nullopt},
        Case{"lost_half_way",
             [](Send& s) {
               s.queue(0, 41);
               s.lost(355);  // 0..34 had left, 35..41 were still in the buffer
               s.into_nothing(42, kLast);
               return s.settle(355);
             },
             "Line lost: parameters 0..34 sent, 35..95 not sent"},
        Case{"last_byte_of_a_write_was_on_its_way",
             [](Send& s) {
               s.queue(0, 41);
               s.lost(350);  // the last byte of write 34 was being sent
               s.into_nothing(42, kLast);
               return s.settle(350);
             },
             "Line lost: parameters 0..33 sent, 34..95 not sent"},
        Case{"lost_before_the_send",
             [](Send& s) {
               s.lost(0);
               s.into_nothing(0, kLast);
               return s.settle(0);
             },
             "Line lost: parameters 0..95 not sent"},
        Case{"back_during_the_send",
             [](Send& s) {
               s.queue(0, 41);
               s.lost(205);
               s.into_nothing(42, 59);
               s.queue(60, kLast);  // opened again
               return s.settle(s.queued + 1);
             },
             "Line lost: parameters 0..19, 60..95 sent, 20..59 not sent"},
        Case{"only_the_zeroing_cut",
             [](Send& s) {
               s.queue(0, kBulkCount);  // 0..95 and the zeroing of 44
               s.lost(s.queued + 1);
               s.into_nothing(kBulkCount + 1, kLast);
               return s.settle(s.queued);
             },
             "Line lost: parameters 0..95 sent, 45..47 not set to 0"},
        Case{"lost_once_all_had_left",
             [](Send& s) {
               s.queue(0, kLast);
               s.lost(s.queued + 1);
               return s.settle(s.queued);
             },
             std::nullopt},
        Case{"abandoned_on_a_live_line",
             [](Send& s) {
               s.queue(0, 30);  // F8: the rest is never handed over
               return s.settle(s.queued + 1);
             },
             std::nullopt},
        Case{"nothing_said_while_still_sending",
             [](Send& s) {
               s.queue(0, 41);
               s.lost(205);
               s.into_nothing(42, kLast);
               if (s.settle(205, true)) return std::optional<std::string>("reported too early");
               return s.settle(205);
             },
             "Line lost: parameters 0..19 sent, 20..95 not sent"},
        Case{"waits_for_the_writes_still_in_the_buffer",
             [](Send& s) {
               s.queue(0, kLast);
               if (s.settle(s.queued - 30)) return std::optional<std::string>("reported too early");
               s.lost(s.queued - 30);
               return s.settle(s.queued - 30);
             },
             "Line lost: parameters 0..95 sent, 46..47 not set to 0"},
        Case{"a_write_dropped_for_a_full_buffer",
             [](Send& s) {
               s.queue(0, 9);
               s.into_nothing(10, 10);
               s.queue(11, kLast);
               return s.settle(s.queued + 1);
             },
             "Output buffer full: parameters 0..9, 11..95 sent, 10 not sent"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace configurator
