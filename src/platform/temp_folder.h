#pragma once

#include <string>

#include "platform/paths.h"
#include "platform/system_error.h"

namespace brelvix::platform {

// A fresh folder directly in the temporary-files folder, named ".tmp" and six
// random letters or digits. Removed with its content when the object goes
// away; a failed removal is ignored.
class TempFolder {
 public:
  static OsResult<TempFolder> create();
  // The same, in `parent` instead of the temporary-files folder.
  static OsResult<TempFolder> create_in(const Path& parent);

  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&& other) noexcept;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const Path& path() const { return path_; }

 private:
  explicit TempFolder(Path path) : path_(std::move(path)) {}
  // ".tmp" and six random letters or digits.
  static std::string random_name();
  void remove() noexcept;
  Path path_;
};

}  // namespace brelvix::platform
