#include "app/hooks.h"

namespace brelvix::app {

using framework::MenuItem;
using framework::Separator;
using framework::Submenu;

framework::Result<void> setup_menu(const framework::AppHandle& app) {
  Submenu edit{.text = "Edit", .enabled = true, .entries = {}};
  edit.entries = {
      Separator{},
      MenuItem{.id = "debug_on",
               .text = "Turn on Illustrator Debug Mode",
               .enabled = true,
               .accelerator = std::nullopt},
      MenuItem{.id = "debug_off",
               .text = "Turn off Illustrator Debug Mode",
               .enabled = true,
               .accelerator = std::nullopt},
      Separator{},
      MenuItem{.id = "clear_cache",
               .text = "Clear CEP Browser Cache",
               .enabled = true,
               .accelerator = std::nullopt},
      MenuItem{.id = "collect_info",
               .text = "Collect Diagnostic Information",
               .enabled = true,
               .accelerator = std::nullopt},
  };
  return app.set_menu(framework::Menu{.entries = {std::move(edit)}});
}

void handle_menu_event(const framework::AppHandle&, const std::string&) {}

bool dispatch_command(const framework::Invoke&, const framework::AppHandle&) { return false; }

}  // namespace brelvix::app
