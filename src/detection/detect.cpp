/*
 * Gathers installations from four sources in a fixed order: the 64-bit then the 32-bit uninstall
 * lists, the document ProgID's open command, the version subkeys of the vendor's own key, and
 * folders under the fixed program folder. Candidates are merged by a normalized folder key, so the
 * first source to name a folder wins. detect_installations then drops entries whose year does not
 * read or is before 2019, and stable-sorts the rest by year descending, so equal years keep
 * detection order. A missing key, value or folder makes its source give nothing instead of
 * failing. Years come from four digits found in names or paths, else from the major version.
 */
#include "detection/detect.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "detection/number_text.h"
#include "detection/windows_path_text.h"
#include "logging/log.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/text.h"

namespace brelvix::detection {

namespace {

namespace registry = platform::registry;
using Candidates = std::vector<IllustratorInstallation>;

// Searched in this order, so among equal years 64-bit entries come before 32-bit ones.
constexpr std::string_view kUninstallKeys[] = {
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};
// Matched case-sensitively at the start of the subkey name, so "ilst_x" and "XILST_1" are passed
// over.
constexpr std::string_view kUninstallPrefix = "ILST_";
constexpr std::string_view kCurVerKey = "Adobe.Illustrator\\CurVer";
constexpr std::string_view kProgIdPrefix = "Adobe.Illustrator.";
constexpr std::string_view kAdobeIllustratorKey = "SOFTWARE\\Adobe\\Illustrator";
constexpr std::string_view kAdobeProgramFolder = "C:\\Program Files\\Adobe";
constexpr std::string_view kExecutableInFolder = "Support Files/Contents/Windows/Illustrator.exe";

// The year a text names, else the one its version maps to.
std::string year_from_text_or_version(std::string_view text, std::string_view version) {
  // A year in the text wins, and the version is only the fallback: a name without a year and
  // version 27.9.1 give 2023.
  std::optional<std::string> year = year_from_text(text);
  return year ? std::move(*year) : year_from_version(version);
}

std::string text_or_empty(const registry::Key& key, std::string_view name) {
  // A value that gives no text reads as empty, and callers treat that like an absent value.
  return registry::read_text_value(key, name).value_or(std::string());
}

// Source 1: the 64-bit and the 32-bit uninstall lists.
Candidates from_uninstall_lists() {
  Candidates found;
  for (std::string_view list_path : kUninstallKeys) {
    platform::OsResult<registry::Key> list =
        registry::open_key(registry::Root::LocalMachine, list_path);
    // A list that does not open is skipped; the other list is still read.
    if (!list) continue;
    for (const std::string& name : registry::subkey_names(*list)) {
      if (!name.starts_with(kUninstallPrefix)) continue;
      platform::OsResult<registry::Key> entry = list->open_subkey(name);
      if (!entry) continue;
      std::string display_name = text_or_empty(*entry, "DisplayName");
      std::string display_version = text_or_empty(*entry, "DisplayVersion");
      std::string location = text_or_empty(*entry, "InstallLocation");
      // An entry without a location has no folder to merge on, so it is dropped.
      if (location.empty()) continue;
      std::string year = year_from_text_or_version(display_name, display_version);
      // The version keeps its text as given; only an empty one becomes kUnknown.
      found.push_back({std::move(year),
                       display_version.empty() ? std::string(kUnknown) : std::move(display_version),
                       std::move(location)});
    }
  }
  return found;
}

// The registered ProgID with the greatest number, the first listed among equals.
std::optional<std::string> newest_listed_prog_id() {
  // Opening "" gives the root of the classes hive itself.
  platform::OsResult<registry::Key> root = registry::open_key(registry::Root::ClassesRoot, "");
  if (!root) return std::nullopt;
  std::optional<std::string> chosen;
  std::uint32_t chosen_number = 0;
  // Index by index, as subkey_names does, without gathering every name of
  // what may be a very large key first.
  for (std::uint32_t index = 0;; ++index) {
    platform::OsResult<std::optional<std::string>> listed = root->enum_subkey(index);
    if (!listed) continue;  // this index failed; the listing goes on
    // An engaged result holding nullopt marks the end of the listing.
    if (!listed->has_value()) break;
    std::string& name = **listed;
    if (!name.starts_with(kProgIdPrefix)) continue;
    std::optional<std::uint32_t> number =
        read_unsigned(std::string_view(name).substr(kProgIdPrefix.size()));
    if (!number) continue;
    // Strictly greater, so of equal numbers such as "028" and "28" the one listed first stays.
    if (!chosen || *number > chosen_number) {
      chosen = std::move(name);
      chosen_number = *number;
    }
  }
  return chosen;
}

}  // namespace

// The executable of an open command: the quoted part, or the text before its
// first option, argument placeholder or switch.
std::string executable_from_command(std::string_view command) {
  // Trimming first lets a quote that follows leading white space still be found.
  std::string_view text = text::trim(command);
  if (text.starts_with('"')) {
    size_t close = text.find('"', 1);
    // Without a closing quote, the opening one stays in the text and the cut rules below apply.
    if (close != std::string_view::npos) return std::string(text.substr(1, close - 1));
  }
  // The separators are tried by priority, not by position: a " -" anywhere beats an earlier " /",
  // so "x.exe /s -n" gives "x.exe /s".
  size_t cut = text.find(" -");
  if (cut == std::string_view::npos) cut = text.find(" /");
  if (cut == std::string_view::npos) cut = text.find(" %");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  // Trims again to drop any white space left before the cut.
  return std::string(text::trim(text));
}

// The nearest ancestor folder whose name holds "illustrator" in any case, else
// the executable path itself.
std::string installation_folder_of(std::string_view executable) {
  // Starts from the parent, so the executable's own name never matches. The walk ends when
  // windows_parent gives nothing.
  for (std::optional<std::string_view> folder = windows_parent(executable); folder;
       folder = windows_parent(*folder)) {
    std::optional<std::string_view> name = windows_file_name(*folder);
    // The name is lower-cased before the search, so a folder named "ILLUSTRATOR Beta" matches.
    if (name && text::to_lower(*name).find("illustrator") != std::string::npos) {
      return std::string(*folder);
    }
  }
  // For example, "D:\Tools\Illustrator.exe" has no matching ancestor and is returned as it is.
  return std::string(executable);
}

namespace {

// Source 2: the ProgID that opens Illustrator documents and its open command.
std::optional<IllustratorInstallation> from_prog_id() {
  std::optional<std::string> prog_id;
  if (platform::OsResult<registry::Key> cur_ver =
          registry::open_key(registry::Root::ClassesRoot, kCurVerKey)) {
    prog_id = registry::read_text_value(*cur_ver, "");
    if (!prog_id) return std::nullopt;  // present but unreadable: no fallback
  } else {
    // The scan of every ProgID runs only when CurVer is absent.
    prog_id = newest_listed_prog_id();
    if (!prog_id) return std::nullopt;
  }

  // The text after the last dot is taken as the major, so a ProgID ending ".29" gives version
  // "29.0". An empty suffix gives kUnknown, and a ProgID without a dot uses its whole text.
  size_t dot = prog_id->rfind('.');
  std::string_view number = dot == std::string::npos ? std::string_view(*prog_id)
                                                     : std::string_view(*prog_id).substr(dot + 1);
  std::string version = number.empty() ? std::string(kUnknown) : fmt::format("{}.0", number);

  platform::OsResult<registry::Key> command_key = registry::open_key(
      registry::Root::ClassesRoot, fmt::format("{}\\shell\\open\\command", *prog_id));
  // A ProgID without an open command gives no candidate at all.
  if (!command_key) return std::nullopt;
  std::optional<std::string> command = registry::read_text_value(*command_key, "");
  if (!command) return std::nullopt;

  std::string folder = installation_folder_of(executable_from_command(*command));
  // The year comes from the folder text first, else from the version built above.
  std::string year = year_from_text_or_version(folder, version);
  return IllustratorInstallation{std::move(year), std::move(version), std::move(folder)};
}

// Source 3: Adobe's own key, one subkey per version; the newest major wins.
std::optional<IllustratorInstallation> from_adobe_key() {
  platform::OsResult<registry::Key> key =
      registry::open_key(registry::Root::LocalMachine, kAdobeIllustratorKey);
  if (!key) return std::nullopt;
  std::vector<IllustratorVersionKey> entries;
  for (std::string& name : registry::subkey_names(*key)) {
    platform::OsResult<registry::Key> sub = key->open_subkey(name);
    if (!sub) continue;
    std::optional<std::string> install_path = registry::read_text_value(*sub, "InstallPath");
    // Subkeys without InstallPath are skipped, but an empty InstallPath is accepted.
    if (!install_path) continue;
    entries.push_back({std::move(name), std::move(*install_path)});
  }
  if (entries.empty()) return std::nullopt;
  const IllustratorVersionKey* chosen = &entries.front();
  for (const IllustratorVersionKey& entry : entries) {
    // Replacing on "not greater" means the last of equal majors wins: 26.0 then 26.1 gives 26.1,
    // and among names that all read as 0 the last listed is taken.
    if (compare_major_version(*chosen, entry) != std::weak_ordering::greater) chosen = &entry;
  }
  return IllustratorInstallation{year_from_version(chosen->version), chosen->version,
                                 chosen->install_path};
}

// Source 4: folders under the Adobe program folder that hold Illustrator.exe.
Candidates from_program_folder() {
  Candidates found;
  platform::Path adobe = platform::fixed_windows_path(kAdobeProgramFolder);
  // A missing folder gives no candidates. A path that exists but cannot be listed, such as a file,
  // fails at the iterator below.
  if (!platform::path_exists(adobe)) return found;
  std::error_code error;
  std::filesystem::directory_iterator listing(adobe, error);
  if (error) return found;
  // Stepping with an error code: a listing that fails part-way ends the scan
  // instead of throwing.
  for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
    const std::filesystem::directory_entry& entry = *listing;
    std::string name = platform::path_to_text(entry.path().filename());
    // Case-sensitive, so a folder named in lower case is skipped.
    if (name.find("Illustrator") == std::string::npos) continue;
    if (!platform::path_exists(platform::join(entry.path(), kExecutableInFolder))) continue;
    // Recorded by its Windows path, as the registry's sources record theirs,
    // wherever the folder lies on this machine; the year comes from that text.
    std::string path = fmt::format("{}\\{}", kAdobeProgramFolder, name);
    // The year can come only from the folder's Windows text, and the version is always kUnknown.
    std::string year = year_from_text(path).value_or(std::string(kUnknown));
    found.push_back({std::move(year), std::string(kUnknown), std::move(path)});
  }
  return found;
}

}  // namespace

