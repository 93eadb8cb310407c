#include "framework/plugins.h"

namespace brelvix::framework::plugins {

namespace {

constexpr const char* kNotAvailable = "The updater is not available in this build";

}  // namespace

Plugin updater() {
  Plugin plugin{.name = "updater", .commands = {}};
  for (const char* name : {"check", "download", "download_and_install", "install"}) {
    plugin.commands[name] = [](const Invoke& invoke, const AppHandle&) {
      invoke.reject(kNotAvailable);
    };
  }
  return plugin;
}

}  // namespace brelvix::framework::plugins
