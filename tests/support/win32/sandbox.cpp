#include "support/sandbox.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace brelvix::testing {
namespace {

constexpr const wchar_t* kShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The program's keys, cleared before and after each test so that no test sees
// another's. Keys below HKEY_CLASSES_ROOT whose names begin with "Adobe" too.
struct ProgramKey {
  HKEY root;
  const wchar_t* path;
};
const ProgramKey kProgramKeys[] = {
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Adobe"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Adobe"},
    {HKEY_CURRENT_USER, L"SOFTWARE\\Adobe"},
};

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

// These helpers rewrite the user's folders, registry keys and C:\ folders of
// the machine they run on, which only a throwaway Wine prefix may suffer.
void require_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr) {
    throw std::runtime_error(
        "the Windows test sandbox changes the user's folders and registry: run it under Wine "
        "(scripts/wine-run)");
  }
}

void delete_tree(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    return;
  }
  ::RegDeleteTreeW(key, nullptr);
  ::RegCloseKey(key);
  ::RegDeleteKeyExW(root, path.c_str(), KEY_WOW64_64KEY, 0);
}

void clear_program_keys() {
  for (const ProgramKey& k : kProgramKeys) delete_tree(k.root, k.path);
  std::vector<std::wstring> adobe;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD size = 256;
    if (::RegEnumKeyExW(HKEY_CLASSES_ROOT, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    if (::_wcsnicmp(name, L"adobe", 5) == 0) adobe.emplace_back(name, size);
  }
  for (const std::wstring& n : adobe) delete_tree(HKEY_CLASSES_ROOT, n);
}

// "HKEY_CURRENT_USER\\path" as its root and path; no root for another text.
std::pair<HKEY, std::wstring> split_full_key(std::string_view full_key) {
  std::size_t slash = full_key.find('\\');
  if (slash == std::string_view::npos) return {nullptr, {}};
  std::string_view root = full_key.substr(0, slash);
  HKEY h = root == "HKEY_LOCAL_MACHINE"  ? HKEY_LOCAL_MACHINE
           : root == "HKEY_CURRENT_USER" ? HKEY_CURRENT_USER
           : root == "HKEY_CLASSES_ROOT" ? HKEY_CLASSES_ROOT
                                         : nullptr;
  return {h, wide(full_key.substr(slash + 1))};
}

// Gives the key an access list for everyone: all rights but `denied`, which
// are refused (nothing refused puts a plain full-access list back).
void set_key_access(HKEY root, const std::wstring& path, DWORD denied) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, WRITE_DAC | KEY_WOW64_64KEY, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot open the key to deny: " + narrow(path));
  }
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  DWORD ace = sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(everyone);
  std::vector<BYTE> buffer(sizeof(ACL) + 2 * ace);
  auto* acl = reinterpret_cast<ACL*>(buffer.data());
  ::InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION);
  // A denying entry goes first: the system reads the list in order.
  if (denied != 0) ::AddAccessDeniedAce(acl, ACL_REVISION, denied, everyone);
  ::AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, everyone);
  SECURITY_DESCRIPTOR descriptor;
  ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
  LSTATUS status = ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
  ::FreeSid(everyone);
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) throw std::runtime_error("cannot set the access list of a key");
}

// The keys a registry export names in its section lines.
std::vector<std::pair<HKEY, std::wstring>> sections_of(std::string_view body) {
  std::vector<std::pair<HKEY, std::wstring>> out;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t end = body.find('\n', at);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 3 || line.front() != '[' || line.back() != ']') continue;
    line = line.substr(1, line.size() - 2);
    if (!line.empty() && line.front() == '-') line.remove_prefix(1);
    auto key = split_full_key(line);
    if (key.first != nullptr) out.push_back(std::move(key));
  }
  return out;
}

// The keys of a fixture imported before, if any.
void clear_imported_keys(const platform::Path& fixture) {
  std::error_code error;
  if (!std::filesystem::exists(fixture, error)) return;
  std::string bytes = read_file(fixture);
  std::wstring_view utf16(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  for (const auto& [root, path] : sections_of(narrow(utf16))) delete_tree(root, path);
}

// Runs a program of the system, waiting for it; its exit code.
DWORD run_and_wait(std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start " + narrow(command_line));
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return code;
}

std::optional<std::string> read_shell_folder(const wchar_t* name) {
  wchar_t data[1024];
  DWORD size = sizeof data;
  DWORD type = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kShellFolders, name,
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, data,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return narrow(std::wstring_view(data, size / sizeof(wchar_t)).substr(0, wcslen(data)));
}

void write_shell_folder(const std::string& name, const std::optional<std::string>& value) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot open User Shell Folders");
  }
  std::wstring n = wide(name);
  if (value) {
    std::wstring v = wide(*value);
    ::RegSetValueExW(key, n.c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                     static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  } else {
    ::RegDeleteValueW(key, n.c_str());
  }
  ::RegCloseKey(key);
}

