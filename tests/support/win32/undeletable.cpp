#include "support/undeletable.h"

#include <windows.h>

namespace brelvix::testing {

// An open handle that does not share deletion makes every attempt to delete
// the file fail with a sharing violation until it is closed.
Undeletable::Undeletable(std::filesystem::path file) : file_(std::move(file)) {
  HANDLE h = ::CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  error_code_ = ERROR_SHARING_VIOLATION;
  if (h == INVALID_HANDLE_VALUE) {
    why_ = "CreateFileW failed with error " + std::to_string(::GetLastError());
    return;
  }
  handle_ = reinterpret_cast<std::uintptr_t>(h);
  ready_ = true;
}

Undeletable::~Undeletable() {
  if (handle_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace brelvix::testing
