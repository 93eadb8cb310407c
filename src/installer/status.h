#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/system_error.h"

namespace brelvix::installer {

// Whether the extension is installed, and in which version. `version` is
// present exactly when `installed` is true; it may be "unknown" or empty.
struct PluginStatus {
  bool installed = false;
  std::optional<std::string> version;
};

// Finds the first folder of the extensions folder whose manifest names our
// bundle id and reads its version.
std::expected<PluginStatus, std::string> check_plugin_status();

// The text between `ExtensionBundleVersion="` and the next double quote.
std::optional<std::string> manifest_version(std::string_view manifest);

// extensions_dir() as text, or its error text.
std::expected<std::string, std::string> extensions_dir_text();

// "Failed to read version file: {}"; logs nothing.
std::string read_version_file_error(std::string_view error_text);

// ---- Shared by status, removal and the diagnostic report ----

// `ExtensionBundleId="com.brelvix.illustrator.cep"`.
std::string bundle_marker();

// The whole file as UTF-8 text; the system's error text, or the invalid UTF-8
// text, on failure. A byte-order mark is kept.
std::expected<std::string, std::string> read_utf8_file(const platform::Path& path);

enum class FolderMatch { NotFolder, NoManifest, NoMarker, Plugin };

// Tells whether `folder` is a plug-in folder: a folder whose "CSXS/manifest.xml"
// holds the bundle marker. An unreadable manifest counts as one without the
// marker. `manifest` receives the text read (empty when it did not read).
FolderMatch match_plugin_folder(const platform::Path& folder, std::string* manifest = nullptr);

// The entries of the extensions folder in listing order, up to the first one
// that cannot be read (the listing cannot go past it), or
// "Failed to read extensions directory: {}".
std::expected<std::vector<platform::Path>, std::string> extension_entries(
    const platform::Path& dir);

}  // namespace brelvix::installer