// The environment variables of the posix backend that stand for a known
// folder, and the "User Shell Folders" value that does it for Windows.
const wchar_t* shell_folder_for(std::string_view variable) {
  if (variable == "LOCALAPPDATA") return L"Local AppData";
  if (variable == "APPDATA") return L"AppData";
  if (variable == "XDG_DESKTOP_DIR") return L"Desktop";
  return nullptr;
}

// Folders of the C: drive that the program names and tests fill.
const platform::Path kDriveFolders[] = {"C:\\Program Files\\Adobe", "C:\\Temp"};

void clear_drive_folders() {
  std::error_code ignored;
  for (const auto& dir : kDriveFolders) std::filesystem::remove_all(dir, ignored);
}

}  // namespace

Sandbox::Sandbox() {
  require_wine();
  std::random_device random;
  platform::Path base = std::filesystem::temp_directory_path();
  for (int attempt = 0;; ++attempt) {
    platform::Path candidate = base / ("brelvix-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      root_ = candidate;
      break;
    }
    if (attempt > 100) throw std::runtime_error("cannot make a sandbox folder");
  }
  for (const auto& dir : {local_app_data(), roaming_app_data(), desktop(), temp()}) {
    std::filesystem::create_directories(dir);
  }
  clear_program_keys();
  clear_drive_folders();
  set_env("LOCALAPPDATA", local_app_data().string().c_str());
  set_env("APPDATA", roaming_app_data().string().c_str());
  set_env("XDG_DESKTOP_DIR", desktop().string().c_str());
  set_env("TMP", temp().string().c_str());
  set_env("TEMP", temp().string().c_str());
}

Sandbox::~Sandbox() {
  // Allowed again first, so that the keys can be cleared.
  for (const std::string& full_key : denied_keys_) {
    auto [root, path] = split_full_key(full_key);
    set_key_access(root, path, 0);
  }
  for (auto it = saved_folders_.rbegin(); it != saved_folders_.rend(); ++it) {
    write_shell_folder(it->first, it->second);
  }
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    std::wstring name = wide(it->first);
    std::wstring value = it->second ? wide(*it->second) : std::wstring();
    ::SetEnvironmentVariableW(name.c_str(), it->second ? value.c_str() : nullptr);
    ::_wputenv_s(name.c_str(), value.c_str());
  }
  clear_imported_keys(registry_file());
  clear_program_keys();
  clear_drive_folders();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void Sandbox::set_env(const char* name, const char* value) {
  if (const wchar_t* folder = shell_folder_for(name)) {
    // An empty value: the folder is not determined, as when Windows cannot name it.
    std::string folder_name = narrow(folder);
    saved_folders_.emplace_back(folder_name, read_shell_folder(folder));
    write_shell_folder(folder_name, std::string(value ? value : ""));
    return;
  }
  const char* old = std::getenv(name);
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  std::wstring n = wide(name);
  std::wstring v = value ? wide(value) : std::wstring();
  // Both the process environment (GetTempPathW, child processes) and the C
  // runtime's copy (getenv).
  ::SetEnvironmentVariableW(n.c_str(), value ? v.c_str() : nullptr);
  ::_wputenv_s(n.c_str(), v.c_str());
}

platform::Path Sandbox::drive_c() const { return "C:\\"; }

void Sandbox::write_registry(std::string_view body) const {
  clear_imported_keys(registry_file());
  clear_program_keys();
  for (const auto& [root, path] : sections_of(body)) delete_tree(root, path);
  // As reg export writes it: UTF-16LE with a byte-order mark. reg import reads
  // a file without one in the ANSI code page.
  std::string text = "Windows Registry Editor Version 5.00\n\n" + std::string(body);
  std::wstring utf16 = L"\xFEFF";
  for (wchar_t c : wide(text)) {
    if (c == L'\n') utf16 += L'\r';
    utf16 += c;
  }
  write_file(registry_file(),
             std::string_view(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2));
  std::wstring command = L"reg.exe import \"" + registry_file().wstring() + L"\"";
  if (run_and_wait(command) != 0) {
    throw std::runtime_error("reg import failed for " + registry_file().string());
  }
}

void Sandbox::deny_registry_key(std::string_view full_key) {
  auto [root, path] = split_full_key(full_key);
  if (root == nullptr) throw std::runtime_error("not a full key path: " + std::string(full_key));
  set_key_access(root, path, KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
  denied_keys_.emplace_back(full_key);
}

}  // namespace brelvix::testing
