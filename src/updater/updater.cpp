/*
 * Finds, downloads, verifies and installs program updates. check fills in the placeholders of each
 * configured endpoint, fetches its JSON manifest and hands it to read_manifest. read_manifest
 * picks the platform entry and returns a PendingUpdate only if its version outranks the running
 * one. download_and_install then fetches the payload, reporting progress as JSON events, and
 * checks its minisign signature against the configured public key. It then either writes and
 * starts an installer, which ends this process, or swaps the program file by writing a staged copy
 * beside it and renaming it over the old one.
 */
#include "updater/updater.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "logging/log.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/self_process.h"
#include "platform/system_error.h"
#include "updater/https_get.h"
#include "updater/minisign.h"
#include "updater/semver.h"

namespace brelvix::updater {

namespace {

using Json = nlohmann::ordered_json;

// Resumes after the inserted text, so a value that contains the placeholder is not replaced again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

// An absent installer kind reads as "unknown", both in URLs and in log texts.
std::string bundle_type(const UpdaterSettings& settings) {
  return settings.installer_kind.value_or("unknown");
}

// Fills the placeholders an endpoint may carry, plain or percent-encoded.
std::string endpoint_url(const UpdaterSettings& settings, std::string url) {
  // A placeholder is written "{{name}}", and %7B%7Bname%7D%7D in either hex case is accepted too.
  // "{{arch}}" with arch "x86_64" becomes "x86_64".
  const std::pair<std::string_view, std::string> values[] = {
      {"current_version", settings.current_version},
      {"target", settings.target_os},
      {"arch", settings.arch},
      {"bundle_type", bundle_type(settings)},
  };
  for (const auto& [name, value] : values) {
    // In fmt, "{{" and "}}" print single braces, so this pattern yields "{{" + name + "}}".
    replace_all(url, fmt::format("{{{{{}}}}}", name), value);
    replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
    replace_all(url, fmt::format("%7b%7b{}%7d%7d", name), value);
  }
  return url;
}

std::string os_error_text(const std::error_code& ec) { return platform::os_error(ec).message(); }

std::string random_suffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  // sizeof counts the terminating NUL, so the top index is 35, the last digit. That leaves 36
  // characters, each equally likely in all 8 picks.
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  std::string s;
  for (int i = 0; i < 8; ++i) s += kChars[pick(rd)];
  return s;
}

std::expected<void, std::string> write_file(const platform::Path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    return std::unexpected(fmt::format("could not create {}: {}", platform::path_to_text(path),
                                       platform::last_os_error().message()));
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after close, because buffered write errors may show only when the stream flushes.
  out.close();
  if (!out) {
    return std::unexpected(fmt::format("could not write {}: {}", platform::path_to_text(path),
                                       platform::last_os_error().message()));
  }
  return {};
}

// Logs each failure text at error level before returning it, so callers do not log it again.
std::expected<void, std::string> fail_logged(std::string text) {
  log::error(kLogTarget, "{}", text);
  return std::unexpected(std::move(text));
}

// Hands the verified installer to the system and ends this program, as the
// installer replaces it while it runs.
std::expected<void, std::string> run_installer(const UpdaterSettings& settings,
                                               const PendingUpdate& update,
                                               std::string_view bytes) {
  std::optional<platform::Path> temp = platform::temp_dir();
  if (!temp) return fail_logged("Failed to install the update: no temporary-files folder");
  // The version and a random suffix make the file name differ per update and per run.
  platform::Path installer = platform::join(
      *temp,
      fmt::format("brelvix-plugin-installer-{}-{}-setup.exe", update.version, random_suffix()));
  if (auto w = write_file(installer, bytes); !w) {
    return fail_logged(fmt::format("Failed to install the update: {}", w.error()));
  }
  std::error_code ec;
  // A failure to set the mode is not reported; ec is not read afterwards.
  std::filesystem::permissions(installer,
                               std::filesystem::perms::owner_all |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec,
                               ec);
  log::info(kLogTarget, "Starting the {} installer {} in passive mode", bundle_type(settings),
            platform::path_to_text(installer));
  if (auto started = platform::start_detached(installer, {"/P"}); !started) {
    return fail_logged(fmt::format("Failed to install the update: could not start {}: {}",
                                   platform::path_to_text(installer), started.error().message()));
  }
  // Other threads (the window's, the runtime's) still run: no cleanup under them.
  platform::fast_exit(0);
}

}  // namespace

// Sent with both the manifest request and the payload request.
std::string user_agent(const UpdaterSettings& settings) {
  return fmt::format("brelvix-plugin-installer-updater/{}", settings.current_version);
}

