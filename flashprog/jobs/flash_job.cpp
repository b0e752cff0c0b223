#include "flashprog/jobs/flash_job.h"

#include <cstdio>

#include "cli/count_words.h"
#include "flashprog/bloc_reply.h"
#include "flashprog/frames.h"
#include "flashprog/jobs/exit_codes.h"
#include "flashprog/jobs/job_link.h"
#include "flashprog/jobs/reply_search.h"
#include "flashprog/jobs/start_address_text.h"
#include "platform/line_tasks.h"
#include "platform/regular_file.h"
#include "platform/safe_file_writer.h"
#include "platform/termination.h"

namespace flashprog::jobs {

namespace {

// What ends a job early: its exit code and what to tell.
struct JobFailure {
  int code;
  std::string message;
};

std::string hex5(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%05X", static_cast<unsigned>(v));
  return buf;
}

std::string hex2(uint8_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(v));
  return buf;
}

// Ticks that `bytes` take on the line at `baud` (10 bits each), rounded up.
int32_t line_ticks(size_t bytes, uint32_t baud) {
  // At 9600 baud 9 bytes are 90 bits or 9.4 ms: less than a tick, cut to 0 by the cast and made 1
  // by the addition, so the result is never 0.
  const double seconds = static_cast<double>(bytes) * 10 / baud;
  return static_cast<int32_t>(seconds * platform::kTicksPerSecond) + 1;
}

// The version reply: STX, address, 'V', four characters, ETX, checksum.
constexpr size_t kVersionReplySize = 9;

// The version in a whole, checked version reply among `bytes`.
struct VersionSearch {
  std::optional<std::string> version;
  bool damaged = false;
};

VersionSearch version_reply(const std::vector<uint8_t>& bytes) {
  const ReplySearch found = find_reply(bytes, kVersionReplySize, [](std::span<const uint8_t> r) {
    return r[2] == 'V' && whole_frame(r);
  });
  VersionSearch v;
  v.damaged = found.damaged;
  if (found.at) v.version = std::string(bytes.begin() + static_cast<std::ptrdiff_t>(*found.at + 3),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(*found.at + 7));
  return v;
}

// The first whole, checked reply for `block` among `bytes`.
struct BlockSearch {
  std::optional<Bloc> bloc;
  bool damaged = false;
};

BlockSearch block_reply(const std::vector<uint8_t>& bytes, uint16_t block) {
  const ReplySearch found = find_reply(bytes, kBlocReplySize, [block](std::span<const uint8_t> r) {
    return verified_bloc_reply(r, block).has_value();
  });
  BlockSearch b;
  b.damaged = found.damaged;
  if (found.at) b.bloc = verified_bloc_reply(std::span(bytes).subspan(*found.at), block);
  return b;
}

// The job's waits, through which a stop because another line failed comes
// (LineTaskStopped): while a block is being programmed it is only noted,
// and the wait returns as a wait may, early; the block's end throws it.
class StopAtBlockEnd : public platform::Waiter {
 public:
  explicit StopAtBlockEnd(platform::Waiter& inner) : inner_(inner) {}
  void wait(std::optional<int32_t> deadline) override {
    held([&] { inner_.wait(deadline); });
  }
  void wait_for_line(std::optional<int32_t> deadline) override {
    held([&] { inner_.wait_for_line(deadline); });
  }

  void begin_block() { in_block_ = true; }
  bool stop_noted() const { return stop_.has_value(); }
  void end_block() {
    in_block_ = false;
    if (stop_) throw *stop_;
  }

 private:
  template <class F>
  void held(F wait) {
    try {
      wait();
    } catch (const platform::LineTaskStopped& s) {
      if (!in_block_) throw;
      stop_ = s;
    }
  }

  platform::Waiter& inner_;
  bool in_block_ = false;
  std::optional<platform::LineTaskStopped> stop_;
};

class Job {
 public:
  Job(const JobOptions& o, JobEnvironment env)
      : o_(o),
        env_(env),
        waits_(env.waiter),
        link_(env.open_serial, waits_, env.clock),
        clock_(env.clock),
        fine_(env.fine_clock) {
    r_.kind = o.kind;
    r_.device = o.device;
    r_.baud = o.baud;
    r_.axis = o.axis;
    r_.file = o.file;
    r_.output = o.output;
  }

