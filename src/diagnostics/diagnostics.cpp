/*
 * Gathers facts about the machine and the plug-in into a DiagnosticInfo, renders them as a
 * plain-text report, and packs that report into a zip on the desktop together with the installer's
 * log files and the files in the local Temp folder. create_diagnostic_zip drives the whole path:
 * collect_diagnostic_info, then build_report, then the archive entries in a fixed order. Gathering
 * never fails, because each fact falls back to "unknown", empty or off. Once the writer has begun,
 * only writing the report or finishing the archive ends the call with an error. Any log or Temp
 * file that cannot be read or carried is simply left out.
 */
#include "diagnostics/diagnostics.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "detection/detect.h"
#include "installer/paths.h"
#include "installer/status.h"
#include "logging/file_logger.h"
#include "logging/log.h"
#include "platform/file_append.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/self_process.h"
#include "support/text.h"
#include "support/zip_writer.h"

namespace brelvix::diagnostics {

namespace {

namespace fs = std::filesystem;
namespace registry = platform::registry;

// The version written into every report; the tests expect exactly this text.
constexpr std::string_view kInstallerVersion = "0.0.54";

// Pairs the name printed in the report with the registry path under the current user that holds
// its PlayerDebugMode value.
struct CsxsKey {
  std::string_view name;
  std::string_view key;
};

// Checked and printed in this order, newest first; the tests expect five entries in exactly this
// sequence.
constexpr std::array<CsxsKey, 5> kCsxsKeys = {{
    {"CSXS.12", "SOFTWARE\\Adobe\\CSXS.12"},
    {"CSXS.11", "SOFTWARE\\Adobe\\CSXS.11"},
    {"CSXS.10", "SOFTWARE\\Adobe\\CSXS.10"},
    {"CSXS.9", "SOFTWARE\\Adobe\\CSXS.9"},
    {"CSXS.8", "SOFTWARE\\Adobe\\CSXS.8"},
}};

// The trimmed standard output of the platform's version command, with invalid UTF-8 replaced by
// sanitize_utf8. It is "unknown" when the command cannot be run, for example when PATH hides it on
// posix.
std::string read_os_version() {
  platform::CommandLine command = platform::os_version_command();
  platform::OsResult<platform::CapturedOutput> run =
      platform::run_captured(command.program, command.args);
  if (!run) return "unknown";
  return std::string(text::trim(text::sanitize_utf8(run->standard_output)));
}

// True only when the key exists under the current user, holds PlayerDebugMode as one of the three
// text types, and that text decodes to exactly "1". A DWORD 1, binary data, "1 " and "0" are all
// off, as the debug-mode tests show.
bool debug_mode_on(std::string_view key_path) {
  platform::OsResult<registry::Key> key = registry::open_key(registry::Root::CurrentUser, key_path);
  if (!key) return false;
  platform::OsResult<registry::Value> value = key->query_value("PlayerDebugMode");
  if (!value) return false;
  // Non-text types are off whatever their bytes are; they are never decoded.
  if (value->type != registry::type::kSz && value->type != registry::type::kExpandSz &&
      value->type != registry::type::kMultiSz) {
    return false;
  }
  return registry::decode_text_data(value->type, value->data) == "1";
}

// The entries directly in `folder`, in listing order; nothing when it cannot be listed.
std::optional<std::vector<std::expected<platform::Path, platform::OsError>>> list_folder(
    const platform::Path& folder) {
  // A folder that cannot be opened (missing, not a folder, no access) gives nullopt rather than an
  // empty list, though build_report prints both the same way.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::expected<platform::Path, platform::OsError>> entries;
  // increment(ec) reports errors through ec instead of throwing; the error is checked at the top
  // of the next pass, before the iterator is dereferenced.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      // The listing cannot go on past an entry it failed to read.
      entries.push_back(std::unexpected(platform::os_error(ec)));
      break;
    }
    entries.push_back(it->path());
  }
  return entries;
}

