// The configurator's two tables: the 208 parameters (name, value, value last
// drawn) and the 69 replaceable screen messages. A program owns one of each.
#pragma once

#include <cstdint>

namespace configurator {

inline constexpr int kParamCount = 208;   // parameters 0..207, 13 pages of 16
inline constexpr int kBulkCount = 96;     // bulk transfers cover 0..95
inline constexpr int kNameSize = 40;      // 39 characters and a NUL
inline constexpr int kMessageCount = 69;

// 39 blanks: what names and messages are filled out with; a name equal to it
// is a blank name.
extern const char empty_par_name[kNameSize];

struct ParamTable {
  char param_name[kParamCount][kNameSize];  // built-in names after construction
  int16_t param_value[kParamCount];
  int16_t param_oldvalue[kParamCount];
  // The value is known: taken from an answer whose checksum was right,
  // typed, changed with '+' or '-', or loaded from a file; not the 0 of
  // start-up or the 0 a file load leaves where the file says nothing.
  bool param_known[kParamCount];

  ParamTable();          // built-in names (unpadded), all values 0
  void start_up();       // values 0 and not known, old values 0, names padded to 39
  bool is_blank_name(int n) const;  // the name equals empty_par_name
};

// Every message is an array one byte longer than its built-in text; a
// replacement overwrites it in place and keeps that length. Messages 0..4 are
// empty and shown nowhere. 0x85 is the code page 437 "a grave".
struct Messages {
  char msg_tit2[1] = "";
  char msg_tit3[1] = "";
  char msg_tit5[1] = "";
  char msg_tit6[1] = "";
  char msg_tit7[1] = "";
  char msg_tit1[80] = "  K E P  4700U   configuration's utility V 06  for firmware KEP 4700 xx        ";
  char msg_tit25[80] = "F1=HELP F2=SAVE F3=Read_file F4=SCAN F5=OFF F6=Save_file F7=STATUS F8=ON/OFFLIN";
  char msg_cantof[38] = "Cannot open file                     ";
  char msg_filtit[38] = "Titel of the configuration's file :  ";
  char msg_hlp1[38] = "H E L P   H E L P   H E L P   page 1 ";
  char msg_hlp2[38] = "<ESC> quit the program               ";
  char msg_hlp3[38] = "F1    help screens                   ";
  char msg_hlp4[38] = "F2    transfer/store params in EEPROM";
  char msg_hlp5[38] = "F3    read configuration's file      ";
  char msg_hlp6[38] = "F4    search for activ drives        ";
  char msg_hlp7[38] = "F5    motor  OFF                     ";
  char msg_hlp8[38] = "F6    store params into a file       ";
  char msg_hlp9[38] = "F7    STATUS page ON/OFF             ";
  char msg_hlp10[38] = "F8    switch ON/ OFF-line            ";
  char msg_hlp11[38] = "                                     ";
  char msg_hlp12[38] = "Press F1 for next help screen        ";
  char msg_hlp13[38] = "Press any key to continue....        ";
  char msg_hlp21[38] = "H E L P   H E L P   H E L P   page 2 ";
  char msg_hlp22[38] = "SHIFT-F1..SHIFT-F10                  ";
  char msg_hlp23[38] = "     Select axis no 1 \x85" " 10           ";
  char msg_hlp24[38] = "CTRL-F1..CTRL-F5                     ";
  char msg_hlp25[38] = "     Select axis no 11 \x85" " 15          ";
  char msg_hlp26[38] = "                                     ";
  char msg_hlp27[38] = "ALT-F5 Motor ON                      ";
  char msg_hlp28[38] = "ALT-F6 Reset software alarms         ";
  char msg_hlp29[38] = "ALT-F7 Reset hardware                ";
  char msg_hlp30[38] = "ALT-F10 Send special order           ";
  char msg_hlp31[38] = "                                     ";
  char msg_stat1[69] = "     S T A T U S                            A L A R M S             ";
  char msg_stat2[76] = "Bit                               STATUS                             ALARM ";
  char msg_stat3[72] = " 0 Fault int, Over/Under voltage           Fault Int Over/Under volt.7 ";
  char msg_stat4[72] = " 1 Powermodule Fault UVW N                 Powermodule Fault         6 ";
  char msg_stat5[72] = " 2 Powermodule Fault Phase U               Earth Fault               d ";
  char msg_stat6[72] = " 3 Powermodule Fault Phase V               Internal Over Temperature 4 ";
  char msg_stat7[72] = " 4 Powermodule Fault Phase W               I2t (if latched)          2 ";
  char msg_stat8[72] = " 5 Earth Fault Opto U                      Resolver Fault            5 ";
  char msg_stat9[72] = " 6 Earth Fault Opto V                      Overspeed                 b ";
  char msg_stat10[72] = " 7 Earth Fault Opto W                      Motor link fault          C ";
  char msg_stat11[72] = " 8 Thermostat Motor                        Thermostat Motor          3 ";
  char msg_stat12[72] = " 9 V6OK                                                                ";
  char msg_stat13[72] = "10 Endswitch 1                                                         ";
  char msg_stat14[72] = "11 Endswitch 2                                                         ";
  char msg_stat15[72] = "12 Power Down Input                                                    ";
  char msg_stat16[72] = "13 External current limit                  Software Watchdog         9 ";
  char msg_stat17[72] = "14 AC Fail Input                           Firmware not OK           F ";
  char msg_stat18[72] = "15 Enable / Disable Input                  Parameters not OK         E ";
  char msg_stat19[35] = "Nr of turns         Resolver pos  ";
  char msg_stat20[35] = "Speed   RPM                       ";
  char msg_on[4] = " ON";
  char msg_off[4] = "OFF";
  char msg_scan[81] = "Axis  1    2    3    4    5    6    7    8    9   10   11   12   13   14   15   ";
  char msg_onmin[6] = " on  ";
  char msg_offmin[6] = " off ";
  char msg_axemin[5] = "Axe ";
  char msg_offli[8] = "OFFLINE";
  char msg_onli[8] = "ONLINE ";
  char msg_wait[9] = "wait... ";
  char msg_connect[12] = "connected  ";
  char msg_noconnect[12] = "no connect ";
  char msg_filnar[39] = "Read configuration's file :           ";
  char msg_filnaw[39] = "Write configuration's file :          ";
  char msg_typenewval[23] = "Type new value :      ";
  char msg_sendsorder[23] = "Send special order :  ";
  char msg_exit[21] = "Exiting program...  ";

  Messages();
  char* msgptr(int i);              // message number i (0..68) in msgptr order
  const char* msgptr(int i) const;
  static int length(int i);         // its fixed text length (0 for messages 0..4)
};

}  // namespace configurator
