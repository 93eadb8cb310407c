// The "updater" component: the page's self-update commands on top of the
// updater module. Updates found by a check are kept as the app's resources.

#include <map>
#include <mutex>

#include <fmt/format.h>

#include "framework/plugins.h"
#include "framework/runtime.h"
#include "platform/self_process.h"
#include "updater/commands.h"
#include "updater/updater.h"

namespace brelvix::framework::plugins {

namespace {

// The resource table holds untyped pointers; this remembers which of them are
// updates, so that a rid of some other resource is never read as one.
struct KeptUpdates {
  // Guards by_rid, which the check's worker threads and the download command both touch.
  std::mutex mutex;
  // The entries are weak, so this record never keeps an update alive; the app's resource table
  // owns it.
  std::map<std::uint32_t, std::weak_ptr<updater::PendingUpdate>> by_rid;
};

// Converts between the two JSON types by printing the value to text and parsing it again.
Json to_json(const nlohmann::ordered_json& value) { return Json::parse(value.dump()); }

// Settings come from the "updater" entry of the plugins config and the app's current version.
Result<updater::UpdaterSettings> settings_for(const AppHandle& app) {
  const auto& plugins = app.config().plugins;
  auto entry = plugins.find("updater");
  if (entry == plugins.end()) return std::unexpected("The updater is not configured");
  return updater::settings_from_config(*entry, app.package_info().version.to_string());
}

// Gives the update only if this rid was recorded by a check and the resource now stored under it
// is that very object. A rid of another resource, a removed resource or an expired update gives
// null.
std::shared_ptr<updater::PendingUpdate> kept_update(KeptUpdates& kept, const AppHandle& app,
                                                    std::uint32_t rid) {
  std::shared_ptr<void> stored = app.resource(rid);
  std::lock_guard lock(kept.mutex);
  auto it = kept.by_rid.find(rid);
  if (!stored || it == kept.by_rid.end()) return nullptr;
  std::shared_ptr<updater::PendingUpdate> update = it->second.lock();
  // Comparing addresses rejects a rid that now holds some other resource while the old update is
  // still alive elsewhere.
  return update.get() == stored.get() ? update : nullptr;
}

}  // namespace

// Each call makes its own KeptUpdates, shared by the check and download commands through the
// captured pointer.
Plugin updater() {
  auto kept = std::make_shared<KeptUpdates>();
  Plugin plugin{.name = "updater", .commands = {}};

  plugin.commands["check"] = [kept](const Invoke& invoke, const AppHandle& app) {
    Result<updater::UpdaterSettings> settings = settings_for(app);
    if (!settings) {
      invoke.reject(settings.error());
      return;
    }
    // The check runs on a spawned task; the settings are moved into it.
    runtime::spawn(invoke, [invoke, app, kept, settings = std::move(*settings)] {
      auto found = updater::check(settings);
      if (!found) {
        invoke.reject(found.error());
        return;
      }
      // Success with an empty value means no update is available, and the page is answered with
      // null.
      if (!*found) {
        invoke.resolve(nullptr);
        return;
      }
      auto update = std::make_shared<updater::PendingUpdate>(std::move(**found));
      std::uint32_t rid = app.add_resource(update);
      {
        std::lock_guard lock(kept->mutex);
        // The rid is recorded before the reply is sent, so the page never holds a rid that is not
        // yet known here.
        kept->by_rid[rid] = update;
      }
      invoke.resolve(to_json(updater::update_reply(*update, rid)));
    });
  };

  plugin.commands["download_and_install"] = [kept](const Invoke& invoke, const AppHandle& app) {
    Result<Channel> channel = invoke.channel_arg("onEvent");
    if (!channel) {
      invoke.reject(channel.error());
      return;
    }
    Result<std::uint64_t> rid = invoke.u64_arg("rid");
    if (!rid) {
      invoke.reject(rid.error());
      return;
    }
    Result<updater::UpdaterSettings> settings = settings_for(app);
    if (!settings) {
      invoke.reject(settings.error());
      return;
    }
    std::shared_ptr<updater::PendingUpdate> update =
        *rid <= UINT32_MAX ? kept_update(*kept, app, static_cast<std::uint32_t>(*rid)) : nullptr;
    if (!update) {
      invoke.reject(
          fmt::format("Failed to download the update: no pending update with rid {}", *rid));
      return;
    }
    // The captured shared pointer keeps the update alive for the whole download, even if its
    // resource is removed meanwhile.
    runtime::spawn(invoke, [invoke, channel = *channel, update, settings = std::move(*settings)] {
      auto program = platform::current_program_file();
      if (!program) {
        invoke.reject(fmt::format("Failed to install the update: the program file is unknown: {}",
                                  program.error().message()));
        return;
      }
      auto done = updater::download_and_install(
          settings, *update,
          [&channel](const nlohmann::ordered_json& message) { channel.send(to_json(message)); },
          *program);
      if (!done) {
        invoke.reject(done.error());
        return;
      }
      invoke.resolve(nullptr);
    });
  };

  // These two commands always reject with the updater's unsupported-command error, naming the full
  // command.
  for (const char* name : {"download", "install"}) {
    plugin.commands[name] = [name](const Invoke& invoke, const AppHandle&) {
      invoke.reject(updater::unsupported_command_error(fmt::format("plugin:updater|{}", name)));
    };
  }
  return plugin;
}

}  // namespace brelvix::framework::plugins
