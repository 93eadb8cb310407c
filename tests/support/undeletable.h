#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

namespace brelvix::testing {

// Keeps one file from being deleted while it lives, so that a folder removal
// fails part-way. As root the file is marked immutable (permissions do not stop
// root); otherwise its folder is made read-only. `error_code` is the errno a
// deletion then meets. For Windows the file is held open without delete
// sharing, and `error_code` is the Windows error (a sharing violation).
class Undeletable {
 public:
  explicit Undeletable(std::filesystem::path file);
  ~Undeletable();
  Undeletable(const Undeletable&) = delete;
  Undeletable& operator=(const Undeletable&) = delete;

  // False when neither way could be set up here; `why` then says what failed.
  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  int error_code() const { return error_code_; }

 private:
  std::filesystem::path file_;
  bool immutable_ = false;
  bool ready_ = false;
  int error_code_ = 0;
  std::uintptr_t handle_ = 0;  // Windows: the open file
  std::string why_;
};

}  // namespace brelvix::testing