  JobResult run() {
    const int64_t start = fine_.now_us();
    try {
      work();
    } catch (const JobFailure& f) {
      r_.exit_status = f.code;
      r_.error = f.message;
    } catch (const platform::TerminationRequested& t) {
      env_.progress.end();
      r_.signal = t.signal;
      r_.exit_status = kExitSignalBase + t.signal;
      r_.error = "stopped by " + cli::signal_name(t.signal) + done_so_far();
    } catch (const platform::LineTaskStopped& s) {
      r_.stopped = true;
      r_.exit_status = s.status;
      r_.error = s.what() + done_so_far();
    }
    env_.progress.end();
    r_.seconds.total = platform::seconds_between(start, fine_.now_us());
    link_.close();
    return r_;
  }

 private:
  void work() {
    std::vector<ImageBlock> blocks;
    if (o_.kind == JobKind::kProgram || o_.kind == JobKind::kVerify) {
      std::optional<ImageRead> read;
      if (!env_.image) {
        read = load_firmware(o_);
        if (!read->image) throw JobFailure{kExitFile, read->error.message};
      }
      const FirmwareImage& image = env_.image ? *env_.image : *read->image;
      r_.start = image.start;
      r_.lowest = image.lowest();
      r_.highest = image.highest();
      blocks = image.blocks();
      r_.blocks = static_cast<int>(blocks.size());
      r_.bytes = blocks.size() * kBlocSize;
    } else if (o_.kind == JobKind::kRead) {
      const uint32_t first = o_.read_from / kBlocSize, last = (o_.read_to - 1) / kBlocSize;
      r_.blocks = static_cast<int>(last - first + 1);
      r_.bytes = static_cast<uint64_t>(r_.blocks) * kBlocSize;
      // Nothing is sent before the file can be made and has its room on the
      // disk; a job that fails or is stopped leaves no half file under the name.
      const uint64_t size = o_.read_to - o_.read_from;
      if (!out_.open(o_.output) || !out_.reserve(has_extension(o_.output, ".hex") ? intel_hex_size(o_.read_from, size) : size))
        throw JobFailure{kExitFile, "cannot write " + o_.output + ": " + out_.error()};
    }

    if (std::string why = link_.open(o_.device, o_.baud); !why.empty()) throw JobFailure{kExitPort, why};
    reach_monitor();

    switch (o_.kind) {
      case JobKind::kProgram:
        program(blocks);
        if (o_.verify_after) verify(blocks);
        break;
      case JobKind::kVerify: verify(blocks); break;
      case JobKind::kRead: read_out(); break;
      case JobKind::kMonitorVersion: break;  // the version came with the monitor
      default: break;
    }
    if (r_.exit_status == kExitOk && o_.boot) {
      send_or_lose(order_frame(o_.axis, 'B', ' '));
      r_.booted = true;
    }
    summarise();
  }

  // What the job had done when it stopped, for its last line.
  std::string done_so_far() const {
    const auto total = static_cast<uint64_t>(r_.blocks);
    switch (o_.kind) {
      case JobKind::kProgram:
        if (r_.blocks_verified > 0 || (o_.verify_after && r_.blocks_programmed == r_.blocks))
          return " after " + std::string(r_.blocks == 1 ? "the " : "all ") + cli::counted(total, "block") +
                 (r_.blocks == 1 ? " was" : " were") + " programmed and " + std::to_string(r_.blocks_verified) +
                 " verified";
        return cli::done_so_far(static_cast<uint64_t>(r_.blocks_programmed), total, "block", "programmed");
      case JobKind::kVerify:
        return cli::done_so_far(static_cast<uint64_t>(r_.blocks_verified), total, "block", "verified");
      case JobKind::kRead:
        return cli::done_so_far(static_cast<uint64_t>(r_.blocks_read), total, "block", "read") + "; " +
               o_.output + " not written";
      default: return "";
    }
  }

  // Always throws, so code after a call counts on the line being there.
  void lost() {
    std::string why = link_.lost_reason();
    // rfind from position 0 matches only a prefix: the device is put in front unless the reason
    // begins with it already.
    if (why.rfind(o_.device, 0) != 0) why = o_.device + ": " + why;
    throw JobFailure{kExitLineLost, "line lost: " + why + done_so_far()};
  }

