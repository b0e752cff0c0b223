// The configurator's side of the conversation with the drives: frames handed
// to the port with one paced retry, the read-back after every single write,
// answers taken out of the received text into the parameter table (only those
// whose checksum is right), the scan of the line and the connection check.
// It draws nothing: it reports what the screen shows (LinkScreen).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "configurator/frames.h"
#include "configurator/serial/ibmcom.h"
#include "configurator/tables.h"
#include "configurator/type_ahead.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace configurator {

// What the link is given. The three numbers belong to the main loop and are
// read at the moment they matter (the read-back rule looks at the mode of
// the write, the indicator at the axis selected when it is checked).
struct LinkContext {
  IbmCom& com;
  int port;
  platform::TickClock& clock;
  platform::Waiter& waiter;
  TypeAhead& keys;  // emptied of waiting keys before each sleep
  ParamTable& params;
  const int16_t& mode;
  const int16_t& axe_add;
  const int32_t& delta_50ms;
};

class DriveLink {
 public:
  static constexpr int kReceiveTextSize = 1200;  // tbuf2
  static constexpr int kTrimLength = 200;
  static constexpr int16_t kNoAnswer = 17;       // rx_last_axeadd after a check
  static constexpr int16_t kScanParameter = 16;
  // The longest the scan lets the output buffer drain: 80 bytes take less
  // than two ticks at 9600 bit/s.
  static constexpr int32_t kDrainTicks = 4;
  static constexpr int kScanAxes = 15;

  explicit DriveLink(const LinkContext& context) : c_(context) {}

  void send_order(int axe_add, int orderh, int orderl);
  // After a write 'W' to a non-zero axis, outside the bulk send, the short
  // read of the same parameter follows.
  void send_order_data(int axe_add, int order, int adresse, int param);
  void send_special_order(const char* s);

  // Queues the frame; when it does not fit, waits until it does, at most
  // past the next tick, and tries once more, then lets it go.
  void send_com(int port, const uint8_t* outstr, int nr);

  // Takes the received bytes into the receive text and every complete answer
  // out of it. Returns the number of ETX bytes consumed. An answer is complete
  // with the checksum byte after its ETX; one whose checksum is wrong is
  // dropped as if it had never come.
  int readcom();
  // The seven characters (address character to the last hex digit) of the
  // last answer taken while offline, once: the screen echoes them.
  std::optional<std::string> take_echo() { return std::exchange(echo_, std::nullopt); }
  // Asks axes 1 to 15 in turn with the short read of parameter 16, each
  // given one to two ticks, once the answers to the orders sent before have
  // had as long to come in; `told` hears of each axis as soon as its wait is
  // over, whether it answered within it.
  void search_activ_add(const std::function<void(int axis, bool answered)>& told);
  // Whether the most recent answer accepted since the last check came from
  // the selected axis; starts a new period of observation.
  bool connection_check();
  // Nothing received before counts for the next check.
  void forget_answers() { rx_last_axeadd_ = kNoAnswer; }

  // Values the operator set while offline (typed, changed with +/-, loaded
  // from a file) are his: the answers of orders sent before F8 may still be
  // on their way and must not put the drive's old values over them. Released
  // when the program goes online again and reads the drive anew.
  void hold(int p) { held_.set(static_cast<size_t>(p)); }
  void hold_all() { held_.set(); }
  void release_held() { held_.reset(); }

  // What has reached the line, in bytes of the orders queued since start-up:
  // those the transmitter has taken from the output buffer. Once the line is
  // found lost, held until it is open again at what had been taken a tick
  // before: the line may have been gone that long before anything could
  // tell, and what was sent into it meanwhile reached nobody.
  int64_t bytes_taken() const;
  // Once a pass: notes what has been taken by this tick.
  void note_tick();
  // Where the last data order ends in those bytes; nothing when it went
  // nowhere (a lost line, or a buffer still full at the retry).
  std::optional<int64_t> last_data_order_end() const { return last_data_order_end_; }
  // The line was found lost (by send_com or the main loop): what the output
  // buffer still holds will never leave.
  void note_line_lost();
  // Opened again, with the output buffer emptied.
  void line_opened_again();

  void clear_receive_text();
  // Received bytes wait in the port for the next readcom.
  bool bytes_waiting();
  // Free places in the port's output buffer.
  int output_room() const;

  std::string_view receive_text() const { return std::string_view(tbuf2_.data()); }
  int16_t rx_last_axeadd() const { return rx_last_axeadd_; }
  // Answers dropped for a wrong checksum: since start-up, and since the last
  // good answer (a drive that computes it otherwise drops every one).
  unsigned bad_checksums() const { return bad_checksums_; }
  unsigned bad_checksums_in_a_row() const { return bad_checksums_in_a_row_; }

 private:
  // Sleeps until the tick count is past `deadline` (one to two ticks for
  // clock() + delta_50ms).
  void sleep_past(int32_t deadline);
  // Sleeps until the output buffer is empty, so that the next order goes on
  // the line at once; false when it did not drain within kDrainTicks. A lost
  // line drains nothing and is not waited for.
  bool let_output_drain();
  void take_answer(int e);
  // Counts a frame of `n` bytes put into the output buffer of a live line.
  void queued(int n);
  // The checksum byte after the ETX at e matches the frame from e - 8 to e.
  bool checksum_right(int e) const;
  // Removes the text through position e; returns the new length.
  int drop_through(int e, int len);

  LinkContext c_;
  std::array<uint8_t, kOutstrSize> outstr_{};
  std::array<char, kReceiveTextSize> tbuf2_{};
  int16_t tbuf2_len_ = 0;
  int16_t rx_last_axeadd_ = 0;
  uint16_t axes_heard_ = 0;  // a bit for each axis 0..15 that answered, during a scan's wait
  std::optional<std::string> echo_;
  int64_t bytes_queued_ = 0;
  std::optional<int64_t> taken_at_loss_;
  int32_t noted_tick_ = 0;
  int64_t taken_this_tick_ = 0, taken_a_tick_before_ = 0;
  std::optional<int64_t> last_frame_end_;  // of the last frame handed to send_com
  std::optional<int64_t> last_data_order_end_;
  unsigned bad_checksums_ = 0;
  unsigned bad_checksums_in_a_row_ = 0;
  std::bitset<kParamCount> held_;
};

}  // namespace configurator
