#include "updater/commands.h"

#include <fmt/format.h>

#include "logging/log.h"
#include "platform/self_process.h"

namespace brelvix::updater {

std::uint32_t PendingUpdates::add(PendingUpdate update) {
  std::lock_guard lock(mutex_);
  std::uint32_t rid = next_rid_++;
  updates_.emplace(rid, std::move(update));
  return rid;
}

std::optional<PendingUpdate> PendingUpdates::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = updates_.find(rid);
  if (it == updates_.end()) return std::nullopt;
  return it->second;
}

std::expected<UpdaterSettings, std::string> settings_from_config(
    const nlohmann::json& plugin_config, std::string current_version) {
  auto fail = [](std::string_view why) {
    return std::unexpected(fmt::format("Invalid updater configuration: {}", why));
  };
  if (!plugin_config.is_object()) return fail("not an object");
  UpdaterSettings settings;
  auto endpoints = plugin_config.find("endpoints");
  if (endpoints == plugin_config.end() || !endpoints->is_array()) {
    return fail("`endpoints` is not a list");
  }
  for (const auto& e : *endpoints) {
    if (!e.is_string()) return fail("an endpoint is not a text");
    settings.endpoints.push_back(e.get<std::string>());
  }
  auto pubkey = plugin_config.find("pubkey");
  if (pubkey == plugin_config.end() || !pubkey->is_string()) return fail("`pubkey` is not a text");
  settings.pubkey = pubkey->get<std::string>();
  settings.current_version = std::move(current_version);
  settings.target_os = platform::target_os();
  settings.arch = platform::target_arch();
  settings.installer_kind = platform::installer_kind();
  return settings;
}

std::expected<nlohmann::ordered_json, std::string> check_command(const UpdaterSettings& settings,
                                                                 PendingUpdates& pending) {
  auto found = check(settings);
  if (!found) return std::unexpected(found.error());
  if (!*found) return nlohmann::ordered_json(nullptr);
  const PendingUpdate& update = **found;
  auto text_or_null = [](const std::optional<std::string>& t) {
    return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json reply;
  reply["rid"] = 0;  // filled below, keeping the member first
  reply["currentVersion"] = update.current_version;
  reply["version"] = update.version;
  reply["date"] = text_or_null(update.date);
  reply["body"] = text_or_null(update.body);
  reply["rawJson"] = update.raw_json;
  reply["rid"] = pending.add(std::move(**found));
  return reply;
}

std::expected<nlohmann::ordered_json, std::string> download_and_install_command(
    const UpdaterSettings& settings, const PendingUpdates& pending, std::uint32_t rid,
    const OnEvent& on_event, const platform::Path& program_path) {
  std::optional<PendingUpdate> update = pending.find(rid);
  if (!update) {
    return std::unexpected(
        fmt::format("Failed to download the update: no pending update with rid {}", rid));
  }
  auto done = download_and_install(settings, *update, on_event, program_path);
  if (!done) return std::unexpected(done.error());
  return nlohmann::ordered_json(nullptr);
}

std::expected<nlohmann::ordered_json, std::string> unsupported_command(std::string_view full_name) {
  return std::unexpected(
      fmt::format("Command {} is not supported by Brelvix Plugin Installer", full_name));
}

std::string restart_command() {
  auto program = platform::current_program_file();
  if (!program) {
    return fmt::format("Failed to restart: the program file could not be determined: {}",
                       program.error().message());
  }
  log::info(kLogTarget, "Restarting {}", platform::path_to_text(*program));
  platform::OsError error = platform::restart_as(*program);
  std::string text =
      fmt::format("Failed to restart {}: {}", platform::path_to_text(*program), error.message());
  log::error(kLogTarget, "{}", text);
  return text;
}

}  // namespace brelvix::updater
