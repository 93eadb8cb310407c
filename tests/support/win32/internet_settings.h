#pragma once

// The current user's connection settings as Internet Options keep them, which
// WinHTTP reads for the user's proxy.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brelvix::testing::win32 {

// Flags of the settings: a direct connection, a manual proxy.
inline constexpr std::uint32_t kDirectConnection = 1;
inline constexpr std::uint32_t kManualProxy = 2;
inline constexpr std::uint32_t kConfigurationScript = 4;

// The one binary value that holds them: a version, a change counter, the
// flags, then the proxy and bypass texts with their lengths, and the
// configuration script's address.
std::vector<BYTE> connection_settings(std::uint32_t flags, std::string_view proxy,
                                      std::string_view bypass, std::string_view script_url = "");

// Sets DefaultConnectionSettings for as long as it lives, then puts back what
// was there (or removes it). Throws when the key cannot be opened.
class ConnectionSettings {
 public:
  ConnectionSettings();
  ~ConnectionSettings();
  ConnectionSettings(const ConnectionSettings&) = delete;
  ConnectionSettings& operator=(const ConnectionSettings&) = delete;

  // False when the value cannot be written.
  bool set(const std::vector<BYTE>& blob);

 private:
  HKEY key_ = nullptr;
  std::optional<std::vector<BYTE>> saved_;
};

}  // namespace brelvix::testing::win32
