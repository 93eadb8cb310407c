/*
 * Builds the full path of a program in the Windows system folder from GetSystemDirectoryW plus the
 * given name.
 */
#include "support/win32/fixtures.h"

#include <windows.h>

namespace brelvix::testing::win32 {

std::string system_program(std::string_view name) {
  wchar_t folder[MAX_PATH + 1];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
  // Zero means the call failed; a length over MAX_PATH means the buffer was too small.
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no system folder");
  return platform::path_to_text(std::filesystem::path(std::wstring(folder, length)) /
                                platform::path_from_text(name));
}

}  // namespace brelvix::testing::win32