// Most specific key first: with target_os "linux", arch "x86_64" and installer_kind "deb", the
// keys are "linux-x86_64-deb" and then "linux-x86_64". Without an installer kind, only the second
// one is produced.
std::vector<std::string> platform_keys(const UpdaterSettings& settings) {
  std::vector<std::string> keys;
  std::string base = fmt::format("{}-{}", settings.target_os, settings.arch);
  if (settings.installer_kind) keys.push_back(fmt::format("{}-{}", base, *settings.installer_kind));
  keys.push_back(base);
  return keys;
}

std::expected<std::optional<PendingUpdate>, std::string> read_manifest(
    const UpdaterSettings& settings, std::string_view body) {
  auto fail = [](std::string_view why) {
    return std::unexpected(fmt::format("Failed to read the update manifest: {}", why));
  };
  // nlohmann's lexer takes a NUL byte for the end of its input, so a manifest
  // followed by NUL and anything at all would read; no JSON text holds one.
  if (body.find('\0') != std::string_view::npos) return fail("the body is not JSON");
  // Parses with exceptions off, so a malformed body gives a discarded value instead of throwing.
  Json manifest = Json::parse(body, nullptr, false);
  if (manifest.is_discarded()) return fail("the body is not JSON");
  if (!manifest.is_object()) return fail("the body is not a JSON object");

  // Returns a pointer into the JSON value, which stays valid while manifest lives. The texts are
  // copied out before manifest is moved away.
  auto text_member = [&](const Json& object, const char* key) -> const std::string* {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
  };
  // Optional texts may be absent or null, but nothing else.
  auto optional_text = [&](const char* key,
                           std::optional<std::string>& out) -> std::expected<void, std::string> {
    auto it = manifest.find(key);
    // A key present with a value that is neither a text nor null fails the whole manifest.
    if (it == manifest.end() || it->is_null()) return {};
    if (!it->is_string()) return std::unexpected(fmt::format("`{}` is not a text", key));
    out = it->get<std::string>();
    return {};
  };

  const std::string* version_text = text_member(manifest, "version");
  if (!version_text) return fail("missing the text `version`");
  // The version must parse as semver, but update.version keeps the text as given.
  auto version = parse_semver(*version_text);
  if (!version) return fail(version.error());

  PendingUpdate update;
  update.version = *version_text;
  update.current_version = settings.current_version;
  if (auto r = optional_text("notes", update.body); !r) return fail(r.error());
  if (auto r = optional_text("pub_date", update.date); !r) return fail(r.error());

  const Json* entry = nullptr;
  auto platforms = manifest.find("platforms");
  // With "platforms", the first key from platform_keys that is present wins. Without it, the
  // manifest itself must hold url and signature.
  if (platforms != manifest.end()) {
    if (!platforms->is_object()) return fail("`platforms` is not an object");
    std::vector<std::string> keys = platform_keys(settings);
    for (const std::string& key : keys) {
      log::debug(kLogTarget, "Searching for updater target '{}' in release data", key);
      auto it = platforms->find(key);
      if (it != platforms->end()) {
        entry = &*it;
        break;
      }
    }
    // The error lists every key tried, joined as 'a' or 'b'.
    if (!entry) {
      return fail(fmt::format("no platform entry for '{}'", fmt::join(keys, "' or '")));
    }
    if (!entry->is_object()) return fail("the platform entry is not an object");
  } else {
    entry = &manifest;
  }
  const std::string* url = text_member(*entry, "url");
  const std::string* signature = text_member(*entry, "signature");
  if (!url || !signature) return fail("the payload's `url` or `signature` is missing");
  update.url = *url;
  update.signature = *signature;

  // The running version is parsed only here, so a bad current_version shows up as a manifest
  // failure, and only after url and signature were found.
  auto current = parse_semver(settings.current_version);
  if (!current) return fail(current.error());
  // An equal or older version is no update: the result is success with an empty optional, and
  // raw_json stays unset.
  if (compare_precedence(*version, *current) <= 0) return std::optional<PendingUpdate>{};
  update.raw_json = std::move(manifest);
  return std::optional<PendingUpdate>{std::move(update)};
}

std::expected<std::optional<PendingUpdate>, std::string> check(const UpdaterSettings& settings) {
  if (settings.endpoints.empty()) {
    return std::unexpected(
        fail_logged("Failed to check for updates: no update endpoint is configured").error());
  }
  // Only the latest endpoint's error is kept, and it is reported if no endpoint answers usably.
  std::string last_error;
  for (const std::string& endpoint : settings.endpoints) {
    std::string url = endpoint_url(settings, endpoint);
    log::debug(kLogTarget, "Checking for updates at {}", url);
    auto response = https_get({url, "application/json", user_agent(settings)});
    if (!response) {
      last_error = fmt::format("Failed to fetch the update manifest: {}", response.error());
      continue;
    }
    // A 204 ends the search at once, with no update, without asking the remaining endpoints.
    if (response->status == 204) {
      log::debug(kLogTarget, "No update: {} answered 204", url);
      return std::optional<PendingUpdate>{};
    }
    if (response->status < 200 || response->status >= 300) {
      last_error = fmt::format("Failed to fetch the update manifest: {} answered with status {}",
                               url, response->status);
      continue;
    }
    // The first endpoint with a readable manifest decides, whether it offers an update or not.
    auto update = read_manifest(settings, response->body);
    if (!update) {
      last_error = update.error();
      continue;
    }
    if (*update) {
      log::info(kLogTarget, "Update {} found (current version {})", (*update)->version,
                settings.current_version);
    } else {
      log::debug(kLogTarget, "No newer version than {} offered", settings.current_version);
    }
    return update;
  }
  // Reached only when every endpoint failed; last_error holds the failure of the last one.
  return std::unexpected(fail_logged(last_error).error());
}

