/*
 * Gives each test a fresh temporary root and points the environment variables that the program
 * reads at folders and files below it. Each variable's earlier value is saved before it is
 * changed. The destructor restores every variable and deletes the root.
 */
#include "support/sandbox.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace brelvix::testing {

Sandbox::Sandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brelvix-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // All five folders exist once the constructor returns; the registry file is not created here.
  for (const auto& dir : {local_app_data(), roaming_app_data(), desktop(), temp(), drive_c()}) {
    std::filesystem::create_directories(dir);
  }
  set_env("LOCALAPPDATA", local_app_data().c_str());
  set_env("APPDATA", roaming_app_data().c_str());
  set_env("XDG_DESKTOP_DIR", desktop().c_str());
  set_env("TMP", temp().c_str());
  set_env("TEMP", temp().c_str());
  set_env("BRELVIX_REGISTRY", registry_file().c_str());
  set_env("BRELVIX_DRIVE_C", drive_c().c_str());
  // Unset so that no deny list from the outer environment applies inside the sandbox.
  set_env("BRELVIX_REGISTRY_DENY", nullptr);
}

Sandbox::~Sandbox() {
  // Values are restored newest first, so a variable set twice, such as BRELVIX_REGISTRY_DENY, ends
  // with the value it had before the sandbox.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void Sandbox::set_env(const char* name, const char* value) {
  const char* old = std::getenv(name);
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

platform::Path Sandbox::drive_c() const { return root_ / "drive_c"; }

void Sandbox::write_registry(std::string_view body) const {
  write_file(registry_file(), "Windows Registry Editor Version 5.00\n\n" + std::string(body));
}

void Sandbox::deny_registry_key(std::string_view full_key) {
  denied_keys_.emplace_back(full_key);
  std::string list;
  // Each call sets the whole list again, joined by ';', so two keys give "A;B".
  for (const std::string& key : denied_keys_) list += (list.empty() ? "" : ";") + key;
  set_env("BRELVIX_REGISTRY_DENY", list.c_str());
}

}  // namespace brelvix::testing
