#pragma once

// The program's built-in application configuration.

#include "framework/context.h"

namespace brelvix::config {

// The table of page files built into the program from the page build.
extern const framework::PageFiles PAGE_FILES;

// The whole application context around the given page files. Built-in values
// only; nothing is read from disk.
framework::Context build_app_context(framework::PageFiles pages);

// The 32 x 32 window icon, RGBA.
framework::Icon window_icon();

// The framework commands the window `main` may call.
std::vector<framework::Grant> granted_commands();

}  // namespace brelvix::config
