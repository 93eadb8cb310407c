#include "platform/known_folders.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

namespace brelvix::platform {

std::optional<Path> known_folder(KnownFolder folder) {
  const KNOWNFOLDERID* id = nullptr;
  switch (folder) {
    case KnownFolder::LocalAppData:
      id = &FOLDERID_LocalAppData;
      break;
    case KnownFolder::RoamingAppData:
      id = &FOLDERID_RoamingAppData;
      break;
    case KnownFolder::Desktop:
      id = &FOLDERID_Desktop;
      break;
  }
  if (id == nullptr) return std::nullopt;
  wchar_t* raw = nullptr;
  HRESULT result = SHGetKnownFolderPath(*id, 0, nullptr, &raw);
  std::optional<Path> path;
  if (SUCCEEDED(result) && raw != nullptr) path = Path(raw);
  // The buffer is the caller's to free, on failure too.
  CoTaskMemFree(raw);
  return path;
}

std::optional<Path> temp_dir() {
  // GetTempPath2W (newer systems) gives SYSTEM processes a folder of their own;
  // elsewhere it answers as GetTempPathW does.
  using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);
  static const GetTempPathFunction get_temp_path = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC newer = kernel != nullptr ? GetProcAddress(kernel, "GetTempPath2W") : nullptr;
    // FARPROC is the generic function pointer GetProcAddress hands out.
    return newer != nullptr ? reinterpret_cast<GetTempPathFunction>(reinterpret_cast<void*>(newer))
                            : &GetTempPathW;
  }();
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = get_temp_path(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH + 1) return std::nullopt;
  return Path(std::wstring(buffer, length));
}

}  // namespace brelvix::platform
