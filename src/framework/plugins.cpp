/*
 * Builds the command tables of the shell, dialog, process and resources plugins. Each command
 * reads its arguments through Invoke, then refuses with the refusal text or its own message, or
 * calls the AppHandle or the shell. Most commands then answer with resolve, while exit sends no
 * answer and restart answers only by rejecting.
 */
#include "framework/plugins.h"

#include "framework/runtime.h"
#include "framework/shell.h"

namespace brelvix::framework::plugins {

Plugin shell() {
  Plugin plugin{.name = "shell", .commands = {}};
  plugin.commands["open"] = [](const Invoke& invoke, const AppHandle&) {
    Result<std::string> path = invoke.string_arg("path");
    if (!path) {
      invoke.reject(path.error());
      return;
    }
    // Only the default handler is allowed; naming a program is refused.
    if (auto with = invoke.args().find("with"); with != invoke.args().end() && !with->is_null()) {
      invoke.reject("Opening with a named program is not allowed");
      return;
    }
    // The error text from shell::open reaches the page as the rejection.
    if (Result<void> opened = shell::open(*path); !opened) {
      invoke.reject(opened.error());
      return;
    }
    invoke.resolve(nullptr);
  };
  return plugin;
}

Plugin dialog() {
  Plugin plugin{.name = "dialog", .commands = {}};
  plugin.commands["message"] = [](const Invoke& invoke, const AppHandle& app) {
    Result<std::string> message = invoke.string_arg("message");
    if (!message) {
      invoke.reject(message.error());
      return;
    }
    // The title defaults to the product name and is replaced only by a string title. Kind becomes
    // Error only for exactly "error"; any other value keeps Info.
    MessageBox box{.title = app.config().product_name, .text = *message, .kind = MessageKind::Info};
    if (auto title = invoke.args().find("title");
        title != invoke.args().end() && title->is_string()) {
      box.title = title->get<std::string>();
    }
    if (auto kind = invoke.args().find("kind"); kind != invoke.args().end() && *kind == "error") {
      box.kind = MessageKind::Error;
    }
    // The lambda holds copies of invoke, app and box. The Invoke copy shares the call's state, so
    // its resolve answers the original call once the box has been shown.
    runtime::spawn(invoke, [invoke, app, box] {
      app.show_message(box);
      invoke.resolve(true);
    });
  };
  return plugin;
}

Plugin process() {
  Plugin plugin{.name = "process", .commands = {}};
  plugin.commands["exit"] = [](const Invoke& invoke, const AppHandle& app) {
    // A missing or non-integer code, such as 1.5 or "2", exits with 0, and the call is never
    // answered.
    int code = 0;
    if (auto it = invoke.args().find("code");
        it != invoke.args().end() && it->is_number_integer()) {
      code = it->get<int>();
    }
    app.exit(code);
  };
  // Only a failed restart comes back, and the page shows its text.
  plugin.commands["restart"] = [](const Invoke& invoke, const AppHandle& app) {
    invoke.reject(app.restart());
  };
  return plugin;
}

Plugin resources() {
  Plugin plugin{.name = "resources", .commands = {}};
  plugin.commands["close"] = [](const Invoke& invoke, const AppHandle& app) {
    Result<std::uint64_t> rid = invoke.u64_arg("rid");
    if (!rid) {
      invoke.reject(rid.error());
      return;
    }
    if (!app.close_resource(static_cast<std::uint32_t>(*rid))) {
      // An unknown id is refused with its number, for example "resource id 7 is invalid".
      invoke.reject("resource id " + std::to_string(*rid) + " is invalid");
      return;
    }
    invoke.resolve(nullptr);
  };
  return plugin;
}

}  // namespace brelvix::framework::plugins
