/*
 * Turns a debug flag on or off in the current user's registry for each CSXS version that matches a
 * detected installation. Major versions are read from each installation's version text and mapped
 * through csxs_for_major into a set, so duplicates collapse and the order is ascending.
 * PlayerDebugMode is then written under the CSXS.<n> key for each one. The reply lists the keys
 * written; it is an error when detection fails, when no installation maps to a version, or when no
 * key could be written.
 */
#include "debug_mode/debug_mode.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "detection/detect.h"
#include "detection/number_text.h"
#include "logging/log.h"
#include "platform/registry.h"

namespace brelvix::debug_mode {

namespace registry = platform::registry;

// Majors 25 to 29 all map to 11; a major outside 22..30 has no entry and its installation is
// skipped.
std::optional<std::uint32_t> csxs_for_major(std::uint32_t major) {
  switch (major) {
    case 22:
      return 8;
    case 23:
      return 9;
    case 24:
      return 10;
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
      return 11;
    case 30:
      return 12;
    default:
      return std::nullopt;
  }
}

// Reads the text before the first dot, or the whole text when there is none: "29.3.1" gives "29".
std::optional<std::uint32_t> major_version(std::string_view version) {
  return detection::read_unsigned(version.substr(0, version.find('.')));
}

// Doubled braces are literal, so the set {10, 11} prints as "{10, 11}", already sorted.
std::string debug_form(const std::set<std::uint32_t>& versions) {
  return fmt::format("{{{}}}", fmt::join(versions, ", "));
}

std::expected<std::string, std::string> set_debug_mode(bool enable) {
  log::info(kLogTarget, "Setting debug mode: enable={}", enable);
  std::expected<std::vector<detection::IllustratorInstallation>, std::string> installations =
      detection::detect_installations();
  if (!installations) return std::unexpected(installations.error());

  std::set<std::uint32_t> csxs_versions;
  for (const detection::IllustratorInstallation& installation : *installations) {
    std::optional<std::uint32_t> major = major_version(installation.version);
    if (!major) continue;
    if (std::optional<std::uint32_t> csxs = csxs_for_major(*major)) csxs_versions.insert(*csxs);
  }
  if (csxs_versions.empty()) return std::unexpected(std::string(kNoCsxsVersionsError));
  log::info(kLogTarget, "Detected CSXS versions: {}", debug_form(csxs_versions));

  // "1" turns the flag on and "0" turns it off, stored as a string value.
  std::string_view value = enable ? "1" : "0";
  std::vector<std::string> updated;
  for (std::uint32_t n : csxs_versions) {
    // A version whose key or value cannot be written is left out of the
    // message; the others still go on.
    platform::OsResult<registry::Key> key = registry::create_key(
        registry::Root::CurrentUser, fmt::format("SOFTWARE\\Adobe\\CSXS.{}", n));
    if (!key) continue;
    if (key->set_string_value("PlayerDebugMode", value))
      updated.push_back(fmt::format("CSXS.{}", n));
  }

  // An empty list here means every key failed to open or to take the value; only this case is
  // logged as an error before returning.
  if (updated.empty()) {
    log::error(kLogTarget, "Debug mode error: {}", kNothingUpdatedError);
    return std::unexpected(std::string(kNothingUpdatedError));
  }
  // Example: enabling with installations of majors 28 and 30 gives "Debug mode enabled for:
  // CSXS.11, CSXS.12".
  std::string message = fmt::format("Debug mode {} for: {}", enable ? "enabled" : "disabled",
                                    fmt::join(updated, ", "));
  log::info(kLogTarget, "Debug mode result: {}", message);
  return message;
}

}  // namespace brelvix::debug_mode
