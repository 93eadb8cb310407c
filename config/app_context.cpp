/*
 * Builds the program's fixed application context: the main window's settings, the product's
 * identity, the shell and updater plugin settings, the package info, the framework commands the
 * main window may call, and a generated window icon. granted_commands expands a table of plugin
 * groups into one grant per command, each limited to the window "main" and to local pages.
 * window_icon draws a 5 x 7 letter bitmap, scaled by three and centred, into a 32 x 32 RGBA
 * buffer. build_app_context fills the fields in turn and calls both, passing the parsed version
 * through must.
 */
#include "config/app_context.h"

#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "brelvix/build_settings.h"

namespace brelvix::config {

namespace {

// A plugin name and its command names. The views refer to string literals in the static table
// below.
struct GrantGroup {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// A failure here is a fault of the program itself. It is thrown, so that the
// context thread reports it and ends the program with the start-up exit code.
template <class T>
T must(framework::Result<T> value) {
  // A failed Result becomes a runtime_error carrying the failure's own message after a fixed
  // prefix.
  if (!value) throw std::runtime_error("invalid built-in configuration: " + value.error());
  return std::move(*value);
}

}  // namespace

std::vector<framework::Grant> granted_commands() {
  // The groups hold 100 commands in all, which is the count the test checks. Table order sets the
  // order of the grants.
  static const GrantGroup kGroups[] = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
        "framework_version"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "theme",
        "title"}},
  };
  std::vector<framework::Grant> grants;
  for (const GrantGroup& group : kGroups) {
    for (std::string_view command : group.commands) {
      // For example, group "dialog" and command "open" give the grant "plugin:dialog|open".
      grants.push_back(framework::Grant{
          .command = fmt::format("plugin:{}|{}", group.plugin, command),
          .window_pattern = "main",
          .local_only = true,
      });
    }
  }
  return grants;
}

framework::Icon window_icon() {
  // The maker's mark: a white "B" on the maker's purple.
  static constexpr const char* kMark[] = {
      "11110", "10001", "10001", "11110", "10001", "10001", "11110",
  };
  // With integer division, kLeft = (32 - 15) / 2 = 8 and kTop = (32 - 21) / 2 = 5, so the letter
  // covers x 8 to 22 and y 5 to 25.
  constexpr int kSize = 32, kScale = 3, kLeft = (kSize - 5 * kScale) / 2,
                kTop = (kSize - 7 * kScale) / 2;
  framework::Icon icon{.width = kSize, .height = kSize, .rgba = {}};
  icon.rgba.reserve(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Division truncates toward zero, so x = 6 gives mx = 0 rather than -1. The x >= kLeft and y
      // >= kTop tests are what exclude such pixels, and they are checked before kMark is indexed.
      int mx = (x - kLeft) / kScale, my = (y - kTop) / kScale;
      bool mark = x >= kLeft && y >= kTop && mx < 5 && my < 7 && kMark[my][mx] == '1';
      if (mark) {
        // Pixels are appended row by row as four bytes, R, G, B, A, all fully opaque.
        icon.rgba.insert(icon.rgba.end(), {0xff, 0xff, 0xff, 0xff});
      } else {
        icon.rgba.insert(icon.rgba.end(), {0x73, 0x1e, 0xff, 0xff});
      }
    }
  }
  return icon;
}

framework::Context build_app_context(framework::PageFiles pages) {
  framework::Context context;

  framework::WindowConfig window;
  window.label = "main";
  window.title = "Brelvix Plugin Installer";
  window.url = "index.html";
  window.width = 375.0;
  window.height = 720.0;
  window.center = true;
  window.resizable = false;

  framework::AppConfig& config = context.config;
  config.product_name = "Brelvix Plugin Installer";
  config.version = "0.0.54";
  config.identifier = "com.brelvix.plugin-installer";
  config.windows = {window};
  config.plugins = nlohmann::ordered_json::object();
  config.plugins["shell"] = {{"open", true}};
  config.plugins["updater"] = {
      {"endpoints", nlohmann::ordered_json::array({build_settings::kUpdateUrl})},
      {"pubkey", build_settings::kUpdatePubkey},
  };

  // The version parsed here is the same literal as config.version, so the two must change
  // together. must throws at start-up if it does not parse.
  context.package = framework::PackageInfo{
      .name = "Brelvix Plugin Installer",
      .version = must(updater::parse_semver("0.0.54")),
      .authors = "Brelvix",
      .description = "Brelvix Illustrator CEP Plugin Installer",
      .package_name = "brelvix-plugin-installer",
  };

  context.permissions.grants = granted_commands();

  context.pages = pages;
  context.default_window_icon = window_icon();
  return context;
}

}  // namespace brelvix::config
