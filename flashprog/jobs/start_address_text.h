// A file's start address as its record gives it: CS:IP of a type 03 record
// as "1000:0000", the 32-bit address of a type 05 record as "0x00018000".
#pragma once

#include <string>

#include "flashprog/jobs/firmware_image.h"

namespace flashprog::jobs {

std::string start_address_text(const StartAddress& start);

}  // namespace flashprog::jobs
