/*
 * Moves and destroys File so that each stream is closed once, by whichever object holds it last.
 */
#include "platform/file.h"

#include <utility>

namespace brelvix::platform {

File::File(File&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check, a self-move would close the stream it then keeps.
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

File::~File() {
  if (file_ != nullptr) std::fclose(file_);
}

std::FILE* File::release() { return std::exchange(file_, nullptr); }

}  // namespace brelvix::platform
