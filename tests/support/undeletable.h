#pragma once

#include <cerrno>
#include <filesystem>
#include <string>

namespace brelvix::testing {

// Keeps one file from being deleted while it lives, so that a folder removal
// fails part-way. As root the file is marked immutable (permissions do not stop
// root); otherwise its folder is made read-only. `error_code` is the errno a
// deletion then meets.
class Undeletable {
 public:
  explicit Undeletable(std::filesystem::path file);
  ~Undeletable();
  Undeletable(const Undeletable&) = delete;
  Undeletable& operator=(const Undeletable&) = delete;

  // False when neither way could be set up here; `why` then says what failed.
  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  int error_code() const { return immutable_ ? EPERM : EACCES; }

 private:
  std::filesystem::path file_;
  bool immutable_ = false;
  bool ready_ = false;
  std::string why_;
};

}  // namespace brelvix::testing
