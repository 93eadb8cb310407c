/*
 * Turns the updater plug-in configuration into UpdaterSettings, builds the check reply for a
 * pending update, and words the refusal of unsupported commands.
 */
#include "updater/commands.h"

#include <fmt/format.h>

#include "platform/self_process.h"

namespace brelvix::updater {

// Checks run in order and the first failure wins; an empty `endpoints` list is accepted, and keys
// other than `endpoints` and `pubkey` are ignored.
std::expected<UpdaterSettings, std::string> settings_from_config(
    const nlohmann::ordered_json& plugin_config, std::string current_version) {
  auto fail = [](std::string_view why) {
    return std::unexpected(fmt::format("Invalid updater configuration: {}", why));
  };
  if (!plugin_config.is_object()) return fail("not an object");
  UpdaterSettings settings;
  auto endpoints = plugin_config.find("endpoints");
  if (endpoints == plugin_config.end() || !endpoints->is_array()) {
    return fail("`endpoints` is not a list");
  }
  // One non-text endpoint fails the whole configuration, not just that entry.
  for (const auto& e : *endpoints) {
    if (!e.is_string()) return fail("an endpoint is not a text");
    settings.endpoints.push_back(e.get<std::string>());
  }
  auto pubkey = plugin_config.find("pubkey");
  if (pubkey == plugin_config.end() || !pubkey->is_string()) return fail("`pubkey` is not a text");
  settings.pubkey = pubkey->get<std::string>();
  settings.current_version = std::move(current_version);
  // OS, architecture and installer kind come from the running build.
  settings.target_os = platform::target_os();
  settings.arch = platform::target_arch();
  settings.installer_kind = platform::installer_kind();
  return settings;
}

nlohmann::ordered_json update_reply(const PendingUpdate& update, std::uint32_t rid) {
  // An absent date or body becomes JSON null, not an empty text.
  auto text_or_null = [](const std::optional<std::string>& t) {
    return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
  };
  // ordered_json keeps insertion order, so the keys come out as assigned below.
  nlohmann::ordered_json reply;
  reply["rid"] = rid;
  reply["currentVersion"] = update.current_version;
  reply["version"] = update.version;
  reply["date"] = text_or_null(update.date);
  reply["body"] = text_or_null(update.body);
  reply["rawJson"] = update.raw_json;
  return reply;
}

std::string unsupported_command_error(std::string_view full_name) {
  return fmt::format("Command {} is not supported by Brelvix Plugin Installer", full_name);
}

}  // namespace brelvix::updater
