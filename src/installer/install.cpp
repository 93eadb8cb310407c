#include "installer/install.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "installer/player_debug_mode.h"
#include "logging/log.h"
#include "platform/file.h"
#include "platform/temp_folder.h"
#include "support/http.h"
#include "support/zip_reader.h"

namespace brelvix::installer {

namespace {

using platform::OsError;
using platform::OsResult;
using platform::Path;
using platform::path_to_text;

std::unexpected<std::string> fail_logged(std::string text) {
  log::error(kLogTarget, "{}", text);
  return std::unexpected(std::move(text));
}

OsResult<void> as_os_result(const std::error_code& ec) {
  if (ec) return std::unexpected(platform::os_error(ec));
  return {};
}

OsResult<void> create_folder_tree(const Path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return as_os_result(ec);
}

OsResult<void> remove_folder_tree(const Path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return as_os_result(ec);
}

OsResult<void> write_new_or_truncated(const Path& path, std::string_view bytes, bool must_be_new) {
  OsResult<platform::File> file =
      must_be_new ? platform::File::create_new(path) : platform::File::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write_all(bytes); !written) return written;
  return file->close();
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Copies one file entry into `target`; the error texts are extract_zxp's.
std::expected<void, std::string> unpack_file(zip::EntryReader& entry, const Path& target,
                                             std::vector<char>& buffer) {
  OsResult<platform::File> file = platform::File::create(target);
  if (!file) {
    return std::unexpected(
        fmt::format("Failed to create file {}: {}", path_to_text(target), file.error().message()));
  }
  auto write_failure = [&](const std::string& error) {
    return std::unexpected(fmt::format("Failed to write file {}: {}", path_to_text(target), error));
  };
  for (;;) {
    std::expected<std::size_t, std::string> n = entry.read(buffer);
    if (!n) return write_failure(n.error());
    if (*n == 0) break;
    if (auto written = file->write_all(std::string_view(buffer.data(), *n)); !written) {
      return write_failure(written.error().message());
    }
  }
  if (auto closed = file->close(); !closed) return write_failure(closed.error().message());
  return {};
}

}  // namespace

std::optional<std::string_view> safe_relative_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  // A root ("\a"), and every UNC, device and verbatim prefix ("\\server\share",
  // "\\.\dev", "\\?\C:\"), begins with a separator.
  if (!name.empty() && is_separator(name.front())) return std::nullopt;
  // A drive, with or without a root after it ("C:a", "C:\a").
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return std::nullopt;
  int depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (!part.empty() && part != ".") {
      // A device or a stream of another file, where the system has them.
      if (platform::is_reserved_name(part)) return std::nullopt;
      ++depth;
    }
    start = end + 1;
  }
  return name;
}

std::string parent_dir_error(const Path& folder, const OsError& error) {
  return fmt::format("Failed to create parent directory {}: {}", path_to_text(folder),
                     error.message());
}

std::expected<void, std::string> remove_old_plugin_dir_error(const OsResult<void>& result) {
  if (result) return {};
  return fail_logged(
      fmt::format("Failed to remove old plugin directory: {}", result.error().message()));
}

std::expected<void, std::string> create_extensions_dir_error(const OsResult<void>& result) {
  if (result) return {};
  return std::unexpected(
      fmt::format("Failed to create extensions directory: {}", result.error().message()));
}

std::expected<void, std::string> write_version_file_error(const OsResult<void>& result) {
  if (result) return {};
  return std::unexpected(fmt::format("Failed to write version file: {}", result.error().message()));
}

