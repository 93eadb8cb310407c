#include "platform/paths.h"

#include <windows.h>

#include <array>
#include <optional>

#include "platform/win32/common.h"

namespace brelvix::platform {

namespace {

bool ends_with_separator(const std::wstring& text) {
  return !text.empty() && (text.back() == L'\\' || text.back() == L'/');
}

// The attributes of the path with links followed: a handle opened for reading
// attributes only, which no sharing mode of another program can refuse.
std::optional<DWORD> followed_attributes(const Path& path) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  bool read = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!read) return std::nullopt;
  return info.dwFileAttributes;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

char path_separator() { return '\\'; }

Path join(const Path& folder, std::string_view piece) {
  std::wstring text = folder.native();
  if (!text.empty() && !ends_with_separator(text)) text.push_back(L'\\');
  text.append(win32::to_wide(piece));
  return Path(std::move(text));
}

// Windows takes both separators as they are.
Path join_windows_relative(const Path& folder, std::string_view piece) {
  return join(folder, piece);
}

std::string path_to_text(const Path& path) { return win32::from_wide(path.native()); }

Path path_from_text(std::string_view text) { return Path(win32::to_wide(text)); }

bool path_exists(const Path& path) { return followed_attributes(path).has_value(); }

bool is_directory(const Path& path) {
  std::optional<DWORD> attributes = followed_attributes(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Path fixed_windows_path(std::string_view windows_path) { return path_from_text(windows_path); }

Path local_path(std::string_view text) { return path_from_text(text); }

bool is_reserved_name(std::string_view part) {
  // A colon names a stream of a file ("a:b" writes into "a"), or a drive.
  if (part.find(':') != std::string_view::npos) return true;
  // Windows opens these device names in every folder, also with an extension
  // ("nul.txt") and with blanks before it ("CON .txt").
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view device : kDevices) {
    if (ascii_iequal(base, device)) return true;
  }
  // COM0 to COM9 and LPT0 to LPT9, and the superscript digits 1, 2 and 3 (in UTF-8).
  static constexpr std::array<std::string_view, 13> kPortDigits = {
      "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  for (std::string_view port : {std::string_view("COM"), std::string_view("LPT")}) {
    if (base.size() < 4 || !ascii_iequal(base.substr(0, 3), port)) continue;
    for (std::string_view digit : kPortDigits) {
      if (base.substr(3) == digit) return true;
    }
  }
  return false;
}

}  // namespace brelvix::platform
