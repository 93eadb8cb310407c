#pragma once

#include <compare>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "detection/installation.h"

namespace brelvix::detection {

inline constexpr std::string_view kLogTarget = "qbauzlc_jqecrj_installer::detection";

inline constexpr std::string_view kNotInstalledError =
    "Adobe Illustrator is not installed. Please install it from Adobe Creative Cloud.";

// Every Illustrator installation from 2019 on, newest first, never empty; or
// kNotInstalledError. Reads the registry and the disk afresh on every call.
std::expected<std::vector<IllustratorInstallation>, std::string> detect_installations();

// Folder keys of the candidates taken so far in one detection.
using SeenFolders = std::unordered_set<std::string>;

// The executable path of an open command line: the text between the first two
// double quotes, else the text before the first " -", failing that " /",
// failing that " %", trimmed of white space.
std::string executable_from_command(std::string_view command);

// The executable's nearest ancestor folder whose name, lower-cased, holds
// "illustrator"; the executable path itself when there is none.
std::string installation_folder_of(std::string_view executable);

// The key two candidates share when they name the same folder: trailing '\'
// removed, then trailing '/', then lower-cased.
std::string folder_key(std::string_view path);

// Appends the candidate unless a candidate for the same folder came first.
void add_unique_installation(SeenFolders& seen, std::vector<IllustratorInstallation>& list,
                             IllustratorInstallation candidate);

// The latest year from 2030 down to 2018 whose four digits occur in the text.
std::optional<std::string> year_from_text(std::string_view text);

// The release year of a major version 25..30 ("2021".."2026"), else "unknown".
std::string year_from_version(std::string_view version);

// A subkey of Adobe's own Illustrator key.
struct IllustratorVersionKey {
  std::string version;       // the subkey name
  std::string install_path;  // its InstallPath value
};

// Orders by the number before the first "." (0 when it does not read); nan
// compares equal to everything.
std::weak_ordering compare_major_version(const IllustratorVersionKey& a,
                                         const IllustratorVersionKey& b);

// Keeps releases from 2019 on; a year that does not read is dropped with a Debug line.
bool is_supported_installation(const IllustratorInstallation& installation);

// True when `a` has the later year (a year that does not read counts as 0).
bool compare_year_descending(const IllustratorInstallation& a, const IllustratorInstallation& b);

}  // namespace brelvix::detection
