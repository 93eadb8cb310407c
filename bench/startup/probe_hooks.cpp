// The program's hooks for the start-up benchmark: the real start with the real
// page, except that the first command the page sends prints its wall-clock
// time as "FIRST_COMMAND <ns since the epoch>".

#include <chrono>
#include <cstdio>
#include <mutex>

#include "app/hooks.h"

namespace brelvix::app {

// The same menu as the program's, so that the window is built the same way.
framework::Result<void> setup_menu(const framework::AppHandle& app) {
  using framework::MenuItem;
  framework::Submenu edit{.text = "Edit", .enabled = true, .entries = {}};
  edit.entries.push_back(framework::Separator{});
  for (const char* id : {"debug_on", "debug_off", "clear_cache", "collect_info"}) {
    edit.entries.push_back(MenuItem{.id = id, .text = id, .enabled = true, .accelerator = {}});
  }
  return app.set_menu(framework::Menu{.entries = {std::move(edit)}});
}

void handle_menu_event(const framework::AppHandle&, const std::string&) {}

bool dispatch_command(const framework::Invoke&, const framework::AppHandle&) {
  static std::once_flag once;
  std::call_once(once, [] {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::printf(
        "FIRST_COMMAND %lld\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
  });
  return false;
}

}  // namespace brelvix::app
