// One block of the "C" command: read back from the monitor and judged only on
// replies that prove themselves. Noise on the line can flip bits in a reply;
// the XOR checksum misses two flips of the same bit, so one reply that
// differs from the file is not yet a difference: a second one must agree.
#include <array>
#include <optional>
#include <span>

#include "flashprog/bloc_reply.h"
#include "flashprog/errors.h"
#include "flashprog/frames.h"
#include "flashprog/sleep.h"
#include "flashprog/transfer.h"

namespace flashprog {

namespace {

constexpr int kReads = 3;

// Ticks that a whole reply takes at `baudrate` (10 bits a byte, 18.2 ticks a
// second), rounded up, and 2 more for an adapter that holds bytes back.
int32_t reply_ticks(uint32_t baudrate) {
  const uint64_t bit_ticks = static_cast<uint64_t>(kBlocReplySize) * 10 * 182;  // in tenths
  const uint64_t per_tick = static_cast<uint64_t>(baudrate) * 10;
  return static_cast<int32_t>((bit_ticks + per_tick - 1) / per_tick) + 2;
}

// The first whole, checked reply for `block` among the bytes waiting, from
// whichever STX it starts at: bytes in front of it are no part of it.
std::optional<Bloc> waiting_reply(const MonitorLink& link, uint16_t block) {
  std::array<uint8_t, MonitorLink::kRingSize> bytes{};
  const int n = link.unread();
  for (int i = 0; i < n; ++i) bytes[i] = link.look_at(i);
  const std::span<const uint8_t> all(bytes.data(), static_cast<size_t>(n));
  for (int i = 0; i + kBlocReplySize <= n; ++i)
    if (bytes[i] == STX)
      if (auto b = verified_bloc_reply(all.subspan(static_cast<size_t>(i)), block)) return b;
  return std::nullopt;
}

}  // namespace

errors Transfer::compare_bloc(uint16_t bloc_add, const Bloc& mem_bloc) {
  const uint16_t block = static_cast<uint16_t>(bloc_add / 8);
  // Checked replies that differ from the file, each waiting for one that agrees.
  std::array<Bloc, kReads> differing{};
  int differing_count = 0;
  auto confirms = [&](const Bloc& b) {
    for (int i = 0; i < differing_count; ++i)
      if (differing[i] == b) return true;
    return false;
  };

  for (int read = 0; read < kReads; ++read) {
    link_.leer_int_puffer();
    s_.bloc_nr = (s_.bloc_nr & 0xFFFF0000u) | block;
    const bool in_time = orders_.read_bloc(false) != RXERROR;  // says "no response" itself

    // A reply that has begun gets the time it takes on the line; one that
    // has not begun is waited for until a key, as the read order's reply always was.
    std::optional<int32_t> deadline;
    std::optional<Bloc> reply;
    for (;;) {
      const int32_t now = host_.clock.now();
      if (!deadline && link_.byte_waiting()) deadline = platform::ticks_after(now, reply_ticks(s_.baudrate));
      reply = waiting_reply(link_, block);
      if (reply || host_.keyboard.peek() != 0 || link_.lost()) break;
      if (deadline && platform::tick_after(now, *deadline)) break;
      sleep_until_woken(host_, deadline ? std::optional<int32_t>(platform::ticks_after(*deadline, 1)) : std::nullopt);
    }
    if (!reply && link_.lost()) return LINELOST;  // said by the command loop
    if (!reply && host_.keyboard.peek() != 0) {
      con_.cprintf("       user abort !!!\r\n");  // the key stays for the command loop
      return USERBREAK;
    }

    const bool differs = reply && *reply != mem_bloc;
    if (differs && confirms(*reply)) {
      con_.cprintf("\n\r     differences founded in bloc %d !!!", block);
      area_.rollscreen();
      link_.leer_int_puffer();
      return DATADIFF;
    }
    // A reply too late already stopped the run; it is read no more.
    if (!in_time || (reply && !differs)) {
      link_.leer_int_puffer();
      return in_time ? NOERROR : RXERROR;
    }
    if (differs) differing[differing_count++] = *reply;
  }

  area_.rollscreen();
  if (differing_count > 0)
    con_.cprintf("\n\r     replies for bloc %d do not agree, read %d times !!!", block, kReads);
  else
    con_.cprintf("\n\r     short or damaged replies for bloc %d, read %d times !!!", block, kReads);
  area_.rollscreen();
  link_.leer_int_puffer();
  return RXERROR;
}

}  // namespace flashprog
