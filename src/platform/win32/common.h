#pragma once

// What the files of the Win32 backend share. UTF-8 inside the program, UTF-16
// only at the Win32 calls: the conversions between the two live here.

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace brelvix::platform::win32 {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring to_wide(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string from_wide(std::wstring_view text);

// True when the text holds no unpaired surrogate.
bool is_well_formed(std::wstring_view text);

// The sharing of every file the program opens: others may read, write and
// delete it meanwhile, so that the program never locks anyone out.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// WriteFile until every byte is written.
OsResult<void> write_all(HANDLE handle, std::string_view bytes);

}  // namespace brelvix::platform::win32
