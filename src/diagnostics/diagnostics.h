#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detection/installation.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "support/time.h"

namespace brelvix::diagnostics {

inline constexpr std::string_view kLogTarget = "qbauzlc_jqecrj_installer::diagnostics";

struct DebugModeEntry {
  std::string csxs_name;  // "CSXS.12"
  bool on = false;
};

// What the report tells about the machine, in the order it prints it.
struct DiagnosticInfo {
  std::string installer_version;
  std::string os;
  std::string os_version;
  std::string arch;
  std::vector<detection::IllustratorInstallation> illustrator_installations;
  bool plugin_installed = false;
  std::optional<std::string> plugin_version;
  std::optional<std::string> plugin_install_dir;
  std::string cep_extensions_dir;
  std::vector<DebugModeEntry> debug_modes;
  std::string log_text;
};

// Gathers the facts afresh. Nothing here fails: what cannot be found is
// "unknown", empty or off.
DiagnosticInfo collect_diagnostic_info();

// The report text. `now` is the time it names; the extensions folder and the
// plug-in's manifest are read while it is written.
std::string build_report(const DiagnosticInfo& info, timefmt::Clock::time_point now);

// One line of the extensions-folder listing, "{name} (dir)" or "{name} (file)";
// nothing for an entry that could not be read.
std::optional<std::string> describe_dir_entry(
    const std::expected<platform::Path, platform::OsError>& entry);

// "Failed to finalize zip: {}".
std::string finalize_zip_error(std::string_view zip_error);

// Writes "brelvix.<local time>.zip" on the desktop with the report, the
// program's two log files and the files directly in the local Temp folder.
// Gives the zip's path.
std::expected<std::string, std::string> create_diagnostic_zip();

}  // namespace brelvix::diagnostics