// The whole file for an archive entry, or nothing: when it cannot be read,
// when it is larger than the archive can still carry without ZIP64, or when
// it does not fit in memory. Such a file is left out rather than ending the zip.
std::optional<std::string> read_for_archive(const platform::Path& path, std::string_view entry_name,
                                            const zip::ZipWriter& writer) {
  // The size is taken first so that can_hold can reject an oversize file before any byte is read;
  // a 5 GiB sparse file in Temp is thus skipped without reading it.
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || !writer.can_hold(entry_name, size)) return std::nullopt;
  // Allocation failures are caught rather than allowed to end the program. Resizing the string for
  // a file larger than the available memory throws bad_alloc, and a size beyond max_size throws
  // length_error.
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    // Reading into a presized buffer takes one allocation. A short read, as when the file shrank,
    // makes gcount differ from size, and the file is dropped.
    data.resize(static_cast<size_t>(size));
    in.read(data.data(), static_cast<std::streamsize>(size));
    if (in.bad() || static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
    // A file that grew since its size was taken: take the rest as well.
    char chunk[65536];
    // read fails at end of file but still sets gcount for the last partial chunk, so the second
    // condition takes those bytes before the loop stops.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      data.append(chunk, static_cast<size_t>(in.gcount()));
      // Checked after every chunk, so a file that grows past the archive's limit while being read
      // is dropped.
      if (!writer.can_hold(entry_name, data.size())) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return data;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

// Adds one file as an entry; every failure leaves it out.
void add_file(zip::ZipWriter& writer, const platform::Path& path, const std::string& entry_name,
              const zip::EntryOptions& options) {
  // The data is read in full before the entry is started, so a file that cannot be read leaves no
  // empty entry behind.
  std::optional<std::string> data = read_for_archive(path, entry_name, writer);
  if (!data) return;
  // A failed start or write is ignored; the remaining entries still go in.
  if (!writer.start_entry(entry_name, options)) return;
  (void)writer.write(std::move(*data));
}

}  // namespace

// Each source is queried once. A failed detection or status check leaves the defaults of
// DiagnosticInfo: no installations, not installed, no version.
DiagnosticInfo collect_diagnostic_info() {
  log::info(kLogTarget, "Collecting diagnostic information");
  DiagnosticInfo info;
  info.os_version = read_os_version();

  if (auto installations = detection::detect_installations()) {
    info.illustrator_installations = std::move(*installations);
  }

  if (auto status = installer::check_plugin_status()) {
    info.plugin_installed = status->installed;
    info.plugin_version = std::move(status->version);
  }

  info.cep_extensions_dir = installer::extensions_dir_text().value_or("unknown");
  // The install folder is derived as the extensions folder plus the bundle id, not found on disk;
  // build_report later checks whether a manifest exists there.
  if (info.plugin_installed) {
    info.plugin_install_dir = fmt::format("{}/{}", info.cep_extensions_dir, installer::kBundleId);
  }

  for (const CsxsKey& csxs : kCsxsKeys) {
    info.debug_modes.push_back(DebugModeEntry{std::string(csxs.name), debug_mode_on(csxs.key)});
  }

  // A missing or unreadable log gives an empty log_text, which the report prints as "(no logs)".
  info.log_text = logging::read_log_file().value_or(std::string());
  info.installer_version = kInstallerVersion;
  // os and arch name the system the program was built for, as the tests check against target_os
  // and target_arch.
  info.os = platform::target_os();
  info.arch = platform::target_arch();
  return info;
}

// A failed entry gives nullopt and is dropped from the listing. is_directory follows symbolic
// links, so a link to a folder reads as "dir" and a dangling link as "file". A name that is not
// valid text is shown with the replacement character.
std::optional<std::string> describe_dir_entry(
    const std::expected<platform::Path, platform::OsError>& entry) {
  if (!entry) return std::nullopt;
  return fmt::format("{} ({})", platform::path_to_text(entry->filename()),
                     platform::is_directory(*entry) ? "dir" : "file");
}

