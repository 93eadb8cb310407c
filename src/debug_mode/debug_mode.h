#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace brelvix::debug_mode {

inline constexpr std::string_view kLogTarget = "qbauzlc_jqecrj_installer::debug_mode";

inline constexpr std::string_view kNoCsxsVersionsError =
    "Could not determine CSXS versions for the detected Illustrator installations.";
inline constexpr std::string_view kNothingUpdatedError =
    "Failed to update PlayerDebugMode for any CSXS version.";

// The CSXS version that an Illustrator major version loads extensions with.
std::optional<std::uint32_t> csxs_for_major(std::uint32_t major);

// The number before the first "." of an installation's version, when it reads.
std::optional<std::uint32_t> major_version(std::string_view version);

// The set as "{9, 11}".
std::string debug_form(const std::set<std::uint32_t>& versions);

// Writes PlayerDebugMode "1" (on) or "0" (off) under HKEY_CURRENT_USER for the
// CSXS version of every detected Illustrator. Gives the message for the user,
// naming the versions updated, or the error text.
std::expected<std::string, std::string> set_debug_mode(bool enable);

}  // namespace brelvix::debug_mode
