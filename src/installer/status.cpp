/*
 * Finds the installed extension by scanning the extensions folder. check_plugin_status gets the
 * folder from extensions_dir, lists it with extension_entries, and tests each entry with
 * match_plugin_folder, which reads CSXS/manifest.xml through read_utf8_file and searches it for
 * the exact bundle marker. The first match in listing order decides the result. Its version comes
 * from the trimmed .brelvix-version file when that file exists, else from the manifest's version
 * attribute, else "unknown". A missing extensions folder means not installed; a folder that cannot
 * be listed, or a version file that cannot be read, fails the whole check.
 */
#include "installer/status.h"

#include <system_error>

#include <fmt/format.h>

#include "installer/paths.h"
#include "logging/log.h"
#include "platform/file_append.h"
#include "support/text.h"

namespace brelvix::installer {

namespace {

// Path of the manifest relative to each candidate folder.
constexpr std::string_view kManifestPiece = "CSXS/manifest.xml";
constexpr std::string_view kVersionFile = ".brelvix-version";
// The version lookup is plain text: the attribute must be spelled exactly so and opened with a
// double quote, so single quotes, blanks around '=' or other letter case give no match.
constexpr std::string_view kVersionPrefix = "ExtensionBundleVersion=\"";

}  // namespace

// The match is a case-sensitive substring search, so quoting, spacing and letter case in the
// manifest must agree exactly with this text.
std::string bundle_marker() { return fmt::format("ExtensionBundleId=\"{}\"", kBundleId); }

std::expected<std::string, std::string> read_utf8_file(const platform::Path& path) {
  platform::OsResult<std::string> bytes = platform::read_whole_file(path);
  if (!bytes) return std::unexpected(bytes.error().message());
  // The bytes are returned unchanged once validated, so a UTF-8 byte-order mark survives. A UTF-16
  // file that starts with the FF FE mark fails validation here.
  if (!text::is_valid_utf8(*bytes))
    return std::unexpected(std::string(platform::kInvalidUtf8Message));
  return std::move(*bytes);
}

FolderMatch match_plugin_folder(const platform::Path& folder, std::string* manifest) {
  if (!platform::is_directory(folder)) return FolderMatch::NotFolder;
  platform::Path manifest_path = platform::join(folder, kManifestPiece);
  if (!platform::path_exists(manifest_path)) return FolderMatch::NoManifest;
  // A read or UTF-8 failure becomes empty text, so an unreadable manifest reports NoMarker rather
  // than an error.
  std::string text = read_utf8_file(manifest_path).value_or(std::string());
  bool found = text.find(bundle_marker()) != std::string::npos;
  // The text is handed back even without the marker; the caller only uses it for the fallback
  // version.
  if (manifest != nullptr) *manifest = std::move(text);
  return found ? FolderMatch::Plugin : FolderMatch::NoMarker;
}

std::optional<std::string> manifest_version(std::string_view manifest) {
  size_t start = manifest.find(kVersionPrefix);
  if (start == std::string_view::npos) return std::nullopt;
  // After this step `start` points at the value's first character. For
  // `ExtensionBundleVersion="1.2.3"` the slice ends before the next quote and gives "1.2.3". An
  // empty value `""` gives the empty string, not nullopt.
  start += kVersionPrefix.size();
  size_t end = manifest.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(manifest.substr(start, end - start));
}

std::string read_version_file_error(std::string_view error_text) {
  return fmt::format("Failed to read version file: {}", error_text);
}

std::expected<std::string, std::string> extensions_dir_text() {
  std::expected<platform::Path, std::string> dir = extensions_dir();
  if (!dir) return std::unexpected(dir.error());
  return platform::path_to_text(*dir);
}

std::expected<std::vector<platform::Path>, std::string> extension_entries(
    const platform::Path& dir) {
  std::error_code ec;
  // The error_code overloads turn listing failures, such as a file standing where the folder
  // should be, into an error result instead of an exception.
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) {
    return std::unexpected(fmt::format("Failed to read extensions directory: {}",
                                       platform::os_error(ec).message()));
  }
  std::vector<platform::Path> entries;
  // increment(ec) reports a failed step instead of throwing; the loop stops there and keeps the
  // entries gathered so far.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  return entries;
}

std::expected<PluginStatus, std::string> check_plugin_status() {
  log::info(kLogTarget, "Checking plugin status");
  std::expected<platform::Path, std::string> dir = extensions_dir();
  if (!dir) return std::unexpected(dir.error());
  const std::string dir_text = platform::path_to_text(*dir);
  log::debug(kLogTarget, "CEP extensions dir: {}", dir_text);

  // Checked before listing so that absence is an ordinary "not installed" result and not a listing
  // error.
  if (!platform::path_exists(*dir)) {
    log::info(kLogTarget, "CEP extensions directory does not exist: {}", dir_text);
    return PluginStatus{};
  }

  std::expected<std::vector<platform::Path>, std::string> entries = extension_entries(*dir);
  if (!entries) return std::unexpected(entries.error());
  // The loop returns at the first Plugin match, so later matches are never looked at. The order is
  // whatever the directory iterator yields.
  for (const platform::Path& folder : *entries) {
    const std::string name = platform::path_to_text(folder.filename());
    std::string manifest;
    // The manifest text is kept so the fallback version needs no second read.
    switch (match_plugin_folder(folder, &manifest)) {
      case FolderMatch::NotFolder:
        continue;
      case FolderMatch::NoManifest:
        log::debug(kLogTarget, "Skipping {}: no CSXS/manifest.xml", name);
        continue;
      case FolderMatch::NoMarker:
        log::debug(kLogTarget, "Skipping {}: manifest does not match bundle ID", name);
        continue;
      case FolderMatch::Plugin:
        break;
    }

    std::string version;
    platform::Path version_file = platform::join(folder, kVersionFile);
    if (platform::path_exists(version_file)) {
      std::expected<std::string, std::string> content = read_utf8_file(version_file);
      // An existing but unreadable version file, such as one with bad UTF-8 or a folder at that
      // name, fails the check instead of falling back to the manifest.
      if (!content) return std::unexpected(read_version_file_error(content.error()));
      // Surrounding white space is dropped but a byte-order mark is kept. For example, "
      // \t1.2.3\r\n" becomes "1.2.3".
      version = std::string(text::trim(*content));
    } else {
      log::debug(kLogTarget, "No .brelvix-version file, reading version from manifest");
      // The manifest value is not trimmed, so `" 3.0 "` stays " 3.0 ". A missing attribute or
      // closing quote gives "unknown".
      version = manifest_version(manifest).value_or("unknown");
    }
    log::info(kLogTarget, "Plugin found in {}: installed=true, version=Some({})", name,
              text::debug_quote(version));
    return PluginStatus{true, std::move(version)};
  }

  // Also reached when the extensions folder is empty.
  log::info(kLogTarget, "Plugin not found in any subdirectory: installed=false");
  return PluginStatus{};
}

}  // namespace brelvix::installer
