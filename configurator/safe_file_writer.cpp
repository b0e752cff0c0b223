// SafeFileWriter on every system; safe_file_writer_os.h is what differs.
#include "configurator/safe_file_writer.h"

#include <random>

#include "configurator/safe_file_writer_os.h"
#include "platform/file_lookup.h"

namespace configurator {

namespace {

// A fresh file beside `target`, under a random name no file has yet.
std::FILE* create_temp(const std::string& target, std::string& path) {
  std::random_device seed;
  std::mt19937 gen(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = safe_file_os::temp_name(target, static_cast<unsigned>(gen()));
    bool taken = false;
    std::FILE* file = safe_file_os::create_new(path, target, taken);
    if (file || !taken) return file;
  }
  return nullptr;
}

}  // namespace

SafeFileWriter::~SafeFileWriter() { abandon(); }

bool SafeFileWriter::open(const std::string& name) {
  abandon();
  failed_ = false;
  // A new file goes where the lookup says it would be: into the directories
  // found whatever their case, under its name as typed.
  const platform::FoundFile found = platform::find_file(name);
  if (found.status == platform::FoundFile::Status::kAmbiguous || found.path.empty()) return false;
  const std::string target = safe_file_os::replaceable_target(found.path);
  if (target.empty()) return false;

  file_ = create_temp(target, temp_);
  if (!file_) {
    temp_.clear();
    return false;
  }
  target_ = target;
  return true;
}

void SafeFileWriter::write(std::string_view bytes) {
  if (!file_ || failed_ || bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
}

bool SafeFileWriter::commit() {
  if (!file_) return false;
  bool ok = !failed_;
  ok = std::fflush(file_) == 0 && ok;
  ok = !std::ferror(file_) && ok;
  ok = safe_file_os::sync_to_disk(file_) && ok;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok) ok = safe_file_os::replace_target(temp_, target_);
  if (!ok) {
    safe_file_os::remove_temp(temp_);
    temp_.clear();
    return false;
  }
  temp_.clear();
  safe_file_os::after_replace(target_);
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

}  // namespace configurator
