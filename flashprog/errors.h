// How a step of a command went, returned by the orders and the transfer;
// 0 = none. Only the messages shown with them reach the operator.
#pragma once

namespace flashprog {

enum errors : int {
  NOERROR = 0,
  CSNOOK = 1,        // a record's checksum is wrong
  INITNOOK = 2,      // never set
  USERBREAK = 3,     // a key ended a wait
  RXERROR = 4,       // no reply in time, a damaged reply, or a block frame not acknowledged
  NOFILE = 5,        // the HEX file cannot be opened
  ENDOFFILE = 6,     // end-of-file record read; monitor request acknowledged
  RECTOOLONG = 7,    // a record runs past the end of its 128-byte block
  UNDEF = 8,         // undefined record type
  DATADIFF = 9,      // a compared byte differs from the file
  RECTYPE2 = 10,     // rest of a type 02/04 record skipped; cleared when the record is done
  // Files that would put wrong bytes into flash if read on:
  BADDIGIT = 11,     // a character in a record that is not a hex digit
  SHORTRECORD = 12,  // a record's text ends before its count says
  TOKENTOOLONG = 13, // a token longer than RecFile holds
  SEGMENT = 14,      // a type 02 record with a segment other than 0
  BEYONDFLASH = 15,  // a type 04 upper word of 0x0010 or more: past the 1 MiB flash
  NOENDRECORD = 16,  // the file ended without an end-of-file record
  READFAIL = 17,     // the file could not be read to its end
  LINELOST = 18,     // the line went away during a wait
  GLUEDRECORD = 19,  // a ':' inside a token: records not separated by white space
  UNSORTED = 20,     // the file comes back to a block it already left
};

}  // namespace flashprog