// Backslashes go before slashes. "C:\X/\" becomes "c:\x", but "C:\X\/" keeps its backslash and
// becomes "c:\x\".
std::string folder_key(std::string_view path) {
  while (path.ends_with('\\')) path.remove_suffix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return text::to_lower(path);
}

void add_unique_installation(SeenFolders& seen, std::vector<IllustratorInstallation>& list,
                             IllustratorInstallation candidate) {
  // insert reports whether the key was new; a repeated folder leaves the earlier candidate in
  // place.
  if (!seen.insert(folder_key(candidate.path)).second) return;
  list.push_back(std::move(candidate));
}

std::optional<std::string> year_from_text(std::string_view text) {
  // Counting down returns the latest year present wherever it sits in the text. Digits inside a
  // longer number count too: "120301" holds 2030.
  for (int year = 2030; year >= 2018; --year) {
    std::string digits = fmt::format("{}", year);
    if (text.find(digits) != std::string_view::npos) return digits;
  }
  return std::nullopt;
}

std::string year_from_version(std::string_view version) {
  std::optional<std::uint32_t> major = read_unsigned(version.substr(0, version.find('.')));
  // Major 25 maps to 2021 and each later major to one year on, up to 30, which gives 2026.
  if (major && *major >= 25 && *major <= 30) return fmt::format("{}", 2021 + (*major - 25));
  return std::string(kUnknown);
}