// Sections are appended in a fixed order, and each list section prints a placeholder line when it
// is empty. Only the extensions listing and the manifest are read from disk here. Everything else
// comes from info, so the tests can fill info by hand.
std::string build_report(const DiagnosticInfo& info, timefmt::Clock::time_point now) {
  std::string report = "=== Brelvix Plugin Installer Diagnostic Report ===\n\n";
  report += fmt::format("Installer Version: {}\n", info.installer_version);
  report += fmt::format("OS: {} {}\n", info.os, info.os_version);
  report += fmt::format("Architecture: {}\n", info.arch);
  report += fmt::format("Timestamp: {}\n\n", timefmt::format_local(now, "%Y-%m-%d %H:%M:%S"));

  report += "--- Illustrator Installations ---\n";
  for (const detection::IllustratorInstallation& installation : info.illustrator_installations) {
    report += fmt::format("  - Illustrator {} (v{}) at {}\n", installation.year,
                          installation.version, installation.path);
  }
  if (info.illustrator_installations.empty()) report += "  (none detected)\n";

  report += "\n--- Plugin Status ---\n";
  // fmt prints the bool as "true" or "false".
  report += fmt::format("  Installed: {}\n", info.plugin_installed);
  if (info.plugin_version) report += fmt::format("  Version: {}\n", *info.plugin_version);
  if (info.plugin_install_dir) {
    report += fmt::format("  Install Directory: {}\n", *info.plugin_install_dir);
  }
  report += fmt::format("  CEP Extensions Directory: {}\n", info.cep_extensions_dir);

  report += "\n--- CEP Extensions Directory Contents ---\n";
  std::vector<std::string> lines;
  // The folder is looked up from the text in info, so a hand-filled info lists whatever folder it
  // names.
  const platform::Path extensions = platform::path_from_text(info.cep_extensions_dir);
  if (platform::path_exists(extensions)) {
    if (auto entries = list_folder(extensions)) {
      for (const auto& entry : *entries) {
        if (std::optional<std::string> line = describe_dir_entry(entry)) {
          lines.push_back(std::move(*line));
        }
      }
    }
  }
  // Sorted so the report is the same whatever order the system lists in. Byte order puts
  // "Zeta.txt" before "alpha", and "alpha (dir)" before "alpha.txt (file)" because ' ' sorts below
  // '.'.
  std::sort(lines.begin(), lines.end());  // byte order: std::string compares as unsigned bytes
  for (const std::string& line : lines) report += fmt::format("  {}\n", line);
  // An empty folder, a missing one and one whose every entry failed all print the same
  // placeholder.
  if (lines.empty()) report += "  (empty or does not exist)\n";

  // The manifest section is left out entirely unless an install folder was derived and a manifest
  // exists there. A read error prints its message in place of the text.
  if (info.plugin_install_dir) {
    const platform::Path manifest =
        platform::join(platform::path_from_text(*info.plugin_install_dir), "CSXS/manifest.xml");
    if (platform::path_exists(manifest)) {
      report += "\n--- Plugin manifest.xml ---\n";
      std::expected<std::string, std::string> text = installer::read_utf8_file(manifest);
      if (text) {
        report += *text;
        report += "\n";
      } else {
        report += fmt::format("  (failed to read: {})\n", text.error());
      }
    }
  }

  report += "\n--- Debug Mode (PlayerDebugMode) ---\n";
  for (const DebugModeEntry& entry : info.debug_modes) {
    report += fmt::format("  {}: {}\n", entry.csxs_name, entry.on ? "ON" : "OFF");
  }

  report += "\n--- Installer Logs ---\n";
  if (info.log_text.empty()) {
    report += "  (no logs)\n";
  } else {
    report += info.log_text;
    report += "\n";
  }
  report += "\n=== End of Report ===\n";
  return report;
}

std::string finalize_zip_error(std::string_view zip_error) {
  return fmt::format("Failed to finalize zip: {}", zip_error);
}