  void send_or_lose(std::span<const uint8_t> bytes, JobLink::Answer answer = JobLink::Answer::kFollows) {
    if (!link_.send(bytes, answer)) lost();
  }

  // The reset, then the monitor request once a tick until an ACK comes; all
  // of it again when the window passes without one. A byte 0x06 is also what
  // noise on the line brings now and then: the monitor is reached only once
  // it answers the version order with a sound reply.
  void reach_monitor() {
    const int64_t start = fine_.now_us();
    int acknowledged = 0;
    for (int attempt = 0; attempt < kMonitorTries; ++attempt) {
      if (!request_monitor()) continue;
      ++acknowledged;
      if (std::optional<std::string> v = ask_version()) {
        r_.monitor_version = *v;
        r_.seconds.monitor = platform::seconds_between(start, fine_.now_us());
        return;
      }
    }
    const std::string axis = std::to_string(o_.axis), resets = std::to_string(kMonitorTries) + " resets";
    if (acknowledged == 0)
      throw JobFailure{kExitNoMonitor, "the monitor did not answer the monitor request on axis " + axis + " (" + resets +
                                           ", " + std::to_string(kMonitorWindowTicks * 10 / 182) +
                                           " s of requests after each)"};
    throw JobFailure{kExitNoMonitor, "the monitor was not reached on axis " + axis + ": an ACK came after " +
                                         std::to_string(acknowledged) + " of " + resets +
                                         ", but no sound reply to the version order (" +
                                         std::to_string(kVersionTries) + " tries after each)"};
  }

  // One reset and the window of monitor requests after it; true when an ACK came.
  bool request_monitor() {
    link_.drop_received();
    send_or_lose(order_frame(o_.axis, 'C', 'H'));
    const int32_t window_end = platform::ticks_after(clock_.now(), kMonitorWindowTicks);
    int32_t cycle = clock_.now();
    while (!platform::tick_after(clock_.now(), window_end)) {
      link_.drop_received();
      // The ACK to the request before may come while this one goes out: it counts.
      send_or_lose(kMonitorRequest, JobLink::Answer::kAny);
      cycle = platform::ticks_after(cycle, 1);
      auto acked = [this] {
        for (uint8_t b : link_.received())
          if (b == ACK) return true;
        return false;
      };
      if (link_.wait_until(acked, cycle)) {
        link_.drop_received();
        return true;
      }
      if (link_.lost()) lost();
    }
    return false;
  }

  // The version order until a sound reply comes; a damaged one is asked
  // again as soon as it is whole.
  std::optional<std::string> ask_version() {
    for (int attempt = 0; attempt < kVersionTries; ++attempt) {
      if (attempt > 0) ++r_.retries;
      link_.drop_received();
      send_or_lose(order_frame(o_.axis, 'V', ' '));
      VersionSearch v;
      link_.wait_until(
          [&] {
            v = version_reply(link_.received());
            return v.version || v.damaged;
          },
          platform::ticks_after(clock_.now(), line_ticks(kVersionReplySize, o_.baud) + kAckTicks));
      if (link_.lost()) lost();
      if (v.version) return v.version;
    }
    return std::nullopt;
  }

  // A block frame until it is acknowledged. Sent again after a NAK, another
  // byte or none: the monitor only clears bits of the flash, so the same
  // bytes programmed twice leave the flash as programming them once does.
  void program(const std::vector<ImageBlock>& blocks) {
    const int64_t start = fine_.now_us();
    env_.progress.begin("programming", r_.blocks, r_.bytes);
    for (const ImageBlock& b : blocks) {
      const auto frame = bloc_frame(o_.axis, static_cast<uint16_t>(b.address / 16), b.bytes);
      std::string last;
      bool acked = false;
      waits_.begin_block();
      // A stop is taken at the answer to the frame sent: no try after it.
      for (int attempt = 0; attempt < kBlockTries && !acked && !waits_.stop_noted(); ++attempt) {
        if (attempt > 0) ++r_.retries;
        link_.drop_received();
        send_or_lose(frame);  // the answer is the first byte after the frame's end
        const bool answered = link_.wait_until([this] { return !link_.received().empty(); },
                                               platform::ticks_after(clock_.now(), kAckTicks));
        if (link_.lost()) lost();
        const uint8_t answer = answered ? link_.received().front() : 0;
        acked = answered && answer == ACK;
        if (!answered)
          last = "not answered";
        else if (answer == NAK)
          last = "refused with NAK";
        else if (!acked)
          last = "answered with " + hex2(answer) + " instead of ACK";
      }
      if (acked) ++r_.blocks_programmed;
      waits_.end_block();
      if (!acked) {
        env_.progress.end();
        throw JobFailure{kExitRefused, "block at " + hex5(b.address) + " " + last + " " + std::to_string(kBlockTries) +
                                           " times" + done_so_far()};
      }
      env_.progress.update(r_.blocks_programmed, static_cast<uint64_t>(r_.blocks_programmed) * kBlocSize);
    }
    env_.progress.end();
    r_.seconds.program = platform::seconds_between(start, fine_.now_us());
  }

