/*
 * Gives the parameter table its built-in names and start-up state, and finds the screen messages
 * by number. The constructor copies the short built-in names in; start_up later clears the values
 * and widens every name with blanks, and only after that can is_blank_name recognise an unused
 * parameter. Messages are reached through one constant table of offsets and lengths, which msgptr
 * and length both index, so a pointer and its length always belong to the same message. Nothing
 * here is allocated: callers work directly in the arrays of the ParamTable or Messages object they
 * hold.
 */
#include "configurator/tables.h"

#include <cstddef>
#include <cstring>

namespace configurator {

// Must hold exactly 39 blanks: start_up copies pieces of it as padding, and is_blank_name compares
// whole names with it. The extern declaration in the header gives this constant external linkage;
// without it a const at namespace scope would be private to this file.
const char empty_par_name[kNameSize] = "                                       ";
static_assert(sizeof(empty_par_name) == kNameSize);

namespace {

// Shorter than a table name: 28 characters and the NUL take 29 of the 40 bytes, and start_up
// supplies the other 11 blanks.
constexpr int kBuiltInNameLength = 28;

// Rows 0..95 as the drive documents them; rows 96..207 start empty.
constexpr char kBuiltInNames[kBulkCount][kBuiltInNameLength + 1] = {
    "Pair of motorpoles          ",  // 0
    "Resolver shift angle        ",  // 1
    "Thermostat motor norm. open ",  // 2
    "Maximal motor current       ",  // 3
    "Nominal motor current       ",  // 4
    "I2t motor                   ",  // 5
    "P gain current loop         ",  // 6
    "I gain current loop         ",  // 7
    "D gain current loop         ",  // 8
    "Phase advance               ",  // 9
    "External current limit      ",  // 10
    "                            ",  // 11
    "Adjust factor sine/cosine   ",  // 12
    "~Power down backup          ",  // 13
    "~Encoder input option       ",  // 14
    "~Encoder Zero pulse period  ",  // 15
    "                            ",  // 16
    "Encoder resolution          ",  // 17
    "Encoder Zero pulse width    ",  // 18
    "Encoder Zero position       ",  // 19
    "P gain speed loop           ",  // 20
    "I gain speed loop           ",  // 21
    "D gain speed loop           ",  // 22
    "Maximal speed               ",  // 23
    "End-switch norm.open/closed ",  // 24
    "Direction stop              ",  // 25
    "Speed or currentloop control",  // 26
    "Digital or analog command   ",  // 27
    "Analog command offset       ",  // 28
    "Command slope               ",  // 29
    "Relais ready or alarm or ena",  // 30
    "                            ",  // 31
    "Watchdog software communicat",  // 32
    "Alarm latch                 ",  // 33
    "Encoder dead window         ",  // 34
    "Motor brake delay           ",  // 35
    "                            ",  // 36
    "                            ",  // 37
    "                            ",  // 38
    "~Sleep mode                 ",  // 39
    "~SSI cyclic transmit period ",  // 40
    "Scope parameter             ",  // 41
    "Scope parameter             ",  // 42
    "Scope parameter             ",  // 43
    "Scope parameter             ",  // 44
    "Scope parameter             ",  // 45
    "Scope options               ",  // 46
    "                            ",  // 47
    "~SSI command                ",  // 48
    "~Cyclic parameter address   ",  // 49
    "Digital command             ",  // 50
    "7 segments display value    ",  // 51
    "Motor revolutions counter   ",  // 52
    "~Encoder input counter      ",  // 53
    "                            ",  // 54
    "                            ",  // 55
    "                            ",  // 56
    "                            ",  // 57
    "                            ",  // 58
    "                            ",  // 59
    "KEP internal register       ",  // 60
    "KEP internal register       ",  // 61
    "KEP internal register       ",  // 62
    "KEP internal register       ",  // 63
    "Statusregister              ",  // 64
    "Alarm register              ",  // 65
    "Heatsink Temperature        ",  // 66
    "Instant current             ",  // 67
    "Instant speed         rpm   ",  // 68
    "Resolver position           ",  // 69
    "                            ",  // 70
    "Axis address                ",  // 71
    "Monitor version             ",  // 72
    "Firmware version            ",  // 73
    "FPGA version                ",  // 74
    "                            ",  // 75
    "                            ",  // 76
    "                            ",  // 77
    "                            ",  // 78
    "                            ",  // 79
    "                            ",  // 80
    "                            ",  // 81
    "FAN switch on temperature   ",  // 82
    "PWM frequency               ",  // 83
    "Commutations dead time      ",  // 84
    "                            ",  // 85
    "Maximal drive current       ",  // 86
    "Nominal drive current       ",  // 87
    "Maximal drive I2t           ",  // 88
    "Power modules               ",  // 89
    "Line voltage                ",  // 90
    "Options                     ",  // 91
    "Hardware version            ",  // 92
    "Delivery date               ",  // 93
    "Customer                    ",  // 94
    "Serial Number               ",  // 95
};

// Where a message lies inside a Messages object. An offset is kept rather than a pointer, so one
// constant table serves every object. The five empty messages take one byte each, so message 5
// starts at offset 5 and, being 79 characters and a NUL, puts message 6 at offset 85. A row's
// position in the table is its message number, so rows must not be reordered.
struct MessageSlot {
  std::size_t offset;
  // Characters without the closing NUL.
  int length;
};

// Each array must be exactly its text plus the NUL: a replacement from the
// message file relies on the length never changing.
#define KEP_MESSAGE(member, len)                                          \
  [] {                                                                    \
    static_assert(sizeof(Messages::member) == (len) + 1, #member " size"); \
    return MessageSlot{offsetof(Messages, member), (len)};                \
  }()

// The message numbers of the message file and of the dump.
constexpr MessageSlot kMsgSlots[kMessageCount] = {
    KEP_MESSAGE(msg_tit2, 0),  // 0
    KEP_MESSAGE(msg_tit3, 0),  // 1
    KEP_MESSAGE(msg_tit5, 0),  // 2
    KEP_MESSAGE(msg_tit6, 0),  // 3
    KEP_MESSAGE(msg_tit7, 0),  // 4
    KEP_MESSAGE(msg_tit1, 79),  // 5
    KEP_MESSAGE(msg_tit25, 79),  // 6
    KEP_MESSAGE(msg_cantof, 37),  // 7
    KEP_MESSAGE(msg_filtit, 37),  // 8
    KEP_MESSAGE(msg_hlp1, 37),  // 9
    KEP_MESSAGE(msg_hlp2, 37),  // 10
    KEP_MESSAGE(msg_hlp3, 37),  // 11
    KEP_MESSAGE(msg_hlp4, 37),  // 12
    KEP_MESSAGE(msg_hlp5, 37),  // 13
    KEP_MESSAGE(msg_hlp6, 37),  // 14
    KEP_MESSAGE(msg_hlp7, 37),  // 15
    KEP_MESSAGE(msg_hlp8, 37),  // 16
    KEP_MESSAGE(msg_hlp9, 37),  // 17
    KEP_MESSAGE(msg_hlp10, 37),  // 18
    KEP_MESSAGE(msg_hlp11, 37),  // 19
    KEP_MESSAGE(msg_hlp12, 37),  // 20
    KEP_MESSAGE(msg_hlp13, 37),  // 21
    KEP_MESSAGE(msg_hlp21, 37),  // 22
    KEP_MESSAGE(msg_hlp22, 37),  // 23
    KEP_MESSAGE(msg_hlp23, 37),  // 24
    KEP_MESSAGE(msg_hlp24, 37),  // 25
    KEP_MESSAGE(msg_hlp25, 37),  // 26
    KEP_MESSAGE(msg_hlp26, 37),  // 27
    KEP_MESSAGE(msg_hlp27, 37),  // 28
    KEP_MESSAGE(msg_hlp28, 37),  // 29
    KEP_MESSAGE(msg_hlp29, 37),  // 30
    KEP_MESSAGE(msg_hlp30, 37),  // 31
    KEP_MESSAGE(msg_hlp31, 37),  // 32
    KEP_MESSAGE(msg_stat1, 68),  // 33
    KEP_MESSAGE(msg_stat2, 75),  // 34
    KEP_MESSAGE(msg_stat3, 71),  // 35
    KEP_MESSAGE(msg_stat4, 71),  // 36
    KEP_MESSAGE(msg_stat5, 71),  // 37
    KEP_MESSAGE(msg_stat6, 71),  // 38
    KEP_MESSAGE(msg_stat7, 71),  // 39
    KEP_MESSAGE(msg_stat8, 71),  // 40
    KEP_MESSAGE(msg_stat9, 71),  // 41
    KEP_MESSAGE(msg_stat10, 71),  // 42
    KEP_MESSAGE(msg_stat11, 71),  // 43
    KEP_MESSAGE(msg_stat12, 71),  // 44
    KEP_MESSAGE(msg_stat13, 71),  // 45
    KEP_MESSAGE(msg_stat14, 71),  // 46
    KEP_MESSAGE(msg_stat15, 71),  // 47
    KEP_MESSAGE(msg_stat16, 71),  // 48
    KEP_MESSAGE(msg_stat17, 71),  // 49
    KEP_MESSAGE(msg_stat18, 71),  // 50
    KEP_MESSAGE(msg_stat19, 34),  // 51
    KEP_MESSAGE(msg_stat20, 34),  // 52
    KEP_MESSAGE(msg_on, 3),  // 53
    KEP_MESSAGE(msg_off, 3),  // 54
    KEP_MESSAGE(msg_scan, 80),  // 55
    KEP_MESSAGE(msg_onmin, 5),  // 56
    KEP_MESSAGE(msg_offmin, 5),  // 57
    KEP_MESSAGE(msg_axemin, 4),  // 58
    KEP_MESSAGE(msg_offli, 7),  // 59
    KEP_MESSAGE(msg_onli, 7),  // 60
    KEP_MESSAGE(msg_wait, 8),  // 61
    KEP_MESSAGE(msg_connect, 11),  // 62
    KEP_MESSAGE(msg_noconnect, 11),  // 63
    KEP_MESSAGE(msg_filnar, 38),  // 64
    KEP_MESSAGE(msg_filnaw, 38),  // 65
    KEP_MESSAGE(msg_typenewval, 22),  // 66
    KEP_MESSAGE(msg_sendsorder, 22),  // 67
    KEP_MESSAGE(msg_exit, 20),  // 68
};

#undef KEP_MESSAGE

}  // namespace

// Zeroing the names first matters: rows from kBulkCount on are not copied to and so are empty
// strings, and the bytes behind each built-in name are NULs.
ParamTable::ParamTable() : param_name{}, param_value{}, param_oldvalue{}, param_known{} {
  // The size is that of the source row, 29 bytes with its NUL, not the 40 of the destination;
  // using the larger one would read into the following rows.
  for (int n = 0; n < kBulkCount; ++n) std::memcpy(param_name[n], kBuiltInNames[n], sizeof kBuiltInNames[n]);
}

// Leaves the text of the names alone, so a name changed since construction is kept and only
// padded. Running it again does no harm to names: one already 39 characters long gets no more
// blanks.
void ParamTable::start_up() {
  for (int n = 0; n < kParamCount; ++n) {
    param_value[n] = 0;
    // Old and new values are equal after this, so a pass that draws only differences shows nothing
    // yet. StatusPage::display_status therefore sets its own old values to the complement, -1 for
    // a value of 0.
    param_oldvalue[n] = 0;
    param_known[n] = false;
  }
  for (auto& name : param_name) {
    // The search stops at 39, so a name without a NUL is cut there and the padding length below
    // cannot go negative.
    std::size_t len = strnlen(name, kNameSize - 1);
    // A 28-character name gets 11 blanks at positions 28 to 38; an empty one gets all 39 and
    // becomes a blank name.
    std::memcpy(name + len, empty_par_name, kNameSize - 1 - len);
    // The padding brings no NUL with it, so the end is written separately.
    name[kNameSize - 1] = '\0';
  }
}

// A number outside the table counts as not blank. Before start_up even an unused row gives false,
// as it is empty or has only 28 blanks.
bool ParamTable::is_blank_name(int n) const {
  if (n < 0 || n >= kParamCount) return false;
  return std::strcmp(param_name[n], empty_par_name) == 0;
}

Messages::Messages() = default;

// The pointer leads into this object and lives no longer than it does. At most length(i)
// characters may be written there, since the next message follows directly: message 53 has room
// for 3 and its NUL. Other numbers give nullptr.
char* Messages::msgptr(int i) {
  if (i < 0 || i >= kMessageCount) return nullptr;
  // The offset counts bytes, hence the cast to char before adding.
  return reinterpret_cast<char*>(this) + kMsgSlots[i].offset;
}

const char* Messages::msgptr(int i) const {
  if (i < 0 || i >= kMessageCount) return nullptr;
  return reinterpret_cast<const char*>(this) + kMsgSlots[i].offset;
}

// The same for every object, as replacements keep the length. A result of 0 means either an empty
// message or a number out of range; msgptr tells them apart, returning nullptr only for the
// latter.
int Messages::length(int i) {
  if (i < 0 || i >= kMessageCount) return 0;
  return kMsgSlots[i].length;
}

}  // namespace configurator