std::expected<void, std::string> extract_zxp(const Path& zxp_path, const Path& dest_dir) {
  OsResult<platform::File> file = platform::File::open_read(zxp_path);
  if (!file) return fail_logged(fmt::format("Failed to open ZXP file: {}", file.error().message()));
  std::expected<zip::Archive, std::string> archive = zip::Archive::open(std::move(*file));
  if (!archive) return fail_logged(fmt::format("Failed to read ZXP archive: {}", archive.error()));

  std::uint64_t count = archive->entry_count();
  log::info(kLogTarget, "ZXP archive contains {} entries", count);

  std::vector<char> buffer(1 << 18);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::expected<zip::EntryReader, std::string> entry = archive->open_entry(i);
    if (!entry) {
      return std::unexpected(fmt::format("Failed to read archive entry {}: {}", i, entry.error()));
    }
    std::optional<std::string_view> name = safe_relative_name(entry->name());
    if (!name) return std::unexpected(fmt::format("Invalid path in archive entry {}", i));
    Path target = platform::join_windows_relative(dest_dir, *name);

    if (!name->empty() && is_separator(name->back())) {
      if (auto made = create_folder_tree(target); !made) {
        return std::unexpected(fmt::format("Failed to create directory {}: {}",
                                           path_to_text(target), made.error().message()));
      }
      continue;
    }
    Path parent = target.parent_path();
    if (!parent.empty()) {
      if (auto made = create_folder_tree(parent); !made) {
        return std::unexpected(parent_dir_error(parent, made.error()));
      }
    }
    // Whatever the archive says an entry is (a link, say), it becomes a plain
    // file; no stored time, attribute or permission is applied.
    if (auto copied = unpack_file(*entry, target, buffer); !copied) return copied;
  }
  return {};
}

std::expected<InstallResult, std::string> install_from_url(std::string_view version,
                                                           std::string_view url) {
  log::info(kLogTarget, "Starting plugin installation: version={}, url={}", version, url);
  log::info(kLogTarget, "Downloading plugin from {}", url);

  std::expected<http::Response, http::Failure> response = http::get(url);
  if (!response) {
    if (response.error().kind == http::FailureKind::Decode) {
      // The head was a success; only the body fell short while it was read.
      log::info(kLogTarget, "Download response received, reading body");
      return fail_logged(
          fmt::format("Failed to read download body: {}", response.error().description()));
    }
    return fail_logged(
        fmt::format("Failed to download plugin: {}", response.error().description()));
  }
  if (!http::is_success(response->status)) {
    return fail_logged(
        fmt::format("Download failed with HTTP status {}", http::status_text(response->status)));
  }
  log::info(kLogTarget, "Download response received, reading body");
  std::string body = std::move(response->body);
  log::info(kLogTarget, "Downloaded {} bytes", body.size());

  OsResult<platform::TempFolder> temp = platform::TempFolder::create();
  if (!temp) {
    return std::unexpected(fmt::format("Failed to create temp dir: {}", temp.error().message()));
  }
  Path zxp_path = platform::join(temp->path(), kPackageFileName);
  if (auto written = write_new_or_truncated(zxp_path, body, /*must_be_new=*/true); !written) {
    return std::unexpected(fmt::format("Failed to write temp file: {}", written.error().message()));
  }
  // The package now lives in the file; the memory is not needed any more.
  std::string().swap(body);
  log::info(kLogTarget, "ZXP saved to temporary file: {}", path_to_text(zxp_path));

  std::expected<Path, std::string> target = plugin_dir();
  if (!target) return std::unexpected(target.error());
  log::info(kLogTarget, "Target plugin directory: {}", path_to_text(*target));

  if (platform::path_exists(*target)) {
    log::info(kLogTarget, "Removing old plugin directory");
    if (auto removed = remove_old_plugin_dir_error(remove_folder_tree(*target)); !removed) {
      return std::unexpected(removed.error());
    }
  }

  std::expected<Path, std::string> extensions = extensions_dir();
  if (!extensions) return std::unexpected(extensions.error());
  log::info(kLogTarget, "CEP extensions directory: {}", path_to_text(*extensions));
  if (auto made = create_extensions_dir_error(create_folder_tree(*extensions)); !made) {
    return std::unexpected(made.error());
  }

  log::info(kLogTarget, "Extracting ZXP archive to {}", path_to_text(*target));
  if (auto extracted = extract_zxp(zxp_path, *target); !extracted) {
    return std::unexpected(extracted.error());
  }
  log::info(kLogTarget, "ZXP extraction complete");

  Path version_file = platform::join(*target, kVersionFileName);
  if (auto written = write_version_file_error(
          write_new_or_truncated(version_file, version, /*must_be_new=*/false));
      !written) {
    return std::unexpected(written.error());
  }
  log::info(kLogTarget, "Version file written: {}", version);

  log::info(kLogTarget, "Enabling Illustrator debug mode (unsigned CEP extensions)");
  enable_player_debug_mode();
  log::info(kLogTarget, "Debug mode enabled successfully");
  log::info(kLogTarget, "Plugin installation completed successfully: version={}", version);
  return InstallResult{std::string(version)};
}

}  // namespace brelvix::installer