  // Block `block` (flash address / 128) as the monitor holds it. A reply is
  // believed when it equals `expected` or a reply before it: the checksum
  // alone misses two flips of one bit.
  Bloc read_block(uint32_t block, const Bloc* expected) {
    const auto number = static_cast<uint16_t>(block);
    const auto order = orderdata_frame(o_.axis, 'R', number);
    const int32_t reply_ticks = line_ticks(kBlocReplySize, o_.baud) + kAckTicks;
    std::vector<Bloc> seen;
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
      if (attempt > 0) ++r_.retries;
      link_.drop_received();
      send_or_lose(order);
      BlockSearch found;
      // A damaged reply is asked again as soon as it is whole.
      link_.wait_until(
          [&] {
            found = block_reply(link_.received(), number);
            return found.bloc || found.damaged;
          },
          platform::ticks_after(clock_.now(), reply_ticks));
      if (link_.lost()) lost();
      if (!found.bloc) continue;
      const Bloc& reply = *found.bloc;
      if (expected && reply == *expected) return reply;
      for (const Bloc& s : seen)
        if (s == reply) return reply;
      seen.push_back(reply);
    }
    env_.progress.end();
    const std::string what = seen.empty() ? "no whole reply" : "replies that did not agree";
    throw JobFailure{kExitRefused, "reading the block at " + hex5(block * kBlocSize) + ": " + what + " in " +
                                       std::to_string(kReadTries) + " tries" + done_so_far()};
  }

  void verify(const std::vector<ImageBlock>& blocks) {
    const int64_t start = fine_.now_us();
    env_.progress.begin("verifying", r_.blocks, r_.bytes);
    for (const ImageBlock& b : blocks) {
      const Bloc flash = read_block(b.address / kBlocSize, &b.bytes);
      if (flash != b.bytes) {
        ++r_.differing_blocks;
        for (size_t i = 0; i < kBlocSize; ++i) {
          if (flash[i] == b.bytes[i]) continue;
          ++r_.differing_bytes;
          if (r_.differences.size() < kDifferencesNamed)
            r_.differences.push_back({b.address + static_cast<uint32_t>(i), b.bytes[i], flash[i]});
        }
      }
      ++r_.blocks_verified;
      env_.progress.update(r_.blocks_verified, static_cast<uint64_t>(r_.blocks_verified) * kBlocSize);
    }
    env_.progress.end();
    r_.seconds.verify = platform::seconds_between(start, fine_.now_us());
    if (r_.differing_bytes > 0) {
      std::string named;
      for (const Difference& d : r_.differences)
        named += (named.empty() ? "" : ", ") + hex5(d.address) + " (file " + hex2(d.file) + ", flash " + hex2(d.flash) + ")";
      r_.exit_status = kExitMismatch;
      r_.error = "verify: " + cli::counted(r_.differing_bytes, "byte") + " in " +
                 std::to_string(r_.differing_blocks) + " of " +
                 cli::counted(static_cast<uint64_t>(r_.blocks), "block") +
                 (r_.differing_bytes == 1 ? " differs from " : " differ from ") + o_.file + "; first at " + named;
      return;
    }
    r_.verified = true;
  }

