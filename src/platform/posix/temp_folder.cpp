#include "platform/temp_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "platform/known_folders.h"

namespace brelvix::platform {

namespace {

std::string random_name() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name.push_back(kAlphabet[pick(engine)]);
  return name;
}

}  // namespace

OsResult<TempFolder> TempFolder::create() {
  std::optional<Path> parent = temp_dir();
  if (!parent) return std::unexpected(OsError{ENOENT});
  return create_in(*parent);
}

OsResult<TempFolder> TempFolder::create_in(const Path& parent) {
  for (int attempt = 0; attempt < 1 << 16; ++attempt) {
    Path candidate = join(parent, random_name());
    if (::mkdir(candidate.c_str(), 0777) == 0) return TempFolder(std::move(candidate));
    if (errno != EEXIST) return std::unexpected(last_os_error());
  }
  return std::unexpected(OsError{EEXIST});
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempFolder::~TempFolder() { remove(); }

void TempFolder::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace brelvix::platform
