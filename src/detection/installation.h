#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brelvix::detection {

// The placeholder for a year or a version that cannot be read.
inline constexpr std::string_view kUnknown = "unknown";

// One Illustrator installation as the page, the debug-mode switch and the
// diagnostic report see it.
struct IllustratorInstallation {
  std::string year;     // four digits, or "unknown" while candidates are gathered
  std::string version;  // as the source gives it, never normalised
  std::string path;     // the installation folder as found (case, trailing separators)

  bool operator==(const IllustratorInstallation&) const = default;
};

// Test output and diagnostics: {year, version, path} in the JSON form.
void PrintTo(const IllustratorInstallation& installation, std::ostream* out);

// Makes `writer` the record's object: year, version, path in this order.
void serialize_installation(const IllustratorInstallation& installation,
                            nlohmann::ordered_json& writer);

// So that a list of records becomes a JSON array of those objects.
void to_json(nlohmann::ordered_json& writer, const IllustratorInstallation& installation);

}  // namespace brelvix::detection
