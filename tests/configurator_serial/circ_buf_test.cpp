/*
 * Checks a ring buffer of bytes through its return values, fill count, overflow flag and raw
 * pointers. Puts and received bytes advance the head, while block gets and single-byte reads
 * advance the tail, and both wrap to the start after the last byte. Head and tail are equal when
 * the buffer is empty and also when it is full, so only the fill count tells the two apart. The
 * fixed cases pin down single edges, and a long random run then compares the buffer with a plain
 * queue.
 */
#include "configurator/serial/circ_buf.h"

#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <random>
#include <vector>

namespace configurator {
namespace {

// Consecutive values make a lost, repeated or swapped byte visible in a comparison.
std::vector<uint8_t> bytes_from(uint8_t first, std::size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// Moves both pointers to `offset` with the buffer empty.
void move_to(CircBuffer& cb, std::size_t offset) {
  std::vector<uint8_t> filler(offset, 0xEE), sink(offset);
  if (offset == 0) return;
  // Writing and reading the same count advances both pointers equally, so this reaches `offset`
  // only from a fresh buffer. A failed ASSERT leaves just this helper, and the calling test goes
  // on.
  ASSERT_EQ(cb.puts_circ_buffer(filler.data(), static_cast<uint16_t>(offset)), static_cast<int16_t>(offset));
  ASSERT_EQ(cb.gets_circ_buffer(sink.data(), static_cast<uint16_t>(offset)), static_cast<int16_t>(offset));
}

std::size_t offset_of(const CircBuffer& cb, const uint8_t* p) { return static_cast<std::size_t>(p - cb.buf_adrs()); }

TEST(CircBufferTest, StartsEmptyAtTheFirstByte) {
  CircBuffer cb(80);
  EXPECT_EQ(cb.buf_length(), 80);
  // buf_end() is the last byte of the storage, not one past it.
  EXPECT_EQ(cb.buf_end(), cb.buf_adrs() + 79);
  EXPECT_EQ(cb.head_ptr(), cb.buf_adrs());
  EXPECT_EQ(cb.tail_ptr(), cb.buf_adrs());
  EXPECT_EQ(cb.check_circ_buffer_fill(), 0);
  EXPECT_EQ(cb.check_circ_buffer_over(), 0);
}

TEST(CircBufferTest, PutIsAllOrNothing) {
  CircBuffer cb(80);
  auto first = bytes_from(0, 75);
  ASSERT_EQ(cb.puts_circ_buffer(first.data(), 75), 75);
  const uint8_t* head = cb.head_ptr();

  // 75 stored plus 6 makes 81, one too many for 80, so no byte of the block may go in and the head
  // must stay put. Five of them fit exactly and bring the head round to the tail.
  auto six = bytes_from(100, 6);
  EXPECT_EQ(cb.puts_circ_buffer(six.data(), 6), 0);
  EXPECT_EQ(cb.check_circ_buffer_fill(), 75);
  EXPECT_EQ(cb.head_ptr(), head);

  EXPECT_EQ(cb.puts_circ_buffer(six.data(), 5), 5);
  EXPECT_EQ(cb.check_circ_buffer_fill(), 80);
  EXPECT_EQ(cb.head_ptr(), cb.tail_ptr());

  std::vector<uint8_t> out(80);
  ASSERT_EQ(cb.gets_circ_buffer(out.data(), 80), 80);
  auto want = first;
  want.insert(want.end(), six.begin(), six.begin() + 5);
  EXPECT_EQ(out, want);
}

// A put of nothing returns 0, the same value as a refused put.
TEST(CircBufferTest, PutOfNothingReturnsZero) {
  CircBuffer cb(80);
  uint8_t b = 1;
  EXPECT_EQ(cb.puts_circ_buffer(&b, 0), 0);
  EXPECT_EQ(cb.check_circ_buffer_fill(), 0);
  EXPECT_EQ(cb.head_ptr(), cb.buf_adrs());
}

TEST(CircBufferTest, PutLargerThanTheBufferIsRefused) {
  CircBuffer cb(80);
  auto v = bytes_from(0, 81);
  EXPECT_EQ(cb.puts_circ_buffer(v.data(), 81), 0);
  EXPECT_EQ(cb.check_circ_buffer_fill(), 0);
}

// Where a put lands when the empty buffer's pointers stand at `start`, and how
// the bytes come out again.
struct WrapCase {
  const char* name;
  std::size_t start;        // both pointers, buffer empty
  std::size_t put;          // bytes written
  std::size_t head_after;   // offset of head_ptr afterwards
};
// GoogleTest finds this overload by argument lookup and prints the case name in failure messages.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }


class CircBufferWrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(CircBufferWrapTest, PutLandsAndComesOutInOrder) {
  const WrapCase& c = GetParam();
  CircBuffer cb(80);
  move_to(cb, c.start);
  auto data = bytes_from(1, c.put);
  ASSERT_EQ(cb.puts_circ_buffer(data.data(), static_cast<uint16_t>(c.put)), static_cast<int16_t>(c.put));
  EXPECT_EQ(offset_of(cb, cb.head_ptr()), c.head_after);
  EXPECT_EQ(offset_of(cb, cb.tail_ptr()), c.start);

  std::vector<uint8_t> out(c.put);
  // `out` holds just the bytes put, so asking for 100 relies on the get stopping at the stored
  // count.
  ASSERT_EQ(cb.gets_circ_buffer(out.data(), 100), static_cast<int16_t>(c.put));
  EXPECT_EQ(out, data);
  EXPECT_EQ(cb.tail_ptr(), cb.head_ptr());
  EXPECT_EQ(cb.check_circ_buffer_fill(), 0);
}

// head_after is (start + put) % 80: 70 + 25 = 95 gives 15, and 33 + 80 = 113 gives 33 again, with
// the buffer full. The names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CircBufferWrapTest,
    ::testing::Values(WrapCase{"InsideTheStorage", 10, 20, 30},
                      WrapCase{"EndsExactlyOnBufEnd", 60, 20, 0},
                      WrapCase{"StraddlesTheEnd", 70, 25, 15},
                      WrapCase{"FillsFromTheMiddle", 33, 80, 33},
                      WrapCase{"FillsFromTheStart", 0, 80, 0},
                      WrapCase{"LastByteOnly", 79, 1, 0},
                      WrapCase{"FromTheLastByteAcross", 79, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CircBufferTest, PutAfterWrappingToTheStartContinuesThere) {
  CircBuffer cb(80);
  move_to(cb, 60);
  auto a = bytes_from(0, 20), b = bytes_from(50, 10);
  ASSERT_EQ(cb.puts_circ_buffer(a.data(), 20), 20);
  ASSERT_EQ(cb.head_ptr(), cb.buf_adrs());
  ASSERT_EQ(cb.puts_circ_buffer(b.data(), 10), 10);
  EXPECT_EQ(offset_of(cb, cb.head_ptr()), 10u);
  // The second block went to the start, behind the first.
  EXPECT_EQ(cb.buf_adrs()[0], 50);
  // The 30 bytes lie in two pieces, offsets 60..79 and then 0..9, and one get must join them in
  // that order.
  std::vector<uint8_t> out(30);
  ASSERT_EQ(cb.gets_circ_buffer(out.data(), 30), 30);
  a.insert(a.end(), b.begin(), b.end());
  EXPECT_EQ(out, a);
}

TEST(CircBufferTest, PutIntoTheGapBeforeTheTail) {
  CircBuffer cb(80);
  move_to(cb, 50);
  auto a = bytes_from(0, 40);  // 50..79, then 0..9
  ASSERT_EQ(cb.puts_circ_buffer(a.data(), 40), 40);
  ASSERT_LT(cb.head_ptr(), cb.tail_ptr());
  // With the tail at 50 and the head at 10, only offsets 10..49 are free. A block of 41 would
  // overwrite the oldest unread byte.
  auto b = bytes_from(100, 41);  // the gap is 40
  EXPECT_EQ(cb.puts_circ_buffer(b.data(), 41), 0);
  ASSERT_EQ(cb.puts_circ_buffer(b.data(), 40), 40);
  EXPECT_EQ(cb.head_ptr(), cb.tail_ptr());
  std::vector<uint8_t> out(80);
  ASSERT_EQ(cb.gets_circ_buffer(out.data(), 80), 80);
  a.insert(a.end(), b.begin(), b.begin() + 40);
  EXPECT_EQ(out, a);
}

TEST(CircBufferTest, GetTakesNoMoreThanStored) {
  CircBuffer cb(2000);
  auto v = bytes_from(7, 30);
  ASSERT_EQ(cb.puts_circ_buffer(v.data(), 30), 30);
  std::vector<uint8_t> out(100, 0);
  EXPECT_EQ(cb.gets_circ_buffer(out.data(), 100), 30);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 30), v);
  EXPECT_EQ(out[30], 0);  // nothing written past what was taken
  EXPECT_EQ(cb.check_circ_buffer_fill(), 0);
  EXPECT_EQ(cb.gets_circ_buffer(out.data(), 100), 0);
}

// Head equals tail here with 80 bytes stored, so a get that took equal pointers for empty would
// return nothing. The read covers offsets 37..79, then 0..36.
TEST(CircBufferTest, FullBufferOffTheStartIsReadInOneGet) {
  CircBuffer cb(80);
  move_to(cb, 37);
  auto v = bytes_from(0, 80);
  ASSERT_EQ(cb.puts_circ_buffer(v.data(), 80), 80);
  ASSERT_NE(cb.tail_ptr(), cb.buf_adrs());
  std::vector<uint8_t> out(80);
  EXPECT_EQ(cb.gets_circ_buffer(out.data(), 80), 80);
  EXPECT_EQ(out, v);
  EXPECT_EQ(offset_of(cb, cb.tail_ptr()), 37u);
}

// On overflow the new byte is lost and the four older ones stay readable.
TEST(CircBufferTest, ReceiveIntoAFullBufferDropsAndFlags) {
  CircBuffer cb(4);
  for (uint8_t b = 1; b <= 4; ++b) EXPECT_TRUE(cb.store_received(b));
  EXPECT_FALSE(cb.store_received(5));
  EXPECT_EQ(cb.check_circ_buffer_over(), 1);
  EXPECT_EQ(cb.check_circ_buffer_fill(), 4);
  uint8_t out[4];
  ASSERT_EQ(cb.gets_circ_buffer(out, 4), 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(CircBufferTest, EveryReadThatTakesBytesClearsTheOverflowFlag) {
  CircBuffer cb(2);
  uint8_t out[2];
  // The third byte finds both places taken and raises the flag.
  for (int i = 0; i < 3; ++i) cb.store_received(9);
  ASSERT_EQ(cb.check_circ_buffer_over(), 1);
  // Taking one of the two bytes is enough to clear the flag, though the other is still stored.
  EXPECT_EQ(cb.gets_circ_buffer(out, 1), 1);
  EXPECT_EQ(cb.check_circ_buffer_over(), 0);

  for (int i = 0; i < 3; ++i) cb.store_received(9);
  ASSERT_EQ(cb.check_circ_buffer_over(), 1);
  EXPECT_EQ(cb.take_byte(), std::optional<uint8_t>(9));
  EXPECT_EQ(cb.check_circ_buffer_over(), 0);
}

TEST(CircBufferTest, ReadsOfAnEmptyBufferChangeNothing) {
  CircBuffer cb(8);
  uint8_t out[8];
  // Starting away from offset 0 shows up a read that would move the pointers back to the start.
  move_to(cb, 3);
  EXPECT_EQ(cb.take_byte(), std::nullopt);
  EXPECT_EQ(cb.fetch_for_transmit(), std::nullopt);
  EXPECT_EQ(cb.gets_circ_buffer(out, 8), 0);
  EXPECT_EQ(offset_of(cb, cb.tail_ptr()), 3u);
  EXPECT_EQ(cb.check_circ_buffer_fill(), 0);
}

TEST(CircBufferTest, ResetEmptiesAFullOverflowedBuffer) {
  CircBuffer cb(80);
  move_to(cb, 20);
  // The 81st byte is dropped, which sets the flag while the buffer is full.
  for (int i = 0; i < 81; ++i) cb.store_received(static_cast<uint8_t>(i));
  ASSERT_EQ(cb.check_circ_buffer_fill(), 80);
  ASSERT_EQ(cb.check_circ_buffer_over(), 1);
  cb.reset_circ_buffer();
  EXPECT_EQ(cb.check_circ_buffer_fill(), 0);
  EXPECT_EQ(cb.check_circ_buffer_over(), 0);
  EXPECT_EQ(cb.head_ptr(), cb.buf_adrs());
  EXPECT_EQ(cb.tail_ptr(), cb.buf_adrs());
}

TEST(CircBufferTest, SingleBytePathsWrapAtBufEnd) {
  CircBuffer cb(3);
  for (uint8_t round = 0; round < 5; ++round) {
    ASSERT_TRUE(cb.store_received(round));
    EXPECT_EQ(cb.fetch_for_transmit(), std::optional<uint8_t>(round));
    ASSERT_TRUE(cb.store_received(static_cast<uint8_t>(round + 100)));
    EXPECT_EQ(cb.take_byte(), std::optional<uint8_t>(round + 100));
  }
  // Five rounds of two bytes advance the head 10 places, and 10 % 3 leaves it at offset 1.
  EXPECT_EQ(offset_of(cb, cb.head_ptr()), 10u % 3);
  EXPECT_EQ(cb.head_ptr(), cb.tail_ptr());
}

// Every mix of the operations against a plain queue: contents, order, count,
// flag, and the pointer invariants after each step.
TEST(CircBufferTest, BehavesLikeABoundedQueueUnderAnyMixOfOperations) {
  // A small length makes wrapping, filling and overflow frequent.
  constexpr uint16_t kLen = 13;
  CircBuffer cb(kLen);
  std::deque<uint8_t> model;
  uint8_t model_over = 0;
  // The fixed seed repeats the same sequence of operations on each run, so a failing step number
  // can be reproduced.
  std::mt19937 rng(4700);
  uint8_t next = 0;
  for (int step = 0; step < 20000; ++step) {
    int op = static_cast<int>(rng() % 6);
    // n runs from 0 to 15, so it covers empty blocks and blocks of 14 and 15 that can never fit.
    std::size_t n = rng() % (kLen + 3);
    if (op == 0) {
      std::vector<uint8_t> v(n);
      for (auto& b : v) b = next++;
      int16_t r = cb.puts_circ_buffer(v.data(), static_cast<uint16_t>(n));
      bool fits = model.size() + n <= kLen;
      ASSERT_EQ(r, fits ? static_cast<int16_t>(n) : 0) << step;
      if (fits) model.insert(model.end(), v.begin(), v.end());
    } else if (op == 1) {
      // The extra element keeps the vector from being empty when n is 0.
      std::vector<uint8_t> out(n + 1);
      int16_t r = cb.gets_circ_buffer(out.data(), static_cast<uint16_t>(n));
      std::size_t m = model.empty() ? 0 : std::min(n, model.size());
      ASSERT_EQ(r, static_cast<int16_t>(m)) << step;
      for (std::size_t i = 0; i < m; ++i) {
        ASSERT_EQ(out[i], model.front()) << step;
        model.pop_front();
      }
      // A get of zero bytes clears the flag too if something is stored, even though it returns 0.
      // On an empty buffer the flag stays as it was.
      if (r > 0 || (n == 0 && !model.empty())) model_over = 0;
    } else if (op == 2) {
      bool stored = cb.store_received(next);
      ASSERT_EQ(stored, model.size() < kLen);
      if (stored) model.push_back(next); else model_over = 1;
      ++next;
    } else if (op == 3 || op == 4) {
      std::optional<uint8_t> b = op == 3 ? cb.take_byte() : cb.fetch_for_transmit();
      ASSERT_EQ(b.has_value(), !model.empty()) << step;
      if (b) {
        ASSERT_EQ(*b, model.front()) << step;
        model.pop_front();
        // Only take_byte() clears the flag; fetch_for_transmit() leaves it, so an emptied buffer
        // can still have it set.
        if (op == 3) model_over = 0;
      }
    } else if (rng() % 50 == 0) {
      // The extra 1 in 50 draw keeps resets rare, giving the buffer time to fill between them.
      cb.reset_circ_buffer();
      model.clear();
      model_over = 0;
    }
    ASSERT_EQ(cb.check_circ_buffer_fill(), static_cast<int16_t>(model.size())) << step;
    ASSERT_EQ(cb.check_circ_buffer_over(), model_over) << step;
    ASSERT_GE(cb.head_ptr(), cb.buf_adrs());
    ASSERT_LE(cb.head_ptr(), cb.buf_end());
    ASSERT_GE(cb.tail_ptr(), cb.buf_adrs());
    ASSERT_LE(cb.tail_ptr(), cb.buf_end());
    // Adding kLen first keeps the unsigned subtraction from going below zero: head 2 and tail 11
    // give (2 + 13 - 11) % 13 = 4. A full buffer gives 0, hence the modulo on the model's size as
    // well.
    std::size_t gap = (offset_of(cb, cb.head_ptr()) + kLen - offset_of(cb, cb.tail_ptr())) % kLen;
    ASSERT_EQ(gap, model.size() % kLen) << step;
  }
}

}  // namespace
}  // namespace configurator
