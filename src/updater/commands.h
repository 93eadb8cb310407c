#pragma once

// What the window framework's "updater" component needs beyond check() and
// download_and_install(): its settings and the check's reply, free of any
// window or transport.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updater/updater.h"

namespace brelvix::updater {

// The settings for the running program from the configuration's `updater`
// plug-in entry ({"endpoints":[...],"pubkey":"..."}) and the package version.
std::expected<UpdaterSettings, std::string> settings_from_config(
    const nlohmann::ordered_json& plugin_config, std::string current_version);

// The reply of "plugin:updater|check" for an update kept under `rid`:
// {rid, currentVersion, version, date, body, rawJson}.
nlohmann::ordered_json update_reply(const PendingUpdate& update, std::uint32_t rid);

// The refusal of a granted updater command that this program does not carry out.
std::string unsupported_command_error(std::string_view full_name);

}  // namespace brelvix::updater
