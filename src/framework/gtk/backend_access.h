#pragma once

// The native widgets behind a window, for the framework's own window tests.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "framework/app.h"

namespace brelvix::framework::gtk {

GtkWidget* window_widget(const AppHandle& app, std::string_view label);
WebKitWebView* web_view(const AppHandle& app, std::string_view label);
GtkWidget* menu_bar(const AppHandle& app, std::string_view label);

}  // namespace brelvix::framework::gtk