  void read_out() {
    const int64_t start = fine_.now_us();
    const uint32_t first = o_.read_from / kBlocSize;
    std::vector<uint8_t> bytes;
    bytes.reserve(r_.bytes);
    env_.progress.begin("reading", r_.blocks, r_.bytes);
    for (int i = 0; i < r_.blocks; ++i) {
      const Bloc b = read_block(first + static_cast<uint32_t>(i), nullptr);
      bytes.insert(bytes.end(), b.begin(), b.end());
      ++r_.blocks_read;
      env_.progress.update(r_.blocks_read, static_cast<uint64_t>(r_.blocks_read) * kBlocSize);
    }
    env_.progress.end();
    r_.seconds.read = platform::seconds_between(start, fine_.now_us());
    const size_t skip = o_.read_from - first * kBlocSize;
    const std::span<const uint8_t> wanted(bytes.data() + skip, o_.read_to - o_.read_from);
    const std::string contents = has_extension(o_.output, ".hex") ? write_intel_hex(o_.read_from, wanted)
                                                                   : std::string(wanted.begin(), wanted.end());
    out_.write(contents);
    if (!out_.commit()) throw JobFailure{kExitFile, "cannot write " + out_.name() + ": " + out_.error()};
  }

  void summarise() {
    const std::string range = r_.lowest ? " (" + hex5(*r_.lowest) + ".." + hex5(*r_.highest) + ")" : "";
    const std::string blocks = cli::counted(static_cast<uint64_t>(r_.blocks), "block") + ", " +
                               cli::counted(r_.bytes, "byte") + range;
    switch (o_.kind) {
      case JobKind::kProgram:
        r_.summary = (r_.verified ? "programmed and verified " : "programmed ") + blocks;
        if (o_.verify_after && !r_.verified) r_.summary = "programmed " + blocks + ", verify failed";
        break;
      case JobKind::kVerify:
        r_.summary = r_.verified ? "verified " + blocks + ": the flash equals " + o_.file : "verify failed: " + blocks;
        break;
      case JobKind::kRead:
        r_.summary = "read " + hex5(o_.read_from) + ".." + hex5(o_.read_to - 1) + " (" +
                     cli::counted(o_.read_to - o_.read_from, "byte") + ") into " + o_.output;
        break;
      case JobKind::kMonitorVersion: r_.summary = "monitor version " + r_.monitor_version; break;
      default: break;
    }
    r_.summary += " on axis " + std::to_string(o_.axis);
    if (r_.booted) r_.summary += "; user program started";
    if (r_.start)
      r_.summary += "; start address " + start_address_text(*r_.start) + " in the file, not sent";
  }

  const JobOptions& o_;
  JobEnvironment env_;
  StopAtBlockEnd waits_;
  JobLink link_;
  platform::TickClock& clock_;
  platform::MicrosecondClock& fine_;
  platform::SafeFileWriter out_;  // --read's file
  JobResult r_;
};

}  // namespace

// Reads the whole file into memory, then lets `address` choose: set, the bytes are a raw binary
// for that place; not set, they must be Intel HEX.
ImageRead load_firmware(const JobOptions& o) {
  ImageRead r;
  platform::OpenedFile f = platform::open_regular_file(o.file);
  if (!f.stream) {
    r.error = {0, o.file + ": " + f.why_not};
    return r;
  }
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.stream.get())) > 0) {
    bytes.append(buf, n);
    // Tested after each piece of at most 64 KiB, so the limit is passed by one piece at the most;
    // exactly 64 MiB is accepted.
    if (bytes.size() > 64u * 1024 * 1024) {
      r.error = {0, o.file + ": larger than any firmware file (64 MiB)"};
      return r;
    }
  }
  // fread returns 0 at the end and on an error alike; without this a half-read binary would pass
  // for a whole one.
  if (std::ferror(f.stream.get())) {
    r.error = {0, o.file + ": cannot be read to its end"};
    return r;
  }
  if (o.address) {
    r = read_raw_binary(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), *o.address);
  } else {
    r = read_intel_hex(bytes);
  }
  if (!r.image) r.error.message = o.file + (r.error.line ? " line " + std::to_string(r.error.line) : "") + ": " + r.error.message;
  return r;
}

JobResult run_flash_job(const JobOptions& options, JobEnvironment env) { return Job(options, env).run(); }

}  // namespace flashprog::jobs
