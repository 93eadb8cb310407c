#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "installer/paths.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace brelvix::installer {

inline constexpr std::string_view kPackageFileName = "plugin.zxp";
inline constexpr std::string_view kVersionFileName = ".brelvix-version";

// The reply of a finished install: the version just written.
struct InstallResult {
  std::string version;
};

// Downloads the package at `url`, unpacks it into plugin_dir() in place of
// the old extension folder, writes `version` to its version file and turns on
// CEP debug mode. Blocks the calling thread while it waits for the network.
std::expected<InstallResult, std::string> install_from_url(std::string_view version,
                                                           std::string_view url);

// Unpacks the package file into `dest_dir`, entry by entry in central-directory
// order. Stops at the first failure; what was unpacked before it stays.
std::expected<void, std::string> extract_zxp(const platform::Path& zxp_path,
                                             const platform::Path& dest_dir);

// The entry name when it stays inside the folder it is unpacked into, read as
// a Windows path ("/" and "\" both separate, drive, UNC, device and verbatim
// prefixes and roots refused, ".." never above the start, and no part that the
// system opens as a device or a stream); nothing otherwise.
std::optional<std::string_view> safe_relative_name(std::string_view name);

// "Failed to create parent directory {}: {}".
std::string parent_dir_error(const platform::Path& folder, const platform::OsError& error);
// Nothing on success; else logs and returns "Failed to remove old plugin directory: {}".
std::expected<void, std::string> remove_old_plugin_dir_error(
    const platform::OsResult<void>& result);
// Nothing on success; else "Failed to create extensions directory: {}".
std::expected<void, std::string> create_extensions_dir_error(
    const platform::OsResult<void>& result);
// Nothing on success; else "Failed to write version file: {}".
std::expected<void, std::string> write_version_file_error(const platform::OsResult<void>& result);

}  // namespace brelvix::installer
