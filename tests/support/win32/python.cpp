#include "support/python.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/temp_folder.h"
#include "platform/win32/command_line.h"
#include "platform/win32/common.h"
#include "support/sandbox.h"

namespace brelvix::testing {

namespace {

// Wine starts a Linux program through CreateProcessW but hands back neither a
// process handle to wait for nor its standard output. So a small Python
// program runs the asked one and writes its exit code and output to a file,
// under another name first, so that the file is there whole or not at all.
constexpr const char* kWrapper =
    "import os, subprocess, sys\n"
    "done = sys.argv[1]\n"
    "r = subprocess.run([sys.executable] + sys.argv[2:], stdout=subprocess.PIPE)\n"
    "with open(done + '.part', 'wb') as f: f.write(b'%d\\n' % r.returncode + r.stdout)\n"
    "os.rename(done + '.part', done)\n";

}  // namespace

std::string python_path(const platform::Path& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) throw std::runtime_error("the Linux Python runs under Wine only");
  char* name = unix_name(std::filesystem::absolute(path).c_str());
  if (name == nullptr) throw std::runtime_error("no Linux name for " + path.string());
  std::string out = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out;
}

PythonRun run_python(const std::vector<std::string>& args) {
  auto folder = platform::TempFolder::create();
  if (!folder) throw std::runtime_error("no temporary folder: " + folder.error().message());
  const platform::Path done = folder->path() / "python-run.out";
  std::vector<std::wstring> wide = {L"-c", platform::win32::to_wide(kWrapper),
                                    platform::win32::to_wide(python_path(done))};
  for (const std::string& arg : args) wide.push_back(platform::win32::to_wide(arg));
  std::optional<std::wstring> line = platform::win32::build_command_line(L"/usr/bin/python3", wide);
  if (!line) throw std::runtime_error("the Python arguments cannot be passed");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, line->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
    throw std::runtime_error("/usr/bin/python3 is needed (Debian package python3)");
  }
  if (started.hThread != nullptr) ::CloseHandle(started.hThread);
  if (started.hProcess != nullptr) ::CloseHandle(started.hProcess);
  for (int i = 0; i < 6000; ++i) {
    std::error_code ec;
    if (std::filesystem::exists(done, ec)) {
      std::string text = read_file(done);
      std::size_t end = text.find('\n');
      return {std::stoi(text.substr(0, end)), text.substr(end + 1)};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("/usr/bin/python3 did not finish within a minute");
}

}  // namespace brelvix::testing
