#include "platform/process.h"

#include <mutex>

#include "platform/win32/command_line.h"
#include "platform/win32/common.h"
// After windows.h, which it needs.
#include <objbase.h>
#include <shellapi.h>

namespace brelvix::platform {

namespace {

// Handles made inheritable for one child must not reach another child started
// at the same moment, which would keep the first one's pipe open.
std::mutex inheritable_handles;

OsResult<std::wstring> command_line(const std::wstring& program,
                                    const std::vector<std::string>& args) {
  std::vector<std::wstring> wide;
  wide.reserve(args.size());
  for (const std::string& arg : args) wide.push_back(win32::to_wide(arg));
  std::optional<std::wstring> line = win32::build_command_line(program, wide);
  if (!line) return std::unexpected(OsError{ERROR_INVALID_PARAMETER});
  return *line;
}

// "C:\Windows\System32", where the system's own programs are; empty when
// the system cannot say.
std::wstring system_folder() {
  UINT size = GetSystemDirectoryW(nullptr, 0);  // with the closing NUL
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  UINT length = GetSystemDirectoryW(folder.data(), size);
  if (length == 0 || length >= size) return {};
  folder.resize(length);
  return folder;
}

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

OsResult<void> start_detached(const Path& program, const std::vector<std::string>& args) {
  const std::wstring& application = program.native();
  OsResult<std::wstring> line = command_line(application, args);
  if (!line) return std::unexpected(line.error());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(application.c_str(), line->data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started)) {
    return std::unexpected(last_os_error());
  }
  // Not waited for: the child lives on by itself.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return {};
}

OsResult<CapturedOutput> run_captured(const std::string& program,
                                      const std::vector<std::string>& args) {
  // For any other name Windows would look in the program's own folder and in
  // the current one first, where a file of that name may have been planted.
  const std::wstring application = win32::to_wide(program);
  if (!Path(application).is_absolute()) return std::unexpected(OsError{ERROR_BAD_PATHNAME});
  OsResult<std::wstring> line = command_line(application, args);
  if (!line) return std::unexpected(line.error());

  OwnedHandle output_read, process;
  {
    std::lock_guard lock(inheritable_handles);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    OwnedHandle output_write;
    if (!CreatePipe(output_read.out(), output_write.out(), &inherit, 0)) {
      return std::unexpected(last_os_error());
    }
    SetHandleInformation(output_read.get(), HANDLE_FLAG_INHERIT, 0);
    // Standard input is empty and standard error goes nowhere.
    OwnedHandle nothing(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, win32::kShareAll,
                                    &inherit, OPEN_EXISTING, 0, nullptr));
    if (!nothing.valid()) return std::unexpected(last_os_error());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = output_write.get();
    startup.hStdError = nothing.get();
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(application.c_str(), line->data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started)) {
      return std::unexpected(last_os_error());
    }
    CloseHandle(started.hThread);
    *process.out() = started.hProcess;
  }  // the child's ends close here, so that its exit ends the pipe

  CapturedOutput output;
  char buffer[4096];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(output_read.get(), buffer, sizeof buffer, &read, nullptr) || read == 0) break;
    output.standard_output.append(buffer, read);
  }
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
    return std::unexpected(last_os_error());
  }
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.get(), &exit_code)) return std::unexpected(last_os_error());
  output.exit_code = static_cast<int>(exit_code);
  return output;
}

// The system's own cmd.exe, by its full path. Without the system folder the
// empty name cannot be started, and the version reads "unknown".
CommandLine os_version_command() {
  std::wstring folder = system_folder();
  if (folder.empty()) return CommandLine{"", {"/C", "ver"}};
  if (folder.back() != L'\\') folder.push_back(L'\\');
  return CommandLine{win32::from_wide(folder + L"cmd.exe"), {"/C", "ver"}};
}

OsResult<void> open_with_default_handler(const std::string& url) {
  std::wstring target = win32::to_wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No error box of the shell's own: the caller shows the failure. NOASYNC
  // because the calling thread may end right after the call returns.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  // The shell may hand the call to COM-based handlers: the thread needs COM.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  bool opened = ShellExecuteExW(&info);
  OsError error = last_os_error();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!opened) return std::unexpected(error);
  return {};
}

}  // namespace brelvix::platform
