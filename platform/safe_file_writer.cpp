// SafeFileWriter on every system; safe_file_writer_os.h is what differs.
#include "platform/safe_file_writer.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

#include "platform/file_lookup.h"
#include "platform/safe_file_writer_os.h"

namespace platform {

namespace {

// A fresh file beside `target`, under a random name no file has yet.
std::FILE* create_temp(const std::string& target, std::string& path) {
  std::random_device seed;
  std::mt19937 gen(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = safe_file_os::temp_name(target, static_cast<unsigned>(gen()));
    bool taken = false;
    std::FILE* file = safe_file_os::create_new(path, target, taken);
    // Only a taken name is worth another try; any other failure returns at once with its errno.
    if (file || !taken) return file;
  }
  errno = EEXIST;
  return nullptr;
}

std::string reason(int e) { return std::generic_category().message(e ? e : EIO); }

}  // namespace

namespace safe_file_os {

bool is_temp_leaf(const std::string& leaf) {
  // The digits stand just before ".tmp"; the name made from them must be
  // the very name given, head and all.
  constexpr size_t kDigits = 8, kTail = 4;
  if (leaf.size() != temp_leaf(0).size()) return false;
  const std::string digits = leaf.substr(leaf.size() - kTail - kDigits, kDigits);
  if (digits.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  return temp_leaf(static_cast<unsigned>(std::stoul(digits, nullptr, 16))) == leaf;
}

}  // namespace safe_file_os

SafeFileWriter::~SafeFileWriter() { abandon(); }

bool SafeFileWriter::fail(std::string why) {
  error_ = std::move(why);
  return false;
}

bool SafeFileWriter::open(const std::string& name) {
  abandon();
  failed_ = false;
  write_errno_ = 0;
  written_ = reserved_ = 0;
  error_.clear();
  // A new file goes where the lookup says it would be: into the directories
  // found whatever their case, under its name as typed.
  const FoundFile found = find_file(name);
  if (found.status == FoundFile::Status::kAmbiguous) return fail("more than one file has this name");
  if (found.path.empty()) return fail("no file can have this name");
  const std::string target = safe_file_os::replaceable_target(found.path);
  if (target.empty()) return fail("not a regular file");

  // What a killed writer left there would otherwise stay for ever.
  safe_file_os::remove_stale_temps(target);
  errno = 0;
  file_ = create_temp(target, temp_);
  if (!file_) {
    temp_.clear();
    return fail(reason(errno));
  }
  target_ = target;
  name_ = found.path;
  return true;
}

bool SafeFileWriter::reserve(uint64_t bytes) {
  if (!file_) return fail(error_.empty() ? "not open" : error_);
  errno = 0;
  if (!safe_file_os::reserve(file_, bytes)) {
    const int e = errno;
    abandon();
    return fail(reason(e));
  }
  reserved_ = std::max(reserved_, bytes);
  return true;
}

void SafeFileWriter::write(std::string_view bytes) {
  if (!file_ || failed_ || bytes.empty()) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failed_ = true;
    write_errno_ = errno;
    return;
  }
  written_ += bytes.size();
}

bool SafeFileWriter::commit() {
  if (!file_) return fail(error_.empty() ? "not open" : error_);
  int e = write_errno_;
  bool ok = !failed_;
  auto step = [&](bool done) {
    if (!done && ok) e = errno;
    ok = done && ok;
  };
  errno = 0;
  step(std::fflush(file_) == 0);
  step(!std::ferror(file_));
  if (ok && reserved_ > written_) step(safe_file_os::cut_to(file_, written_));
  step(safe_file_os::sync_to_disk(file_));
  // Renamed while still open: the open file is what tells another writer's
  // remove_stale_temps() that this one is not stale.
  if (ok) step(safe_file_os::replace_target(temp_, target_));
  // After a done rename a failed close changes nothing: the sync had
  // already put every byte on the disk.
  std::fclose(file_);
  file_ = nullptr;
  if (!ok) {
    safe_file_os::remove_temp(temp_);
    temp_.clear();
    return fail(reason(e));
  }
  temp_.clear();
  safe_file_os::after_replace(target_);
  error_.clear();
  return true;
}

void SafeFileWriter::abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    safe_file_os::remove_temp(temp_);
    temp_.clear();
  }
}

}  // namespace platform
