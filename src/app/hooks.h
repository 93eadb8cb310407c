#pragma once

// The program's three hooks into the window framework.

#include <string>

#include "framework/app.h"

namespace brelvix::app {

// The set-up step: builds the window menu.
framework::Result<void> setup_menu(const framework::AppHandle& app);

// A click on a menu item, on the main thread.
void handle_menu_event(const framework::AppHandle& app, const std::string& id);

// Takes one of the program's own commands and answers it on the task runtime;
// false for any other name.
bool dispatch_command(const framework::Invoke& invoke, const framework::AppHandle& app);

}  // namespace brelvix::app
