#pragma once

// The self-updater and process-restart commands as the window framework's
// components answer them, free of any window or transport: JSON in, JSON or
// an error text out. The framework's glue only routes to these.

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updater/updater.h"

namespace brelvix::updater {

// Updates found by checks, kept under their resource id for the page's later
// download request. Commands run on several threads at once.
class PendingUpdates {
 public:
  PendingUpdates() = default;
  PendingUpdates(const PendingUpdates&) = delete;
  PendingUpdates& operator=(const PendingUpdates&) = delete;

  std::uint32_t add(PendingUpdate update);
  std::optional<PendingUpdate> find(std::uint32_t rid) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, PendingUpdate> updates_;
  std::uint32_t next_rid_ = 1;
};

// The settings for the running program from the configuration's `updater`
// plug-in entry ({"endpoints":[...],"pubkey":"..."}) and the package version.
std::expected<UpdaterSettings, std::string> settings_from_config(
    const nlohmann::json& plugin_config, std::string current_version);

// "plugin:updater|check": null, or {rid, currentVersion, version, date, body, rawJson}.
std::expected<nlohmann::ordered_json, std::string> check_command(const UpdaterSettings& settings,
                                                                 PendingUpdates& pending);

// "plugin:updater|download_and_install" with the `rid` of a check's reply: the
// progress messages go to `on_event`; null once the update is in place.
std::expected<nlohmann::ordered_json, std::string> download_and_install_command(
    const UpdaterSettings& settings, const PendingUpdates& pending, std::uint32_t rid,
    const OnEvent& on_event, const platform::Path& program_path);

// The granted updater commands that this program does not carry out.
std::expected<nlohmann::ordered_json, std::string> unsupported_command(std::string_view full_name);

// "plugin:process|restart": replaces the process with a fresh start of the
// program file (the new one after an update). Returns only on failure.
std::string restart_command();

}  // namespace brelvix::updater
