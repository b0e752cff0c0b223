/*
 * Formats a start address by its kind: the segment value 0x1234ABCD splits into high and low 16
 * bits as "1234:ABCD", any other stays whole.
 */
#include "flashprog/jobs/start_address_text.h"

#include <cstdio>

namespace flashprog::jobs {

std::string start_address_text(const StartAddress& start) {
  char buf[16];
  if (start.kind == StartAddress::Kind::kSegment)
    std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>(start.value >> 16),
                  static_cast<unsigned>(start.value & 0xFFFFu));
  else
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(start.value));
  return buf;
}

}  // namespace flashprog::jobs
