// "T" and "C" as the operator runs them, against the in-process monitor:
// each row a small HEX file, what goes on the line and what the screen says.
#include <gtest/gtest.h>

#include <functional>

#include "tests/flashprog/hex_text.h"
#include "tests/flashprog/tarn_harness.h"

namespace tarntest {
namespace {

using flashprog::Bloc;

// Both texts are searched for in what the screen shows, so they have to keep the spelling the
// program prints, letter for letter. The runner picks one by the case's command and also checks
// that it is absent when a case expects no success.
constexpr const char* kProgrammed = "programmation succesfully ended.";
constexpr const char* kCompared = "comparison succesfully ended.";

// Sixteen records of sixteen bytes from 0x0000: every byte holds its address.
std::string two_blocks() {
  // The 256 bytes fill exactly two blocks of 128, 0x00 to 0x7F and 0x80 to 0xFF. Since each record
  // starts counting at its own address, flash byte 0x85 must end up as 0x85, and a byte put in the
  // wrong place shows by its value. With the end record the file has 17 records, which is the
  // "read line  17" some cases look for.
  std::string s;
  for (int a = 0; a < 0x100; a += 16) s += data(static_cast<uint16_t>(a), counting(16, static_cast<uint8_t>(a)));
  return s;
}

// The file's bytes put into the monitor's flash, as a programming run leaves them.
void preload(FakeMonitor& m, uint32_t address, const std::vector<uint8_t>& bytes) {
  // Writes straight into the fake's flash array, past the line, so neither the frame list nor the
  // read list grows and a case's expectations count the program's own traffic alone. The bytes
  // replace what was there; the rest of the flash keeps its contents.
  for (size_t i = 0; i < bytes.size(); ++i) m.flash[address + i] = bytes[i];
}

// A field left out is still an expectation: frames and reads are compared as whole lists, so an
// empty list means that nothing of the kind may go on the line, and success left at false means
// that the closing message must not appear. A refusal case therefore needs just its file and its
// error text to prove that the flash was left alone.
struct TransferCase {
  const char* name;
  std::string file;
  // Also decides which of the two closing messages the runner looks for: 'C' takes the
  // comparison's, any other letter the programming one.
  char command = 'T';
  // Runs once the harness exists and the command and path are scripted, but before the program
  // starts, so it can change the monitor's answers or its flash in time for the first frame.
  std::function<void(TarnHarness&)> setup = {};
  // A frame's number is its block's address divided by 16, so neighbouring blocks are 8 apart:
  // address 0x0080 gives 0x0008 and 0x10000 gives 0x1000. A frame the monitor refuses is listed as
  // well.
  std::vector<uint16_t> frames = {};  // numbers of the block frames sent
  // Counted in whole blocks, address divided by 128, unlike the frame numbers: 0x10000 gives 512,
  // or 0x0200. A number that stands twice means the block was read again, which happens after a
  // damaged reply and also to confirm a difference.
  std::vector<uint16_t> reads = {};   // blocks read back
  // Each text may stand anywhere on the screen. "{file}" in it is replaced by the path that was
  // typed, which differs from run to run because the directory is a temporary one.
  std::vector<std::string> shown = {};
  bool success = false;
  // Runs last, for what the lists and texts can't say: single flash bytes, the contents of a
  // frame, keys left over, or a message that must be missing.
  std::function<void(TarnHarness&)> check = {};
  // Typed at the question in place of the file's path; "{dir}" is a directory.
  std::optional<std::string> typed = {};
};

// Tests are named by their case, not by a dump of its bytes.
inline void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }
class Transfer : public testing::TestWithParam<TransferCase> {};

// Builds a fresh directory, harness and monitor for each case, scripts the keys, runs the program
// until it wants a key nobody scripted, and then judges by the line traffic first and the screen
// second. The checks are EXPECTs, so one failure still lets the others report.
TEST_P(Transfer, Run) {
  const TransferCase& c = GetParam();
  TempDir dir;
  std::string path = dir.put("f.hex", c.file);
  // The replacement goes into path itself, not just into the keys, because "{file}" in the
  // expected texts is filled from path further down. For "{dir}" a real directory with a .hex name
  // is made, so the name alone gives the program no reason to refuse it.
  if (c.typed) {
    path = *c.typed;
    if (path == "{dir}") {
      path = dir.file("sub.hex");
      std::filesystem::create_directory(path);
    }
  }
  TarnHarness t;
  t.host.press(c.command);
  // The carriage return ends the answer to the file question; the keys are taken in the order they
  // were scripted, so the command has to be pressed first.
  t.host.press_text(path + "\r");
  if (c.setup) c.setup(t);  // after the command: keys it scripts come later
  // The return value is not needed: a transfer that ends, well or badly, leaves the program
  // waiting for its next command, where the host runs out of keys and run() comes back.
  t.run();

  // Just the numbers are pulled out, so that one comparison covers how many frames went out, which
  // ones and in what order. Their contents are left to a case's check.
  std::vector<uint16_t> frames;
  for (const auto& b : t.monitor.blocs) frames.push_back(b.number);
  EXPECT_EQ(frames, c.frames);
  EXPECT_EQ(t.monitor.reads, c.reads);

  // The 25 rows are joined without line breaks, so a message that wraps at the right edge, as one
  // with a long temporary path may, is still found as one piece.
  std::string text;
  for (int r = 1; r <= 25; ++r) text += t.host.row(r);
  for (std::string s : c.shown) {
    // s is a copy, so the shared case keeps its placeholder. The 6 is the length of "{file}", and
    // the first occurrence alone is replaced, which means an expected text can hold the path once.
    if (auto at = s.find("{file}"); at != std::string::npos) s.replace(at, 6, path);
    EXPECT_NE(text.find(s), std::string::npos) << "missing: " << s << "\n" << t.screen();
  }
  const char* done = c.command == 'C' ? kCompared : kProgrammed;
  // Compares found with expected in both directions, so an error case fails if the success message
  // is printed after the error.
  EXPECT_EQ(text.find(done) != std::string::npos, c.success) << t.screen();
  if (c.check) c.check(t);
}

// Names longer than DOS's keep the counting row's columns: the block count
// stays after "write bloc" at column 60, the name shows its end.
TEST(Transfer, LongFileNameLeavesTheCountersInTheirColumns) {
  TempDir dir;
  const std::string path = dir.put("firmware_release_2026_12_v3.hex", two_blocks() + kEnd);
  TarnHarness t;
  t.host.press('T');
  t.host.press_text(path + "\r");
  t.run();
  // Screen rows count from 1, so 0 is free to mean "not found yet". It also ends the loop at the
  // first match, and the ASSERT below keeps row 0 from reaching text_at.
  int row = 0;
  for (int r = 1; r <= 25 && !row; ++r)
    if (t.host.row(r).find("read line") != std::string::npos) row = r;
  ASSERT_NE(row, 0) << t.screen();
  // Reads 53 characters from column 11, so the text ends at column 63 and the four-wide block
  // count begins at column 60. The name has 12 places, as many as an 8.3 name with its dot: "~"
  // followed by the last 11 characters, "6_12_v3.hex". A name one character wider would push the
  // count to the right and fail the match.
  EXPECT_EQ(t.host.text_at(11, row, 53), "read line  17  from file ~6_12_v3.hex  write bloc   2") << t.screen();
}

// The index is checked by at(). The runner's comparison of the frame numbers doesn't stop the
// test, so a check may run after fewer frames than it expects, and then it fails with an exception
// instead of reading past the end.
const Bloc& frame(const TarnHarness& t, size_t i) { return t.monitor.blocs.at(i).data; }

INSTANTIATE_TEST_SUITE_P(
    Files, Transfer,
    testing::Values(
        TransferCase{.name = "two_blocks_numbered_0000_and_0008",
                     .file = two_blocks() + kEnd,
                     .frames = {0x0000, 0x0008},
                     .success = true,
                     .check =
                         [](TarnHarness& t) {
                           // One byte from the first block and two from the second. The last one
                           // tested is 0xFE and not 0xFF, because 0xFF is also what untouched
                           // flash holds and would prove nothing.
                           EXPECT_EQ(t.monitor.flash[0x00], 0x00);
                           EXPECT_EQ(t.monitor.flash[0x85], 0x85);
                           EXPECT_EQ(t.monitor.flash[0xFE], 0xFE);
                         }},
        TransferCase{.name = "record_at_0x70_fits_its_block",
                     .file = data(0x70, counting(16)) + kEnd,
                     .frames = {0x0000},
                     .success = true,
                     .check = [](TarnHarness& t) { EXPECT_EQ(frame(t, 0)[0x7F], 0x0F); }},
        TransferCase{.name = "record_at_0x71_is_too_long",
                     .file = data(0x71, counting(16)) + kEnd,
                     .shown = {" E R R O R : Record too long in line 1"}},
        TransferCase{.name = "upper_word_0001_puts_block_at_0x1000",
                     .file = upper_word(1) + data(0, counting(16)) + kEnd,
                     .frames = {0x1000},
                     .success = true,
                     .check =
                         [](TarnHarness& t) {
                           // The upper word 1 stands for 0x10000, and the 16 counting bytes must
                           // lie there from first to last. Address 0x0000 must still be erased:
                           // had the upper word been dropped, the byte there would be 0x00.
                           EXPECT_EQ(t.monitor.flash[0x10000], 0x00);
                           EXPECT_EQ(t.monitor.flash[0x1000F], 0x0F);
                           EXPECT_EQ(t.monitor.flash[0x0000], 0xFF);
                         }},
        TransferCase{.name = "compare_after_upper_word_0001_reads_block_512",
                     .file = upper_word(1) + data(0, counting(16)) + kEnd,
                     .command = 'C',
                     .reads = {0x0200, 0x0200},
                     .shown = {"differences founded in bloc 512 !!!"}},
        TransferCase{.name = "type_03_is_undefined",
                     .file = data(0, counting(16)) + record(0, 3, {0, 0, 0x10, 0}) + "\r\n" + kEnd,
                     .shown = {" E R R O R undefined record type 3 in file {file} line 2"}},
        TransferCase{.name = "type_05_is_undefined",
                     .file = record(0, 5, {0, 0, 0x10, 0}) + "\r\n" + kEnd,
                     .shown = {" E R R O R undefined record type 5 in file {file} line 1"}},
        // Sent again, the block would carry 0xFF where the first record was.
        TransferCase{.name = "block_left_and_reentered_stops_before_either_goes_on",
                     .file = data(0x0000, std::vector<uint8_t>(16, 0x11)) + data(0x0080, std::vector<uint8_t>(16, 0x22)) +
                             data(0x0010, std::vector<uint8_t>(16, 0x33)) + kEnd,
                     .frames = {0x0000},
                     .shown = {" E R R O R : Record out of address order in line 3",
                               "     > Bloc 0 comes back: the file must be sorted by address."},
                     .check = [](TarnHarness& t) { EXPECT_EQ(frame(t, 0)[0x00], 0x11); }},
        TransferCase{.name = "compare_of_a_block_left_and_reentered_stops_too",
                     .file = data(0x0000, std::vector<uint8_t>(16, 0x11)) + data(0x0080, std::vector<uint8_t>(16, 0x22)) +
                             data(0x0010, std::vector<uint8_t>(16, 0x33)) + kEnd,
                     .command = 'C',
                     .setup =
                         [](TarnHarness& t) {
                           // Both blocks match the file, so no difference can end the run before
                           // the order error does. Block 0 is read when the second record leaves
                           // it; block 1 is still waiting when the third record goes back, so it
                           // is not read at all.
                           preload(t.monitor, 0, std::vector<uint8_t>(16, 0x11));
                           preload(t.monitor, 0x80, std::vector<uint8_t>(16, 0x22));
                         },
                     .reads = {0},
                     .shown = {" E R R O R : Record out of address order in line 3",
                               "     > Bloc 0 comes back: the file must be sorted by address."}},
        TransferCase{.name = "block_left_for_another_64k_and_reentered_stops",
                     .file = upper_word(0) + data(0, counting(16)) + upper_word(1) + data(0, counting(16)) +
                             upper_word(0) + data(0x10, counting(16)) + kEnd,
                     .frames = {0x0000, 0x1000},
                     .shown = {" E R R O R : Record out of address order in line 6",
                               "     > Bloc 0 comes back: the file must be sorted by address."}},
        TransferCase{.name = "upper_word_repeated_inside_a_block_keeps_it_whole",
                     .file = upper_word(0) + data(0, counting(16)) + upper_word(0) + data(0x10, counting(16, 0x10)) + kEnd,
                     .frames = {0x0000},
                     .success = true,
                     .check = [](TarnHarness& t) { EXPECT_EQ(t.monitor.flash[0x00], 0x00); }},
        TransferCase{.name = "byte_order_mark_in_front_of_the_first_record_is_skipped",
                     .file = "\xEF\xBB\xBF" + two_blocks() + kEnd,
                     .frames = {0x0000, 0x0008},
                     .success = true,
                     .check =
                         [](TarnHarness& t) {
                           // These two bytes come from the first record, the one directly behind
                           // the mark. If the mark made the reader skip that record, they would
                           // still be 0xFF.
                           EXPECT_EQ(t.monitor.flash[0x00], 0x00);
                           EXPECT_EQ(t.monitor.flash[0x0F], 0x0F);
                           // 16 data records and the end record make 17, so the mark isn't counted
                           // as a word of its own.
                           EXPECT_NE(t.screen().find("read line  17"), std::string::npos) << t.screen();
                         }},
        TransferCase{.name = "compare_after_a_byte_order_mark_compares_the_first_record",
                     .file = "\xEF\xBB\xBF" + two_blocks() + kEnd,
                     .command = 'C',
                     .setup =
                         [](TarnHarness& t) {
                           // The flash equals the file except for byte 0x05, which lies in the
                           // first record, right behind the mark. Block 0 is read twice because a
                           // difference is reported only after a second reply shows it too.
                           preload(t.monitor, 0, counting(256));
                           t.monitor.flash[0x05] = 0x00;
                         },
                     .reads = {0, 0},
                     .shown = {"     differences founded in bloc 0 !!!"}},
        TransferCase{.name = "byte_order_mark_cut_short_is_text_glued_to_the_record",
                     .file = "\xEF\xBB" + two_blocks() + kEnd,
                     .shown = {" E R R O R : Record glued to other text in line 1"}},
        TransferCase{.name = "two_records_glued_stop_before_the_first_goes",
                     .file = data(0, counting(16)) + record(0x0080, 0, counting(16)) + record(0x0090, 0, counting(16)) +
                             "\r\n" + kEnd,
                     .shown = {" E R R O R : Record glued to other text in line 2"}},
        TransferCase{.name = "compare_of_two_records_glued_stops_too",
                     .file = record(0, 0, counting(16)) + record(0x0010, 0, counting(16, 0x10)) + "\r\n" + kEnd,
                     .command = 'C',
                     .setup = [](TarnHarness& t) { preload(t.monitor, 0, counting(16)); },
                     .shown = {" E R R O R : Record glued to other text in line 1"}},
        TransferCase{.name = "word_glued_in_front_of_a_record_stops",
                     .file = data(0, counting(16)) + "end" + record(0x10, 0, counting(16)) + "\r\n" + kEnd,
                     .shown = {" E R R O R : Record glued to other text in line 2"}},
        TransferCase{.name = "count_zero_opens_its_block_all_FF",
                     .file = record(0x0100, 0, {}) + "\r\n" + kEnd,
                     .frames = {0x0010},
                     .success = true,
                     .check =
                         [](TarnHarness& t) {
                           // Flash can't tell a block programmed with 0xFF from one never sent, so
                           // the frame itself is compared. A data record with no bytes still opens
                           // the block of its address, 0x0100, and every byte the file doesn't
                           // give goes out as 0xFF.
                           Bloc erased;
                           erased.fill(0xFF);
                           EXPECT_EQ(frame(t, 0), erased);
                         }},
        TransferCase{.name = "comments_and_blank_tokens_are_counted_and_skipped",
                     .file = "; made by hand\r\n \t \r\n" + data(0, counting(16)) + "trailing words\r\n" + kEnd,
                     .frames = {0x0000},
                     .success = true,
                     .check =
                         [](TarnHarness& t) {
                           // ";", "made", "by", "hand", the record, "trailing", "words", the end record.
                           EXPECT_NE(t.screen().find("read line   8"), std::string::npos) << t.screen();
                         }},
        TransferCase{.name = "fault_after_comment_names_its_token",
                     .file = "; note\r\n:02001000AG0044\r\n" + kEnd,
                     .shown = {"Character 0x47 is not a hex digit in line 3"}},
        TransferCase{.name = "empty_file_says_it_has_no_end_record",
                     .file = "",
                     .shown = {" E R R O R : No end-of-file record in file {file}"},
                     .check = [](TarnHarness& t) { EXPECT_EQ(t.screen().find("Last bloc"), std::string::npos); }},
        TransferCase{.name = "lower_case_digits_program_the_bytes_they_say",
                     .file = ":03000000abcdef96\r\n" + kEnd,
                     .frames = {0x0000},
                     .success = true,
                     .check =
                         [](TarnHarness& t) {
                           // The record's check byte is in lower case too: 0x03 + 0xAB + 0xCD +
                           // 0xEF is 0x26A, and 0x96 brings the sum to 0x300, whose low byte is
                           // zero.
                           EXPECT_EQ(t.monitor.flash[0], 0xAB);
                           EXPECT_EQ(t.monitor.flash[1], 0xCD);
                           EXPECT_EQ(t.monitor.flash[2], 0xEF);
                         }},
        TransferCase{.name = "character_not_a_hex_digit_stops_before_the_block_before",
                     .file = data(0, counting(16)) + ":02008000AG0044\r\n" + kEnd,
                     .shown = {" E R R O R : Character 0x47 is not a hex digit in line 2"}},
        TransferCase{.name = "record_shorter_than_its_count",
                     .file = ":10000000AABB\r\n" + kEnd,
                     .shown = {" E R R O R : Record shorter than its byte count in line 1"}},
        TransferCase{.name = "token_longer_than_RecFile",
                     .file = ":" + std::string(300, '0') + "\r\n" + kEnd,
                     .shown = {" E R R O R : Record longer than 255 characters in line 1"}},
        TransferCase{.name = "segment_other_than_0_stops_before_any_byte_lands",
                     .file = data(0, counting(16)) + segment(0x1000) + data(0, counting(16)) + kEnd,
                     .shown = {" E R R O R : Segment address 1000 (record type 2) not supported in line 2"}},
        TransferCase{.name = "segment_0_changes_nothing",
                     .file = upper_word(1) + segment(0) + data(0x0080, counting(16)) + kEnd,
                     .frames = {0x1008},
                     .success = true},
        TransferCase{.name = "upper_word_0x0010_stops_before_the_block_before",
                     .file = data(0, counting(16)) + upper_word(0x0010) + data(0, counting(16)) + kEnd,
                     .shown = {" E R R O R : Address 100000 beyond the flash memory in line 2"}},
        TransferCase{.name = "upper_word_with_wrong_checksum_stops",
                     .file = ":020000040001F8\r\n" + data(0, counting(16)) + kEnd,
                     .shown = {" E R R O R : Checksum not OK in line 1, F8"}},
        TransferCase{.name = "no_end_record_says_the_last_block_was_not_sent",
                     .file = data(0, counting(16)) + data(0x80, counting(16)),
                     .frames = {0x0000},
                     .shown = {" E R R O R : No end-of-file record in file {file}", "     > Last bloc not sent !"}},
        TransferCase{.name = "compare_without_end_record_says_the_last_block_was_not_compared",
                     .file = data(0, counting(16)),
                     .command = 'C',
                     .shown = {" E R R O R : No end-of-file record in file {file}", "     > Last bloc not compared !"}},
        TransferCase{.name = "wrong_checksum_stops_before_the_block_before",
                     .file = data(0, counting(16)) + ":0200800011227A\r\n" + kEnd,
                     .shown = {" E R R O R : Checksum not OK in line 2, 7A"}},
        TransferCase{.name = "nak_stops_the_transfer",
                     .file = two_blocks() + data(0x100, counting(16)) + kEnd,
                     .setup =
                         [](TarnHarness& t) {
                           // The monitor starts refusing at the second frame, counted from 1, so
                           // 0x0000 is accepted and 0x0008 is not. The file has a third block at
                           // 0x100; that its frame 0x0010 is missing from the list shows that the
                           // transfer really stopped.
                           t.monitor.bloc_answer = FakeMonitor::BlocAnswer::Nak;
                           t.monitor.nak_from_bloc = 2;
                         },
                     .frames = {0x0000, 0x0008},
                     .shown = {" E R R O R !", "     > NAK received from TARN. Transfer abborted !"},
                     .check =
                         [](TarnHarness& t) {
                           // What was acknowledged before the NAK stays in the flash; nothing is
                           // undone. Address 0x90 is in the refused block and keeps its erased
                           // value.
                           EXPECT_EQ(t.monitor.flash[0x10], 0x10);
                           EXPECT_EQ(t.monitor.flash[0x90], 0xFF);
                         }},
        TransferCase{.name = "other_byte_than_ack_stops_the_transfer",
                     .file = two_blocks() + kEnd,
                     .setup = [](TarnHarness& t) { t.monitor.bloc_answer = FakeMonitor::BlocAnswer::Other; },
                     .frames = {0x0000},
                     .shown = {"     > Acknoledge not received from TARN. Transfer abborted !"}},
        TransferCase{.name = "key_while_waiting_for_ack_stops_and_is_taken",
                     .file = two_blocks() + kEnd,
                     .setup =
                         [](TarnHarness& t) {
                           // With a silent monitor the wait for the acknowledge ends by the
                           // operator's key, here at tick 30, after the command and the path have
                           // been taken.
                           t.monitor.bloc_answer = FakeMonitor::BlocAnswer::Silent;
                           t.host.press('V', 30);
                         },
                     .frames = {0x0000},
                     .shown = {"     > Acknoledge not received from TARN. Transfer abborted !"},
                     .check =
                         [](TarnHarness& t) {
                           // The wait uses the key up: none is left over, and 'V' isn't run as the
                           // next command. The comparison that waits for a reply does the opposite
                           // and leaves its key for the command prompt.
                           EXPECT_EQ(t.host.keys_left(), 0u);
                           EXPECT_EQ(t.screen().find("Monitor version"), std::string::npos) << "the key ran no command";
                         }},
        TransferCase{.name = "compare_of_an_equal_flash",
                     .file = two_blocks() + kEnd,
                     .command = 'C',
                     .setup = [](TarnHarness& t) { preload(t.monitor, 0, counting(256)); },
                     .reads = {0, 1},
                     .success = true},
        TransferCase{.name = "compare_reads_again_when_the_checksum_comes_too_late",
                     .file = two_blocks() + kEnd,
                     .command = 'C',
                     .setup =
                         [](TarnHarness& t) {
                           preload(t.monitor, 0, counting(256));
                           // The first reply's checksum comes only in front of
                           // the next reply, after TARN has read again.
                           t.monitor.read_reply = [&m = t.monitor, n = 0](uint16_t b) mutable -> std::optional<std::string> {
                             // n counts the replies and lives inside the stored function, so it
                             // keeps its value from call to call. The first reply goes out without
                             // its last character, the checksum; the second starts with that late
                             // character and is then complete. The stray byte in front must not
                             // spoil the second reply, or block 0 would be read a third time.
                             std::string r = m.dump_reply(b);
                             if (++n == 1) return r.substr(0, r.size() - 1);
                             if (n == 2) return r.substr(r.size() - 1) + r;
                             return r;
                           };
                         },
                     .reads = {0, 0, 1},
                     .success = true},
        TransferCase{.name = "compare_reads_again_a_reply_for_another_block",
                     .file = two_blocks() + kEnd,
                     .command = 'C',
                     .setup =
                         [](TarnHarness& t) {
                           preload(t.monitor, 0, counting(256));
                           t.monitor.read_reply = [&m = t.monitor, n = 0](uint16_t b) mutable -> std::optional<std::string> {
                             // The first answer is a well-formed reply, but for the block after
                             // the one requested. The retry gets the right block, so block 0 is
                             // read twice and block 1 once.
                             return m.dump_reply(++n == 1 ? static_cast<uint16_t>(b + 1) : b);
                           };
                         },
                     .reads = {0, 0, 1},
                     .success = true},
        TransferCase{.name = "compare_reads_again_a_reply_with_a_wrong_checksum",
                     .file = two_blocks() + kEnd,
                     .command = 'C',
                     .setup =
                         [](TarnHarness& t) {
                           preload(t.monitor, 0, counting(256));
                           t.monitor.read_reply = [&m = t.monitor, n = 0](uint16_t b) mutable -> std::optional<std::string> {
                             std::string r = m.dump_reply(b);
                             // Seven characters stand in front of the data: the start byte, two
                             // for the command and four for the block number. Data digit 40 is
                             // then the high digit of byte 20, so 0x14 arrives as 0x04 while the
                             // checksum still belongs to 0x14.
                             if (++n == 1) r[7 + 40] ^= 0x01;  // a digit that stays a digit
                             return r;
                           };
                         },
                     .reads = {0, 0, 1},
                     .success = true},
        // Two flips of the same bit leave the XOR checksum right: one such
        // reply is not taken for a difference.
        TransferCase{.name = "compare_does_not_believe_one_reply_that_passes_its_checksum_wrongly",
                     .file = two_blocks() + kEnd,
                     .command = 'C',
                     .setup =
                         [](TarnHarness& t) {
                           preload(t.monitor, 0, counting(256));
                           t.monitor.read_reply = [&m = t.monitor, n = 0](uint16_t b) mutable -> std::optional<std::string> {
                             std::string r = m.dump_reply(b);
                             // Byte 20 changes from 0x14 to 0x04 and byte 45 from 0x2D to 0x3D.
                             // Both flips hit bit 0 of a character, so they cancel in the XOR. The
                             // second reply is unaltered and equals the file, and the comparison
                             // goes on to block 1.
                             if (++n == 1) {
                               r[7 + 40] ^= 0x01;
                               r[7 + 90] ^= 0x01;
                             }
                             return r;
                           };
                         },
                     .reads = {0, 0, 1},
                     .success = true},
        TransferCase{.name = "compare_stops_when_the_replies_never_agree",
                     .file = two_blocks() + kEnd,
                     .command = 'C',
                     .setup =
                         [](TarnHarness& t) {
                           preload(t.monitor, 0, counting(256));
                           t.monitor.read_reply = [&m = t.monitor, n = 0](uint16_t b) mutable -> std::optional<std::string> {
                             std::string r = m.dump_reply(b);
                             ++n;
                             // The flip moves with each reply: byte 1 reads 0x11, then byte 2
                             // reads 0x12, then byte 3 reads 0x13. Turning the same bit in the
                             // last character keeps each checksum right, so all three replies are
                             // accepted as intact but no two are the same.
                             r[7 + 2 * n] ^= 0x01;  // another byte each time, checksum and all
                             r[r.size() - 1] = static_cast<char>(r[r.size() - 1] ^ 0x01);
                             // The flash does equal the file here, so the run must end with the
                             // message about disagreeing replies and not with the one about
                             // differences.
                             return r;
                           };
                         },
                     .reads = {0, 0, 0},
                     .shown = {"     replies for bloc 0 do not agree, read 3 times !!!"},
                     .check =
                         [](TarnHarness& t) { EXPECT_EQ(t.screen().find("differences founded"), std::string::npos); }},
        TransferCase{.name = "compare_finds_one_differing_byte_and_stops",
                     .file = two_blocks() + data(0x100, counting(16)) + kEnd,
                     .command = 'C',
                     .setup =
                         [](TarnHarness& t) {
                           // The flash equals the file in all three blocks but for one bit in
                           // block 1, where 0x85 becomes 0x84. Block 1 is read a second time to
                           // confirm it, and block 2 at 0x100 is not read because the comparison
                           // stops at the first confirmed difference.
                           preload(t.monitor, 0, counting(256));
                           preload(t.monitor, 0x100, counting(16));
                           t.monitor.flash[0x85] ^= 0x01;
                         },
                     .reads = {0, 1, 1},
                     .shown = {"     differences founded in bloc 1 !!!"}},
        TransferCase{.name = "compare_without_reply_waits_for_a_key_and_leaves_it",
                     .file = two_blocks() + kEnd,
                     .command = 'C',
                     .setup =
                         [](TarnHarness& t) {
                           // The request still reaches the monitor and is listed in reads, but no
                           // byte comes back. The key at tick 40 ends the wait and stays in the
                           // queue, so the prompt then takes 'X' as a command and calls it
                           // invalid.
                           t.monitor.answer_reads = false;
                           t.host.press('X', 40);
                         },
                     .reads = {0},
                     .shown = {"       no response from TARN !!!", "       user abort !!!", "X :         > Invalid command!"}},
        TransferCase{.name = "compare_of_a_short_reply_is_reported",
                     .file = two_blocks() + kEnd,
                     .command = 'C',
                     .setup =
                         [](TarnHarness& t) {
                           t.monitor.read_reply = [](uint16_t) -> std::optional<std::string> {
                             // Carries two data bytes where a block has 128. The literal is split
                             // after \x02 because a hex escape takes in every hex digit that
                             // follows, and the '1' would become part of it.
                             return std::string("\x02" "1R0000FFFF\x03" "x");
                           };
                         },
                     .reads = {0, 0, 0},
                     .shown = {"     short or damaged replies for bloc 0, read 3 times !!!"},
                     .check =
                         [](TarnHarness& t) { EXPECT_EQ(t.screen().find("differences founded"), std::string::npos); }},
        TransferCase{.name = "compare_of_a_reply_with_a_bad_digit_is_reported",
                     .file = two_blocks() + kEnd,
                     .command = 'C',
                     .setup =
                         [](TarnHarness& t) {
                           preload(t.monitor, 0, counting(256));
                           t.monitor.read_reply = [&m = t.monitor](uint16_t b) -> std::optional<std::string> {
                             std::string r = m.dump_reply(b);
                             // Data digit 20 is the high digit of byte 10. The same fault comes in
                             // every reply, so all three tries fail, and the result is reported as
                             // damage and not as a difference, although the flash matches the
                             // file.
                             r[7 + 20] = 'G';
                             return r;
                           };
                         },
                     .reads = {0, 0, 0},
                     .shown = {"     short or damaged replies for bloc 0, read 3 times !!!"}},
        TransferCase{.name = "missing_file",
                     .file = "",
                     .shown = {"        > Can't find file /nonexistent/none.hex!", "        > Abort execution."},
                     .typed = "/nonexistent/none.hex"},
        TransferCase{.name = "directory_in_place_of_the_file",
                     .file = "",
                     .shown = {"        > Can't find file {file}!", "        > Abort execution."},
                     .typed = "{dir}"}),
    [](const testing::TestParamInfo<TransferCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tarntest
