#include "platform/self_process.h"

#include <cstdlib>
#include <string>

#include "platform/win32/command_line.h"
#include "platform/win32/common.h"

namespace brelvix::platform {

namespace {

// The packager writes the installer kind ("nsis") over the NUL bytes after
// the tag in the program file. Volatile, so that the compiler reads the bytes
// as they are in the file instead of the ones it was built with.
constexpr std::size_t kTagLength = 23;
constexpr std::size_t kKindLength = 16;
const volatile char kInstallerKindMarker[kTagLength + kKindLength + 1] = "BRELVIX-INSTALLER-KIND:";

}  // namespace

OsResult<Path> current_program_file() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::unexpected(last_os_error());
    // A name cut short fills the whole buffer.
    if (length < buffer.size()) {
      buffer.resize(length);
      return Path(std::move(buffer));
    }
    buffer.resize(buffer.size() * 2);
  }
}

OsError restart_as(const Path& program) {
  const std::wstring& application = program.native();
  if (application.find(L'"') != std::wstring::npos) return OsError{ERROR_INVALID_PARAMETER};
  std::wstring line = L"\"" + application + L"\"";
  std::wstring_view arguments = win32::arguments_after_program(GetCommandLineW());
  if (!arguments.empty()) {
    line.push_back(L' ');
    line.append(arguments);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started)) {
    return last_os_error();
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  // The new start takes over.
  fast_exit(0);
}

std::string_view target_os() { return "windows"; }

std::optional<std::string> installer_kind() {
  std::string kind;
  for (std::size_t i = kTagLength; i < kTagLength + kKindLength; ++i) {
    char c = kInstallerKindMarker[i];
    if (c == '\0') break;
    kind.push_back(c);
  }
  if (kind.empty()) return std::nullopt;
  return kind;
}

}  // namespace brelvix::platform
