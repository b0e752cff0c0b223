/*
 * Moves the flash images and the EEPROM text of the simulated axes between disk and memory. Each
 * read first checks what kind of thing the path names, and an absent file counts as memory never
 * written. Both kinds of write end in the same temporary-file-and-rename step. The EEPROM side
 * keeps a map of axes between calls: loading fills it, saving overlays the drive's axes and writes
 * the whole map, so a save without a load first drops the lines of axes not in the drive.
 */
#include "drivesim/storage.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "drivesim/drive.h"
#include "drivesim/flash_monitor.h"

namespace drivesim {

namespace {

std::runtime_error file_error(const std::string& path, const std::string& what) {
  return std::runtime_error(path + ": " + what);
}

// False for a file that is not there yet; throws for one that cannot be a store.
bool exists_as_file(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  // Tested before ec, because status() can set ec for a missing path too; the other order could
  // turn a first run into an error.
  if (st.type() == std::filesystem::file_type::not_found) return false;
  if (ec) throw file_error(path, ec.message());
  if (st.type() != std::filesystem::file_type::regular) throw file_error(path, "is not a regular file");
  return true;
}

}  // namespace

std::string flash_file_for(const std::string& base, int axis, bool first_axis) {
  return first_axis ? base : base + ".axis" + std::to_string(axis);
}

std::vector<uint8_t> read_flash_file(const std::string& path) {
  std::vector<uint8_t> image(kFlashSize, 0xFF);
  if (!exists_as_file(path)) return image;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw file_error(path, std::strerror(errno));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw file_error(path, "cannot be read");
  if (data.empty()) return image;
  if (data.size() != kFlashSize)
    throw file_error(path, "is " + std::to_string(data.size()) + " bytes, not a 1 MiB flash image");
  std::copy(data.begin(), data.end(), image.begin());
  return image;
}

void write_flash_file(const std::string& path, const std::vector<uint8_t>& image) {
  write_file_atomically(path, std::string(image.begin(), image.end()));
}

void EepromFile::load_into(Drive& drive) {
  if (!exists_as_file(path_)) return;
  std::ifstream in(path_);
  if (!in) throw file_error(path_, std::strerror(errno));
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    long axis, n, value;
    std::string extra;
    // No number in front is accepted only when nothing but white space is left, as after a
    // stripped comment; a line such as "abc" falls through to the throw.
    if (!(fields >> axis)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    } else if (fields >> n >> value && !(fields >> extra) && axis >= 1 && axis <= 15 && n >= 0 &&
               n < kParamCount && value >= -32768 && value <= 65535) {
      auto [it, fresh] = axes_.try_emplace(static_cast<int>(axis));
      // An axis starts from its defaults at its first line, so a file that lists only some
      // parameters leaves the others at their default values.
      if (fresh) it->second = default_parameters(static_cast<int>(axis));
      // A word may be written signed or unsigned: 65535 and -1 both end up as -1.
      it->second[n] = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
      continue;
    }
    throw file_error(path_, "line " + std::to_string(line_no) + " is not \"axis parameter value\"");
  }
  if (in.bad()) throw file_error(path_, "cannot be read");
  // The drive is touched only after the whole file has parsed, so a refused line leaves it as it
  // was.
  for (const auto& [axis, values] : axes_)
    if (drive.has_axis(axis)) drive.load_eeprom(axis, values);
}

void EepromFile::save_from(const Drive& drive) {
  for (int axis : drive.axes()) axes_[axis] = drive.eeprom(axis);
  std::ostringstream out;
  out << "# drivesim EEPROM: axis parameter value\n";
  for (const auto& [axis, values] : axes_)
    for (int n = 0; n < kParamCount; ++n) out << axis << ' ' << n << ' ' << values[n] << '\n';
  write_file_atomically(path_, out.str());
}

void write_file_atomically(const std::string& path, const std::string& contents) {
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw file_error(tmp, std::strerror(errno));
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // Flushing here brings a full disk to light in the stream state while the old file is still in
    // place.
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      throw file_error(tmp, "cannot be written");
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    // Kept first, since remove() may overwrite errno.
    int e = errno;
    std::remove(tmp.c_str());
    throw file_error(path, std::strerror(e));
  }
}

}  // namespace drivesim
