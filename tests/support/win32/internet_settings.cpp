/*
 * Builds and installs the current user's DefaultConnectionSettings registry value for tests.
 * connection_settings lays out the binary value; ConnectionSettings opens the Connections key when
 * built, keeps a copy of any value already there, lets set() overwrite it, and when destroyed
 * writes the copy back or deletes the value.
 */
#include "support/win32/internet_settings.h"

#include <stdexcept>

namespace brelvix::testing::win32 {

namespace {

constexpr const wchar_t* kConnections =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* kValue = L"DefaultConnectionSettings";

}  // namespace

std::vector<BYTE> connection_settings(std::uint32_t flags, std::string_view proxy,
                                      std::string_view bypass, std::string_view script_url) {
  std::vector<BYTE> blob;
  auto put32 = [&](std::uint32_t v) {
    // Little-endian, lowest byte first: 0x46 becomes 46 00 00 00.
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  auto put_text = [&](std::string_view text) {
    put32(static_cast<std::uint32_t>(text.size()));
    blob.insert(blob.end(), text.begin(), text.end());
  };
  put32(0x46);
  put32(1);
  put32(flags);
  put_text(proxy);
  put_text(bypass);
  put_text(script_url);
  // Ends the value with 32 zero bytes after the last text.
  blob.resize(blob.size() + 32, 0);
  return blob;
}

ConnectionSettings::ConnectionSettings() {
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key_, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot open the Internet Settings connections key");
  }
  DWORD size = 0;
  // A query without a buffer only reports the size; when the value is missing, saved_ stays empty
  // and the destructor deletes it.
  if (RegQueryValueExW(key_, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    saved_.emplace(size);
    RegQueryValueExW(key_, kValue, nullptr, nullptr, saved_->data(), &size);
  }
}

ConnectionSettings::~ConnectionSettings() {
  if (saved_) {
    set(*saved_);
  } else {
    RegDeleteValueW(key_, kValue);
  }
  RegCloseKey(key_);
}

bool ConnectionSettings::set(const std::vector<BYTE>& blob) {
  return RegSetValueExW(key_, kValue, 0, REG_BINARY, blob.data(),
                        static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
}

}  // namespace brelvix::testing::win32