std::expected<void, std::string> download_and_install(const UpdaterSettings& settings,
                                                      const PendingUpdate& update,
                                                      const OnEvent& on_event,
                                                      const platform::Path& program_path) {
  log::info(kLogTarget, "Downloading update {} from {}", update.version, update.url);
  // Started carries the announced length, or null when the server gives none. Each Progress event
  // carries the size of one received piece.
  auto on_start = [&](std::optional<std::uint64_t> length) {
    Json data = Json::object();
    data["contentLength"] = length ? Json(*length) : Json(nullptr);
    on_event(Json{{"event", "Started"}, {"data", std::move(data)}});
  };
  auto on_piece = [&](std::size_t length) {
    on_event(Json{{"event", "Progress"}, {"data", Json{{"chunkLength", length}}}});
  };
  auto response =
      https_get({update.url, "application/octet-stream", user_agent(settings)}, on_start, on_piece);
  if (!response) {
    return fail_logged(fmt::format("Failed to download the update: {}", response.error()));
  }
  if (response->status < 200 || response->status >= 300) {
    return fail_logged(fmt::format("Failed to download the update: {} answered with status {}",
                                   update.url, response->status));
  }
  // Finished is sent once the body is complete and before verification, so a verification failure
  // comes after it.
  on_event(Json{{"event", "Finished"}});
  log::info(kLogTarget, "Downloaded {} bytes", response->body.size());

  // Nothing is written to disk before the signature over the whole body passes.
  if (auto verified = minisign::verify_base64(settings.pubkey, update.signature, response->body);
      !verified) {
    return fail_logged(
        fmt::format("Failed to verify the update's signature: {}", verified.error()));
  }
  log::info(kLogTarget, "Signature of update {} verified", update.version);

  // With an installer kind the payload is an installer to run. run_installer returns only when it
  // fails, because on success the process ends.
  if (settings.installer_kind) return run_installer(settings, update, response->body);
  if (auto replaced = replace_program_file(program_path, response->body); !replaced) {
    return fail_logged(fmt::format("Failed to install the update: {}", replaced.error()));
  }
  log::info(kLogTarget, "Installed update {} as {}", update.version,
            platform::path_to_text(program_path));
  return {};
}

std::expected<void, std::string> replace_program_file(const platform::Path& program_path,
                                                      std::string_view bytes) {
  namespace fs = std::filesystem;
  // Staged beside the program under a hidden name with a random suffix, so the rename stays within
  // one directory and one file system, where std::filesystem::rename replaces the existing file.
  platform::Path staged =
      program_path.parent_path() / fmt::format(".{}.update-{}",
                                               platform::path_to_text(program_path.filename()),
                                               random_suffix());
  if (auto w = write_file(staged, bytes); !w) {
    std::error_code ignored;
    // A partly written staged file is removed, and any error from the removal itself is ignored.
    fs::remove(staged, ignored);
    return w;
  }

  std::error_code ec;
  // The default mode is 0755, used when the old file is missing or is not a regular file.
  fs::perms perms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec;
  if (fs::file_status old = fs::status(program_path, ec); !ec && fs::is_regular_file(old)) {
    // Execute bits follow read bits: an old 0644 file gives 0755, and an old 0600 file gives 0700.
    perms = old.permissions() | fs::perms::owner_exec;
    if ((perms & fs::perms::group_read) != fs::perms::none) perms |= fs::perms::group_exec;
    if ((perms & fs::perms::others_read) != fs::perms::none) perms |= fs::perms::others_exec;
  }
  fs::permissions(staged, perms, ec);
  if (ec) {
    std::string text = fmt::format("could not make {} executable: {}",
                                   platform::path_to_text(staged), os_error_text(ec));
    fs::remove(staged, ec);
    return std::unexpected(text);
  }
  // On failure the staged copy is removed and the old program stays in place.
  fs::rename(staged, program_path, ec);
  if (ec) {
    std::string text = fmt::format("could not move {} over {}: {}", platform::path_to_text(staged),
                                   platform::path_to_text(program_path), os_error_text(ec));
    fs::remove(staged, ec);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace brelvix::updater
