/*
 * Names, moves and cleans up temporary folders, removing the folder once its owner goes away.
 */
#include "platform/temp_folder.h"

#include <random>
#include <system_error>

namespace brelvix::platform {

std::string TempFolder::random_name() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Each thread has its own engine, seeded once, so no locking is needed.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  // The size counts the terminating NUL, so 63 minus 2 gives 61, the last of the 62 characters.
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name.push_back(kAlphabet[pick(engine)]);
  return name;
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) {
  // An emptied path keeps the moved-from object's destructor from deleting the folder.
  other.path_.clear();
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  // Without this check, a self-move would delete the folder before keeping its path.
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempFolder::~TempFolder() { remove(); }

void TempFolder::remove() noexcept {
  // Empty means it was moved from or already removed.
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace brelvix::platform