std::weak_ordering compare_major_version(const IllustratorVersionKey& a,
                                         const IllustratorVersionKey& b) {
  auto major = [](std::string_view version) {
    // Read as a floating number, so "1e3" and "inf" compare by value; an unreadable part counts as
    // 0.
    return read_floating(version.substr(0, version.find('.'))).value_or(0.0);
  };
  double x = major(a.version), y = major(b.version);
  if (x < y) return std::weak_ordering::less;
  if (x > y) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;  // nan lands here too
}

bool is_supported_installation(const IllustratorInstallation& installation) {
  // A year of "" or kUnknown fails to read and is dropped with a Debug line. An older readable
  // year such as 2018 is dropped with no line.
  std::optional<std::uint32_t> year = read_unsigned(installation.year);
  if (!year) {
    log::debug(kLogTarget, "Filtering out Illustrator with unknown year at {}", installation.path);
    return false;
  }
  return *year >= 2019;
}

bool compare_year_descending(const IllustratorInstallation& a, const IllustratorInstallation& b) {
  // A year that does not read counts as 0, so it would sort last.
  return read_unsigned(a.year).value_or(0) > read_unsigned(b.year).value_or(0);
}

std::expected<std::vector<IllustratorInstallation>, std::string> detect_installations() {
  SeenFolders seen;
  std::vector<IllustratorInstallation> list;
  // The order of the sources decides which record is kept for a shared folder.
  for (IllustratorInstallation& candidate : from_uninstall_lists()) {
    add_unique_installation(seen, list, std::move(candidate));
  }
  if (std::optional<IllustratorInstallation> candidate = from_prog_id()) {
    add_unique_installation(seen, list, std::move(*candidate));
  }
  if (std::optional<IllustratorInstallation> candidate = from_adobe_key()) {
    add_unique_installation(seen, list, std::move(*candidate));
  }
  for (IllustratorInstallation& candidate : from_program_folder()) {
    add_unique_installation(seen, list, std::move(candidate));
  }

  // This count and the Found lines include the entries that filtering then drops.
  log::info(kLogTarget, "Detected {} Illustrator installation(s) before filtering", list.size());
  for (const IllustratorInstallation& installation : list) {
    log::debug(kLogTarget, "  Found: Illustrator {} (v{}) at {}", installation.year,
               installation.version, installation.path);
  }
  std::erase_if(list, [](const IllustratorInstallation& installation) {
    return !is_supported_installation(installation);
  });
  // Stable, so entries with equal years keep their detection order.
  std::stable_sort(list.begin(), list.end(), compare_year_descending);

  if (list.empty()) {
    log::warn(kLogTarget, "No Illustrator installations found after filtering");
    return std::unexpected(std::string(kNotInstalledError));
  }
  log::info(kLogTarget, "{} Illustrator installation(s) after filtering", list.size());
  return list;
}

}  // namespace brelvix::detection