// The report is built before the desktop is looked up. The file is created or truncated before the
// writer begins, so an existing zip of the same name is emptied, and a failure after that point
// leaves a file on the desktop.
std::expected<std::string, std::string> create_diagnostic_zip() {
  DiagnosticInfo info = collect_diagnostic_info();
  const std::string report = build_report(info, timefmt::Clock::now());

  std::optional<platform::Path> desktop = platform::known_folder(platform::KnownFolder::Desktop);
  if (!desktop) return std::unexpected(std::string("Could not determine Desktop directory"));
  // The name takes its own reading of the clock, separate from the report's timestamp, in local
  // time to the second. Two runs in one second therefore give the same name, and the later one
  // truncates the earlier zip.
  const platform::Path zip_path = platform::join(
      *desktop,
      fmt::format("brelvix.{}.zip", timefmt::format_local(timefmt::Clock::now(), "%Y%m%d_%H%M%S")));
  const std::string zip_text = platform::path_to_text(zip_path);
  log::info(kLogTarget, "Creating diagnostic zip at {}", zip_text);

  // Creating the file here turns a missing desktop, or a folder already at that name, into an OS
  // error text before the writer opens the file.
  if (platform::OsResult<void> created = platform::create_or_truncate_file(zip_path); !created) {
    return std::unexpected(fmt::format("Failed to create zip file: {}", created.error().message()));
  }
  std::expected<zip::ZipWriter, std::string> writer = zip::ZipWriter::begin(zip_path);
  if (!writer) return std::unexpected(fmt::format("Failed to create zip file: {}", writer.error()));
  // Every entry shares one modification time, the current UTC time in DOS date-time form; 6
  // matches the level-6 deflate the tests find on every entry.
  const zip::EntryOptions options{6, zip::to_dos_date_time(timefmt::to_utc(timefmt::Clock::now()))};

  // The report goes first, and failing to add or write it fails the whole zip, unlike the files
  // that follow.
  if (auto started = writer->start_entry("diagnostic_report.txt", options); !started) {
    return std::unexpected(fmt::format("Failed to add report to zip: {}", started.error()));
  }
  if (auto written = writer->write(report); !written) {
    return std::unexpected(fmt::format("Failed to write report to zip: {}", written.error()));
  }

  // With no log path, no installer_logs entries are added. replace_extension turns installer.log
  // into installer.log.old. The "Creating diagnostic zip" record was logged just before, so the
  // archived log already holds it.
  if (std::expected<platform::Path, std::string> log_path = logging::log_file_path()) {
    platform::Path old_path = *log_path;
    old_path.replace_extension("log.old");
    for (const platform::Path& path : {*log_path, old_path}) {
      if (!platform::path_exists(path)) continue;
      add_file(*writer, path,
               fmt::format("installer_logs/{}", platform::path_to_text(path.filename())), options);
    }
  }

  std::optional<platform::Path> local = platform::known_folder(platform::KnownFolder::LocalAppData);
  // Without the local application data folder, Temp falls back to C:\Temp.
  const platform::Path temp =
      local ? platform::join(*local, "Temp") : platform::fixed_windows_path("C:\\Temp");
  if (platform::path_exists(temp)) {
    if (auto entries = list_folder(temp)) {
      for (const auto& entry : *entries) {
        if (!entry) continue;
        std::error_code ec;
        // is_regular_file follows links, so a link to a file is archived under the link's name
        // with the target's bytes. Folders, links to folders and anything whose status cannot be
        // read are skipped, and subfolders are never entered.
        if (!fs::is_regular_file(*entry, ec)) continue;
        add_file(*writer, *entry,
                 fmt::format("csxs_logs/{}", platform::path_to_text(entry->filename())), options);
      }
    }
  }

  // A failure here, from a full disk or a file size limit for example, returns the finalize error
  // and leaves the file on the desktop.
  if (auto finished = writer->finish(); !finished) {
    return std::unexpected(finalize_zip_error(finished.error()));
  }
  log::info(kLogTarget, "Diagnostic zip created: {}", zip_text);
  return zip_text;
}

}  // namespace brelvix::diagnostics
