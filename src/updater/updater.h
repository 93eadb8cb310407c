#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/paths.h"

namespace brelvix::updater {

inline constexpr std::string_view kLogTarget = "brelvix_updater";

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest URLs, tried in turn
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string current_version;         // the running program's semantic version
  std::string target_os;               // "windows", "linux"
  std::string arch;                    // "x86_64"
  // The packager's marker in the program file ("nsis"); none for a bare program file.
  std::optional<std::string> installer_kind;
};

// A newer version that a manifest offers for this machine.
struct PendingUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;  // the manifest's pub_date
  std::optional<std::string> body;  // the manifest's notes
  nlohmann::ordered_json raw_json;  // the whole manifest
  std::string url;                  // the payload
  std::string signature;            // base64 of the payload's .minisig file
};

// The user agent of every updater request.
std::string user_agent(const UpdaterSettings& settings);

// The platform keys looked up in a manifest's `platforms`, in order.
std::vector<std::string> platform_keys(const UpdaterSettings& settings);

// Reads a manifest and picks this machine's payload. Nothing when its version
// is not newer than the running one.
std::expected<std::optional<PendingUpdate>, std::string> read_manifest(
    const UpdaterSettings& settings, std::string_view body);

// Asks the endpoints for a manifest: nothing when there is no newer version.
std::expected<std::optional<PendingUpdate>, std::string> check(const UpdaterSettings& settings);

// Progress messages, in the page's JSON form:
// {"event":"Started","data":{"contentLength":N|null}},
// {"event":"Progress","data":{"chunkLength":N}}, {"event":"Finished"}.
using OnEvent = std::function<void(const nlohmann::ordered_json& message)>;

// Downloads the payload, verifies its signature and installs it. With an
// installer kind the payload is an installer, started in passive mode, and
// the program then ends with exit code 0. Without one the payload is the new
// program file and replaces `program_path`; any failure leaves it as it was.
std::expected<void, std::string> download_and_install(const UpdaterSettings& settings,
                                                      const PendingUpdate& update,
                                                      const OnEvent& on_event,
                                                      const platform::Path& program_path);

// Writes `bytes` beside `program_path`, makes it executable and renames it
// over the program, so that the old file stays whole until the last step.
std::expected<void, std::string> replace_program_file(const platform::Path& program_path,
                                                      std::string_view bytes);

}  // namespace brelvix::updater
