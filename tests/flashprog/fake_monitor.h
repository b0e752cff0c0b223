// An in-process flash monitor on the other end of TARN's line, under the
// test's control: it records every byte and frame, programs a flash image,
// answers reads and the version, and acknowledges the monitor request. Its
// replies reach the program when the test host pumps.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flashprog/frames.h"
#include "platform/serial_opener.h"

namespace tarntest {

class FakeMonitor {
 public:
  enum class BlocAnswer { Ack, Nak, Silent, Other };

  FakeMonitor();

  // Behaviour.
  BlocAnswer bloc_answer = BlocAnswer::Ack;
  int nak_from_bloc = 0;        // 1-based: this block frame and later get bloc_answer; 0: all of them
  bool answer_reads = true;
  bool answer_version = true;
  std::string version = "0501";
  std::string version_prefix;   // bytes sent in front of the version reply
  int requests_before_ack = 1;  // the n-th "MR" gets the ACK
  // Set: what the n-th "MR" (1-based) gets instead, "" for nothing.
  std::function<std::string(int request)> answer_request;
  // Replaces the reply to a read of `block` (for short or damaged replies).
  std::function<std::optional<std::string>(uint16_t block)> read_reply;

  std::vector<uint8_t> flash;   // 1 MiB, erased = 0xFF

  // What the program did.
  struct BlocFrame {
    uint16_t number;            // flash address / 16
    flashprog::Bloc data;
  };
  std::vector<BlocFrame> blocs;          // every block frame, in order
  std::vector<uint16_t> reads;           // every read order's block number
  std::vector<std::string> frames;       // every frame, STX through checksum
  std::string raw;                       // every byte
  int monitor_requests = 0;
  bool refuse_open = false;     // every open fails, like a missing device
  int opens = 0;
  long last_baud = 0;
  std::vector<std::string> opened_paths;

  platform::SerialOpener opener();
  bool line_open() const { return port_open_; }
  // The line's service: takes what the program queued, then delivers
  // everything waiting to the program; true when something moved.
  bool pump();
  // Queues bytes for the program as if the drive sent them.
  void queue(const std::string& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

  // The reply to a read order of `block`, as the drive writes it.
  std::string dump_reply(uint16_t block) const;

 private:
  friend class FakeMonitorPort;
  void take(uint8_t b);
  void handle(const std::string& frame);

  std::string collecting_;
  bool in_frame_ = false;
  bool checksum_next_ = false;
  char last_raw_ = 0;
  std::deque<uint8_t> out_;
  std::function<void(uint8_t)> handler_;
  platform::TransmitSource* source_ = nullptr;
  bool port_open_ = false;
};

}  // namespace tarntest
