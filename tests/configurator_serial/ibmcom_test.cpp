/*
 * Drives IbmCom against a line held in memory and checks both ends: what the driver returns to its
 * caller, and what reached the line. Settings go in through init_port, the device opens in
 * init_handl, and from then on the test plays the hardware by pushing received bytes in and
 * draining queued ones. Tables cover the settings, the queue limits and the line errors; single
 * tests cover closing, losing and reopening a line. Calls with a bad port number are checked
 * beside the good ones.
 */
#include "platform/serial_port.h"
#include "configurator/serial/ibmcom.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "fake_serial_port.h"

namespace configurator {
namespace {

using serialtest::FakeLine;

// Counts up from first and wraps after 255, so neighbouring bytes differ and a lost or swapped one
// shows in a comparison.
std::vector<uint8_t> bytes_from(uint8_t first, std::size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

class IbmComTest : public ::testing::Test {
 protected:
  // Opens port 1 at the configurator's settings.
  void open_port1() {
    // Code 96 stands for 9600 baud. The order matters: init_port only records the settings while
    // the port is closed, init_handl opens with them, and init_buffer_out then drops output queued
    // earlier. A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(com.init_port(1, 96, 'n', 8, 1), 1);
    ASSERT_EQ(com.init_handl(1), 1);
    com.init_buffer_out(1);
    ASSERT_NE(line.port, nullptr);
  }

  // Declared before the driver, so it is destroyed after it. The driver still closes its port on
  // the way out, and that port writes to this object.
  FakeLine line;
  IbmCom com{line.opener()};
};

// ---- init_port ----

struct AcceptCase {
  // The members up to stopbits are the arguments of init_port; rate and line_parity are what the
  // line must then be opened with.
  const char* name;
  int port, baud;
  char parity;
  int databits, stopbits;
  long rate;
  char line_parity;
};
// Found by GoogleTest through the argument's namespace, so a failing row is shown by its name
// rather than as raw bytes.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }


class InitPortAcceptTest : public IbmComTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(InitPortAcceptTest, SettingsReachTheLineWhenItOpens) {
  const AcceptCase& c = GetParam();
  ASSERT_EQ(com.init_port(c.port, c.baud, c.parity, c.databits, c.stopbits), 1);
  EXPECT_TRUE(line.opened_paths.empty());  // recorded only
  ASSERT_EQ(com.init_handl(c.port), 1);
  ASSERT_EQ(line.open_settings.size(), 1u);
  const platform::LineSettings& s = line.open_settings[0];
  EXPECT_EQ(s.baud, c.rate);
  EXPECT_EQ(s.parity, c.line_parity);
  EXPECT_EQ(s.data_bits, c.databits);
  EXPECT_EQ(s.stop_bits, c.stopbits);
}

// A speed may be given as a short code or, for some speeds, in full: 19 and 19200 both open at
// 19200. Just the low 16 bits count, so -27136, which is 38400 - 65536, gives 38400, and 65536 +
// 96 gives code 96. Upper-case parity letters reach the line in lower case.
INSTANTIATE_TEST_SUITE_P(
    Table, InitPortAcceptTest,
    ::testing::Values(AcceptCase{"Code19", 1, 19, 'n', 8, 1, 19200, 'n'},
                      AcceptCase{"Rate19200UpperN", 1, 19200, 'N', 8, 1, 19200, 'n'},
                      AcceptCase{"Code38Even7Two", 2, 38, 'e', 7, 2, 38400, 'e'},
                      AcceptCase{"Rate38400AsInt", 3, 38400, 'n', 8, 1, 38400, 'n'},
                      AcceptCase{"Rate38400As16BitPattern", 4, -27136, 'n', 8, 1, 38400, 'n'},
                      AcceptCase{"Rate300Odd5", 1, 300, 'o', 5, 1, 300, 'o'},
                      AcceptCase{"Code3UpperE6", 1, 3, 'E', 6, 1, 300, 'e'},
                      AcceptCase{"Code96", 1, 96, 'n', 8, 1, 9600, 'n'},
                      AcceptCase{"Rate9600UpperO", 1, 9600, 'O', 8, 2, 9600, 'o'},
                      AcceptCase{"Rate1200", 1, 1200, 'n', 8, 1, 1200, 'n'},
                      AcceptCase{"Code24", 1, 24, 'n', 8, 1, 2400, 'n'},
                      AcceptCase{"Code48", 1, 4800, 'n', 8, 1, 4800, 'n'},
                      AcceptCase{"Code6", 1, 6, 'n', 8, 1, 600, 'n'},
                      AcceptCase{"Code56", 1, 56, 'n', 8, 1, 57600, 'n'},
                      AcceptCase{"Code112", 1, 112, 'n', 8, 1, 115200, 'n'},
                      AcceptCase{"Only16BitsCount", 1, 65536 + 96, 'n', 8, 1, 9600, 'n'}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefuseCase {
  const char* name;
  int port, baud;
  char parity;
  int databits, stopbits;
};
void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }


class InitPortRefuseTest : public IbmComTest, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(InitPortRefuseTest, RefusedAndTheLineKeepsItsSettings) {
  const RefuseCase& c = GetParam();
  // Recorded first so that a refused call has something to spoil. 38400 differs from the speeds in
  // the table and from the 9600 used when nothing was recorded, so a leaked or lost setting would
  // show below.
  ASSERT_EQ(com.init_port(1, 38, 'n', 8, 1), 1);
  EXPECT_EQ(com.init_port(c.port, c.baud, c.parity, c.databits, c.stopbits), 0);
  ASSERT_EQ(com.init_handl(1), 1);
  EXPECT_EQ(line.open_settings.at(0).baud, 38400);
  EXPECT_EQ(line.open_settings.at(0).parity, 'n');
  EXPECT_EQ(line.open_settings.at(0).data_bits, 8);
  EXPECT_EQ(line.open_settings.at(0).stop_bits, 1);
  // Refused on the open line too, without reconfiguring it.
  EXPECT_EQ(com.init_port(c.port, c.baud, c.parity, c.databits, c.stopbits), 0);
  EXPECT_TRUE(line.configured.empty());
}

// Each row puts one argument out of range and leaves the others good. 57600 and 115200 are refused
// when written in full, though the codes 56 and 112 select those speeds. The bounds are 5 to 8
// data bits, 1 or 2 stop bits and ports 1 to 4.
INSTANTIATE_TEST_SUITE_P(Table, InitPortRefuseTest,
                         ::testing::Values(RefuseCase{"Rate57600", 1, 57600, 'n', 8, 1},
                                           RefuseCase{"Rate115200", 1, 115200, 'n', 8, 1},
                                           RefuseCase{"Rate14400", 1, 14400, 'n', 8, 1},
                                           RefuseCase{"CodeZero", 1, 0, 'n', 8, 1},
                                           RefuseCase{"ParityX", 1, 9600, 'x', 8, 1},
                                           RefuseCase{"ParityNul", 1, 9600, '\0', 8, 1},
                                           RefuseCase{"NineDataBits", 1, 9600, 'n', 9, 1},
                                           RefuseCase{"FourDataBits", 1, 9600, 'n', 4, 1},
                                           RefuseCase{"NoStopBit", 1, 9600, 'n', 8, 0},
                                           RefuseCase{"ThreeStopBits", 1, 9600, 'n', 8, 3},
                                           RefuseCase{"Port5", 5, 9600, 'n', 8, 1},
                                           RefuseCase{"Port0", 0, 9600, 'n', 8, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IbmComTest, InitPortOnAnOpenLineReconfiguresIt) {
  open_port1();
  EXPECT_EQ(com.init_port(1, 19, 'n', 8, 1), 1);
  ASSERT_EQ(line.configured.size(), 1u);
  EXPECT_EQ(line.configured[0].baud, 19200);

  // The arguments are good this time and it is the line that says no. The driver must then keep
  // 19200, neither taking over the failed 38400 nor falling back to the 9600 of the first open.
  line.configure_ok = false;
  EXPECT_EQ(com.init_port(1, 38, 'n', 8, 1), 0);
  // A later reopen uses the speed the line accepted last.
  ASSERT_EQ(com.reset_port(1), 1);
  ASSERT_EQ(com.init_handl(1), 1);
  EXPECT_EQ(line.open_settings.back().baud, 19200);
}

// ---- init_handl, device paths ----

TEST_F(IbmComTest, PortsUseTheirDefaultDevicesUnlessOverridden) {
  EXPECT_EQ(com.device_path(1), platform::com_port_device(1));
  EXPECT_EQ(com.device_path(4), platform::com_port_device(4));
  EXPECT_EQ(com.device_path(5), "");
  com.set_device_path(2, "/tmp/adapter");
  // There is no port 7: the call must neither fail nor touch the path of another port.
  com.set_device_path(7, "/tmp/ignored");
  ASSERT_EQ(com.init_handl(2), 1);
  ASSERT_EQ(com.init_handl(3), 1);
  EXPECT_EQ(line.opened_paths, (std::vector<std::string>{"/tmp/adapter", platform::com_port_device(3)}));
}

TEST_F(IbmComTest, InitHandlWithoutInitPortOpensAtTheConfiguratorsLine) {
  ASSERT_EQ(com.init_handl(1), 1);
  EXPECT_EQ(line.open_settings.at(0).baud, 9600);
  EXPECT_EQ(line.open_settings.at(0).parity, 'n');
  EXPECT_EQ(line.open_settings.at(0).data_bits, 8);
  EXPECT_EQ(line.open_settings.at(0).stop_bits, 1);
}

TEST_F(IbmComTest, InitHandlRefusesABadPortNumber) {
  EXPECT_EQ(com.init_handl(0), 0);
  // The message names the port, as there is no device path to name for it.
  EXPECT_NE(com.last_error().find("COM0"), std::string::npos);
  EXPECT_EQ(com.init_handl(5), 0);
  EXPECT_TRUE(line.opened_paths.empty());
}

TEST_F(IbmComTest, InitHandlReportsWhyTheDeviceWouldNotOpen) {
  line.refuse_open = platform::com_port_device(1) + ": Device or resource busy (is another program using it?)";
  EXPECT_EQ(com.init_handl(1), 0);
  EXPECT_EQ(com.last_error(), line.refuse_open);
  // A line that never opened does not count as lost, which is kept for one that was open and went
  // away.
  EXPECT_FALSE(com.line_lost(1));
}

TEST_F(IbmComTest, InitHandlNamesTheDeviceWhenTheOpenerGivesNoReason) {
  // An opener that fails without a text.
  IbmCom silent([](const std::string&, const platform::LineSettings&) { return platform::OpenResult{}; });
  // With an empty error from the opener the driver has to word its own message, and the path in it
  // is what tells the user which device to look at.
  silent.set_device_path(1, "/tmp/nothing-here");
  EXPECT_EQ(silent.init_handl(1), 0);
  EXPECT_NE(silent.last_error().find("/tmp/nothing-here"), std::string::npos);
}

// Opening discards stale input but keeps orders queued while the port was closed: the 3 bytes are
// still there after init_handl. A caller that doesn't want them sent must call init_buffer_out
// after opening, as the fixture does.
TEST_F(IbmComTest, InitHandlEmptiesTheInputBufferButNotTheOutput) {
  com.in_buffer(1).store_received(0x41);
  uint8_t order[3] = {1, 2, 3};
  ASSERT_EQ(com.putsi_com(1, order, 3), 1);
  ASSERT_EQ(com.init_handl(1), 1);
  EXPECT_EQ(com.in_buffer(1).check_circ_buffer_fill(), 0);
  EXPECT_EQ(com.out_buffer(1).check_circ_buffer_fill(), 3);
  EXPECT_TRUE(line.port->has_handlers());
  com.init_buffer_out(1);
  EXPECT_EQ(com.out_buffer(1).check_circ_buffer_fill(), 0);
}

TEST_F(IbmComTest, SecondInitHandlLetsTheFirstLineGo) {
  open_port1();
  ASSERT_EQ(com.init_handl(1), 1);
  EXPECT_EQ(line.closes, 1);
  EXPECT_EQ(line.opened_paths.size(), 2u);
  // This reaches the second port. The first must be destroyed before the second is built, because
  // a port's destructor clears line.port whichever port it points to.
  line.port->receive({0x02});
  EXPECT_EQ(com.check_port_hw(1), 1);
}

// ---- putsi_com and the transmit side ----

struct PutCase {
  // A result of 1 means the whole block was queued and 0 that none of it was; queued_after is the
  // fill expected in either case.
  const char* name;
  std::size_t queued_before;
  std::size_t n;
  int16_t result;
  std::size_t queued_after;
};
void PrintTo(const PutCase& c, std::ostream* os) { *os << c.name; }


class PutsiComTest : public IbmComTest, public ::testing::WithParamInterface<PutCase> {};

TEST_P(PutsiComTest, QueuesAllOrNothingAndKicksTheTransmitter) {
  const PutCase& c = GetParam();
  open_port1();
  auto before = bytes_from(0, c.queued_before);
  if (c.queued_before > 0) {
    ASSERT_EQ(com.putsi_com(1, before.data(), static_cast<uint16_t>(before.size())), 1);
  }
  // Read after the filling call, which kicks the transmitter itself. The put under test must add
  // exactly one kick, even when it is refused or empty.
  int kicks = line.kicks;
  auto data = bytes_from(100, c.n);
  EXPECT_EQ(com.putsi_com(1, data.data(), static_cast<uint16_t>(c.n)), c.result);
  EXPECT_EQ(line.kicks, kicks + 1);
  EXPECT_EQ(com.out_buffer(1).check_circ_buffer_fill(), static_cast<int16_t>(c.queued_after));
}

// The queue holds 80 bytes. With 75 waiting, 5 more just fit, while 6 would make 81 and are
// refused whole, leaving 75. A block of 81 can never fit, so waiting for room would not help it.
INSTANTIATE_TEST_SUITE_P(Table, PutsiComTest,
                         ::testing::Values(PutCase{"EightyIntoEmpty", 0, 80, 1, 80},
                                           PutCase{"EightyOne", 0, 81, 0, 0},
                                           PutCase{"Nothing", 0, 0, 0, 0},
                                           PutCase{"SixInto75", 75, 6, 0, 75},
                                           PutCase{"FiveInto75", 75, 5, 1, 80},
                                           PutCase{"OneIntoFull", 80, 1, 0, 80}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IbmComTest, QueuedBytesLeaveInOrderThroughTheTransmitSource) {
  open_port1();
  auto a = bytes_from(0, 50), b = bytes_from(50, 30), c = bytes_from(80, 40);
  ASSERT_EQ(com.putsi_com(1, a.data(), 50), 1);
  ASSERT_EQ(com.putsi_com(1, b.data(), 30), 1);
  // 50 + 30 bytes fill all 80 places. The refused block must leave no part of itself behind, or
  // the retry below would send some bytes twice and the run from 0 to 119 would not match.
  ASSERT_EQ(com.putsi_com(1, c.data(), 40), 0);  // full
  std::vector<uint8_t> sent = line.port->drain_transmitter();
  ASSERT_EQ(com.putsi_com(1, c.data(), 40), 1);  // wraps round the storage
  std::vector<uint8_t> rest = line.port->drain_transmitter();
  sent.insert(sent.end(), rest.begin(), rest.end());
  EXPECT_EQ(sent, bytes_from(0, 120));
  EXPECT_EQ(com.out_buffer(1).check_circ_buffer_fill(), 0);
}

// Each block putsi_com queues is a frame to the transmitter, which hands
// it on whole where it can.
TEST_F(IbmComTest, EachQueuedBlockIsAFrameToTheTransmitter) {
  using Frames = std::vector<size_t>;
  open_port1();
  auto order = bytes_from(0, 10), read_back = bytes_from(10, 6);
  ASSERT_EQ(com.putsi_com(1, order.data(), 10), 1);
  ASSERT_EQ(com.putsi_com(1, read_back.data(), 6), 1);
  EXPECT_EQ(line.port->frames(), (Frames{10, 6}));
  // Takes 4 bytes of the 10-byte order, so its frame shrinks to 6 while the one behind it keeps
  // its length.
  line.port->drain_transmitter(4);
  EXPECT_EQ(line.port->frames(), (Frames{6, 6})) << "what is left of the first";
  ASSERT_EQ(com.putsi_com(1, order.data(), 10), 1);
  EXPECT_EQ(line.port->frames(), (Frames{6, 6, 10}));
  line.port->drain_transmitter();
  EXPECT_EQ(line.port->frames(), Frames{});
  ASSERT_EQ(com.putsi_com(1, order.data(), 10), 1);
  com.init_buffer_out(1);
  EXPECT_EQ(line.port->frames(), Frames{}) << "emptied with the buffer";
  ASSERT_EQ(com.putsi_com(1, read_back.data(), 6), 1);
  // Fetching straight from the buffer goes round the transmit source, yet the frame must follow: 6
  // queued less 1 fetched leaves 5.
  com.out_buffer(1).fetch_for_transmit();  // taken some other way
  EXPECT_EQ(line.port->frames(), Frames{5});
}

TEST_F(IbmComTest, EmptyPutKicksAnIdleTransmitterThatFindsNothing) {
  open_port1();
  // A null pointer is fine with a length of zero. The single kick also shows that opening the port
  // gave none of its own.
  EXPECT_EQ(com.putsi_com(1, nullptr, 0), 0);
  EXPECT_EQ(line.kicks, 1);
  EXPECT_TRUE(line.port->drain_transmitter().empty());
}

TEST_F(IbmComTest, PutOnABadPortNumberQueuesNothing) {
  uint8_t b = 1;
  EXPECT_EQ(com.putsi_com(0, &b, 1), 0);
  EXPECT_EQ(com.putsi_com(5, &b, 1), 0);
  // Unlike in_buffer and out_buffer, which throw on a bad port number, this call passes over it in
  // silence.
  com.init_buffer_out(9);  // ignored
}

// ---- check_port_hw, getc_com, gets_com ----

TEST_F(IbmComTest, CheckPortHwCountsWaitingBytes) {
  EXPECT_EQ(com.check_port_hw(1), 0);  // not open yet: nothing waiting
  open_port1();
  EXPECT_EQ(com.check_port_hw(1), 0);
  line.port->receive({1, 2, 3});
  EXPECT_EQ(com.check_port_hw(1), 3);
}

TEST_F(IbmComTest, CheckPortHwRefusesBadPortNumbers) {
  // -1 is kept for a bad port number. Line errors give values below -1, so a caller can tell the
  // two apart.
  EXPECT_EQ(com.check_port_hw(0), -1);
  EXPECT_EQ(com.check_port_hw(5), -1);
}

struct LineErrorCase {
  const char* name;
  platform::LineErrors errors;
  int16_t result;
};
void PrintTo(const LineErrorCase& c, std::ostream* os) { *os << c.name; }


class LineErrorTest : public IbmComTest, public ::testing::WithParamInterface<LineErrorCase> {};

// A pending error takes the place of the count for one call and costs the oldest byte: of 0x10,
// 0x20 and 0x30 the first goes, the next call counts 2, and reading resumes at 0x20.
TEST_P(LineErrorTest, ReportedOnceAsMinusTheStatusAndOneByteDropped) {
  const LineErrorCase& c = GetParam();
  open_port1();
  line.port->receive({0x10, 0x20, 0x30});
  line.pending_errors = c.errors;
  int16_t r = com.check_port_hw(1);
  EXPECT_EQ(r, c.result);
  EXPECT_LT(r, -1);
  EXPECT_EQ(com.check_port_hw(1), 2);
  EXPECT_EQ(com.getc_com(1), 0x20);
}

// The errors are listed as overrun, parity, framing, break. Each kind adds its own bit to 0x60:
// 0x02, 0x04, 0x08 and 0x10, so framing with break is 0x60 + 0x08 + 0x10 = 0x78, returned negated.
// How often an error occurred doesn't matter: two framing errors still give 0x68.
INSTANTIATE_TEST_SUITE_P(Table, LineErrorTest,
                         ::testing::Values(LineErrorCase{"Overrun", {1, 0, 0, 0}, -0x62},
                                           LineErrorCase{"Parity", {0, 1, 0, 0}, -0x64},
                                           LineErrorCase{"Framing", {0, 0, 2, 0}, -0x68},
                                           LineErrorCase{"Break", {0, 0, 0, 1}, -0x70},
                                           LineErrorCase{"FramingAndBreak", {0, 0, 1, 1}, -0x78}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IbmComTest, LineErrorWithNothingWaitingStillReports) {
  open_port1();
  // Three overruns make one report, the same -0x62 as a single one. There is no byte to drop, and
  // the count must come out as 0 afterwards, not below it.
  line.pending_errors.overrun = 3;
  EXPECT_EQ(com.check_port_hw(1), -0x62);
  EXPECT_EQ(com.check_port_hw(1), 0);
}

TEST_F(IbmComTest, GetcComOnAnEmptyBufferGives255AndChangesNothing) {
  open_port1();
  CircBuffer& in = com.in_buffer(1);
  // The tail must stay where it is: if an empty read moved it, the next byte to arrive would be
  // skipped or the fill miscounted.
  const uint8_t* tail = in.tail_ptr();
  EXPECT_EQ(com.getc_com(1), 255);
  EXPECT_EQ(in.tail_ptr(), tail);
  EXPECT_EQ(in.check_circ_buffer_fill(), 0);
  EXPECT_EQ(com.getc_com(0), 255);
  EXPECT_EQ(com.getc_com(5), 255);
}

TEST_F(IbmComTest, GetcComTakesTheOldestByte) {
  open_port1();
  line.port->receive({0x02, 0x00, 0xFF, 0x03});
  EXPECT_EQ(com.getc_com(1), 0x02);
  EXPECT_EQ(com.getc_com(1), 0x00);
  // A received 0xFF reads the same as the 255 of an empty buffer. Only a count from check_port_hw
  // beforehand tells them apart.
  EXPECT_EQ(com.getc_com(1), 0xFF);
  EXPECT_EQ(com.check_port_hw(1), 1);
  EXPECT_EQ(com.getc_com(1), 0x03);
  EXPECT_EQ(com.check_port_hw(1), 0);
}

// One byte more than the 2000 places. The newest is dropped and the waiting ones stay untouched,
// so the reads below yield arriving[0] and then the 1999 bytes up to arriving[1999]. Taking a
// single byte already clears the overflow mark.
TEST_F(IbmComTest, ReceivedBeyond2000AreDroppedUntilABytesIsTaken) {
  open_port1();
  std::vector<uint8_t> arriving(2001);
  for (std::size_t i = 0; i < arriving.size(); ++i) arriving[i] = static_cast<uint8_t>(i * 7 + 1);
  line.port->receive(arriving);
  EXPECT_EQ(com.check_port_hw(1), 2000);
  EXPECT_EQ(com.in_buffer(1).check_circ_buffer_over(), 1);

  EXPECT_EQ(com.getc_com(1), arriving[0]);
  EXPECT_EQ(com.in_buffer(1).check_circ_buffer_over(), 0);
  std::vector<uint8_t> rest(1999);
  EXPECT_EQ(com.gets_com(rest.data(), 1999, 1), 1999);
  EXPECT_EQ(rest, std::vector<uint8_t>(arriving.begin() + 1, arriving.begin() + 2000));
  EXPECT_EQ(com.check_port_hw(1), 0);
}

TEST_F(IbmComTest, GetsComMovesWaitingBytes) {
  open_port1();
  line.port->receive({5, 6, 7});
  uint8_t out[8] = {};
  // A zero or negative count and a bad port number all move nothing, so the three bytes are still
  // waiting for the reads that follow.
  EXPECT_EQ(com.gets_com(out, 0, 1), 0);
  EXPECT_EQ(com.gets_com(out, -3, 1), 0);
  EXPECT_EQ(com.gets_com(out, 8, 0), 0);
  EXPECT_EQ(com.gets_com(out, 2, 1), 2);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 6);
  // Asks for 8 with one byte left: the call returns what is there instead of waiting for more. The
  // byte goes to the start of the array again, over the 5.
  EXPECT_EQ(com.gets_com(out, 8, 1), 1);
  EXPECT_EQ(out[0], 7);
}

// ---- reset_port, line_lost ----

TEST_F(IbmComTest, ResetPortClosesTheLineAndKeepsTheBuffers) {
  open_port1();
  line.port->receive({1, 2});
  uint8_t order[4] = {9, 9, 9, 9};
  ASSERT_EQ(com.putsi_com(1, order, 4), 1);
  EXPECT_EQ(com.reset_port(1), 1);
  EXPECT_EQ(line.closes, 1);
  EXPECT_EQ(line.port, nullptr);  // let go of the device
  // Received bytes outlive the line and can still be read after closing, and unsent orders stay
  // queued until init_buffer_out drops them.
  EXPECT_EQ(com.check_port_hw(1), 2);
  EXPECT_EQ(com.out_buffer(1).check_circ_buffer_fill(), 4);
  EXPECT_EQ(com.getc_com(1), 1);
  // Queuing on a closed port neither fails nor reaches a line.
  EXPECT_EQ(com.putsi_com(1, order, 4), 1);
}

TEST_F(IbmComTest, ResetPortRefusesABadPortNumber) {
  EXPECT_EQ(com.reset_port(0), 0);
  EXPECT_EQ(com.reset_port(5), 0);
  EXPECT_EQ(com.reset_port(2), 1);  // never opened: nothing to do
}

TEST_F(IbmComTest, ReopenAfterResetPortWorks) {
  open_port1();
  ASSERT_EQ(com.reset_port(1), 1);
  ASSERT_EQ(com.init_handl(1), 1);
  line.port->receive({0x33});
  EXPECT_EQ(com.getc_com(1), 0x33);
}

TEST_F(IbmComTest, LineLostFollowsTheOpenLine) {
  EXPECT_FALSE(com.line_lost(1));
  open_port1();
  EXPECT_FALSE(com.line_lost(1));
  line.lost = true;
  EXPECT_TRUE(com.line_lost(1));
  EXPECT_FALSE(com.line_lost(2));
  EXPECT_FALSE(com.line_lost(0));
  // The fake line still reports itself lost here, but once the port is closed on purpose there is
  // no open line left to lose.
  com.reset_port(1);
  EXPECT_FALSE(com.line_lost(1));
}

TEST_F(IbmComTest, LostLineTakesEveryBlockAndItGoesNowhere) {
  open_port1();
  uint8_t order[10] = {2, '1', 'R', '0', '0', '0', '0', '0', 3, 0};
  ASSERT_EQ(com.putsi_com(1, order, 10), 1);
  line.lost = true;
  // The first order kicked the transmitter while the line was up. From here on the number must
  // stand still, since there is nobody left to kick.
  const int kicks = line.kicks;
  // Far more than the 80 places: nothing fills up and nothing waits.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(com.putsi_com(1, order, 10), 1) << i;
  EXPECT_EQ(com.out_buffer(1).check_circ_buffer_fill(), 0) << "the queued order went with the line";
  EXPECT_EQ(line.kicks, kicks);
  // Zero length gives 0 on a lost line as on a good one, so success is reported just for blocks
  // that hold something.
  EXPECT_EQ(com.putsi_com(1, order, 0), 0) << "nothing is still nothing";
  EXPECT_EQ(com.lost_reason(1), "hung up");
}

TEST_F(IbmComTest, LostLineStaysLostUntilItOpensAgain) {
  open_port1();
  line.lost = true;
  // The driver is asked while the line is down, so it has seen the loss before the line comes
  // back.
  ASSERT_TRUE(com.line_lost(1));
  line.lost = false;  // the device is back, but not yet opened again
  EXPECT_TRUE(com.line_lost(1));
  line.refuse_open = platform::com_port_device(1) + ": No such file or directory";
  // The failed reopen leaves the port lost but replaces the reason, so the caller sees what stands
  // in the way now rather than what first broke the line.
  EXPECT_EQ(com.init_handl(1), 0);
  EXPECT_TRUE(com.line_lost(1)) << "a failed try changes nothing";
  EXPECT_EQ(com.lost_reason(1), platform::com_port_device(1) + ": No such file or directory") << "the reason is the latest";
  uint8_t b = 7;
  // Still swallowed, not queued: otherwise this byte would go out after the reopen, ahead of fresh
  // orders.
  EXPECT_EQ(com.putsi_com(1, &b, 1), 1);
  EXPECT_EQ(com.out_buffer(1).check_circ_buffer_fill(), 0);

  line.refuse_open.clear();
  // A successful open alone ends the lost state. It also clears the reason and reuses the recorded
  // path and settings, so init_port need not be called again.
  ASSERT_EQ(com.init_handl(1), 1);
  EXPECT_FALSE(com.line_lost(1));
  EXPECT_EQ(com.lost_reason(1), "");
  EXPECT_EQ(line.opened_paths.back(), platform::com_port_device(1)) << "the same device";
  EXPECT_EQ(line.open_settings.back().baud, 9600) << "at the same speed";
  ASSERT_EQ(com.putsi_com(1, &b, 1), 1);
  EXPECT_EQ(line.port->drain_transmitter(), std::vector<uint8_t>{7}) << "bytes flow again";
}

TEST_F(IbmComTest, DestroyingTheDriverClosesTheLine) {
  {
    // Shares the fixture's line, but the fixture's own driver never opens here, so the one close
    // counted below belongs to this driver's destructor.
    IbmCom other(line.opener());
    ASSERT_EQ(other.init_handl(3), 1);
  }
  EXPECT_EQ(line.closes, 1);
  EXPECT_EQ(line.port, nullptr);
}

// These return references and have no value to spare for an error, so a bad port number throws
// where the other calls return one. Port 4 shows the sizes hold for the last port as well: 2000
// bytes in, 80 out.
TEST_F(IbmComTest, BufferAccessRejectsBadPortNumbers) {
  EXPECT_THROW(com.in_buffer(0), std::out_of_range);
  EXPECT_THROW(com.out_buffer(5), std::out_of_range);
  EXPECT_EQ(com.in_buffer(4).buf_length(), 2000);
  EXPECT_EQ(com.out_buffer(4).buf_length(), 80);
}

}  // namespace
}  // namespace configurator
