#pragma once

// The framework's components, each registered under its name.

#include "framework/app.h"

namespace brelvix::framework::plugins {

// "shell": open {path} hands a web, e-mail or telephone address to the default browser.
Plugin shell();
// "dialog": message boxes for the page.
Plugin dialog();
// "updater": the self-updater's commands.
Plugin updater();
// "process": exit {code} and restart.
Plugin process();
// "resources": close {rid}; always present.
Plugin resources();

}  // namespace brelvix::framework::plugins
