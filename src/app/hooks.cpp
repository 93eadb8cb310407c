/*
 * Connects the window framework to the program: it builds the Edit menu, runs each menu click on a
 * detached thread and shows its outcome in a message box. It also routes front-end commands by
 * name to the commands module on the framework's task runtime. A command's result becomes a
 * resolve or reject of its invoke, while a menu action's result becomes an info or error box, with
 * failures also logged.
 */
#include "app/hooks.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "commands/commands.h"
#include "debug_mode/debug_mode.h"
#include "diagnostics/diagnostics.h"
#include "framework/runtime.h"
#include "installer/cep_cache.h"
#include "logging/file_logger.h"
#include "platform/self_process.h"
#include "platform/system_error.h"

namespace brelvix::app {

namespace {

using framework::Invoke;
using framework::Json;
using framework::MenuItem;
using framework::MessageBox;
using framework::MessageKind;
using framework::Separator;
using framework::Submenu;

// A success resolves with the reply's value; a failure rejects with its text wrapped as a JSON
// string.
void answer(const Invoke& invoke, const commands::Reply& reply) {
  if (reply) {
    invoke.resolve(*reply);
  } else {
    invoke.reject(Json(reply.error()));
  }
}

// Reads a string argument; on a missing or mistyped one the call is refused
// with the framework's text and the command does not run.
bool read_arg(const Invoke& invoke, std::string_view key, std::string& out) {
  framework::Result<std::string> value = invoke.string_arg(key);
  if (!value) {
    invoke.reject(Json(value.error()));
    return false;
  }
  out = std::move(*value);
  return true;
}

// Each known name maps to one command, and launch_illustrator and write_log first read their
// string arguments. A name not listed gets no answer here, so dispatch_command checks is_command
// before spawning.
void run_command(const Invoke& invoke) {
  const std::string& name = invoke.command();
  if (name == "detect_illustrator") return answer(invoke, commands::detect_illustrator());
  if (name == "get_plugin_status") return answer(invoke, commands::get_plugin_status());
  if (name == "fetch_latest_version") return answer(invoke, commands::fetch_latest_version());
  if (name == "install_plugin") return answer(invoke, commands::install_plugin());
  if (name == "uninstall_plugin") return answer(invoke, commands::uninstall_plugin());
  if (name == "collect_diagnostics") return answer(invoke, commands::collect_diagnostics());
  if (name == "clear_cep_cache") return answer(invoke, commands::clear_cep_cache());
  if (name == "launch_illustrator") {
    std::string path;
    if (!read_arg(invoke, "path", path)) return;
    return answer(invoke, commands::launch_illustrator(path));
  }
  if (name == "write_log") {
    std::string level, message;
    // The || stops at the first missing argument, so only one rejection is sent and the command
    // does not run.
    if (!read_arg(invoke, "level", level) || !read_arg(invoke, "message", message)) return;
    return answer(invoke, commands::write_log(level, message));
  }
}

// Must list the same names that run_command handles; a name listed here but not handled there
// would be accepted and never answered.
bool is_command(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "detect_illustrator",  "get_plugin_status", "fetch_latest_version",
      "install_plugin",      "uninstall_plugin",  "launch_illustrator",
      "collect_diagnostics", "clear_cep_cache",   "write_log",
  };
  for (std::string_view known : kNames) {
    if (name == known) return true;
  }
  return false;
}

void debug_mode_menu_action(const framework::AppHandle& app, bool enable) {
  // The returned text, success or failure, becomes the box text, and the box kind follows which of
  // the two came back.
  std::expected<std::string, std::string> result = debug_mode::set_debug_mode(enable);
  app.show_message(MessageBox{.title = "Illustrator Debug Mode",
                              .text = result ? *result : result.error(),
                              .kind = result ? MessageKind::Info : MessageKind::Error});
}

void clear_cache_menu_action(const framework::AppHandle& app) {
  std::expected<std::string, std::string> result = installer::clear_cep_cache_dir();
  // Only a failure is logged, but both outcomes are shown in a box.
  if (!result) log::error(logging::kRootTarget, "{}", result.error());
  app.show_message(MessageBox{.title = "Clear CEP Cache",
                              .text = result ? *result : result.error(),
                              .kind = result ? MessageKind::Info : MessageKind::Error});
}

void collect_info_menu_action(const framework::AppHandle& app) {
  std::expected<std::string, std::string> zip = diagnostics::create_diagnostic_zip();
  if (zip) {
    app.show_message(MessageBox{
        .title = "Diagnostic Information Collected",
        .text = fmt::format(
            "Diagnostic zip file has been saved to:\n\n{}\n\nPlease send this file to the "
            "Brelvix support team.",
            *zip),
        .kind = MessageKind::Info});
    return;
  }
  // A failure is logged with its error and shown in a box titled Error.
  log::error(logging::kRootTarget, "Failed to collect diagnostics: {}", zip.error());
  app.show_message(
      MessageBox{.title = "Error",
                 .text = fmt::format("Failed to collect diagnostic information: {}", zip.error()),
                 .kind = MessageKind::Error});
}

// Each action runs on a detached thread of its own, so the window stays
// responsive while it works and while its box is open. Whatever it throws
// ends in an error box titled `title` and an Error record, never the program.
// `title` is a text of the program's own. A thread the system refuses stops
// the program, with the system's reason.
void start_action(const framework::AppHandle& app, std::string_view id, std::string_view title,
                  std::function<void()> action) {
  auto fail = [app, title](std::string text) {
    log::error(logging::kRootTarget, "{}", text);
    app.show_message(MessageBox{
        .title = std::string(title), .text = std::move(text), .kind = MessageKind::Error});
  };
  try {
    // The action is moved into the thread and id is copied into a string, so neither depends on
    // the caller's storage once the thread is detached.
    std::thread([fail, id = std::string(id), action = std::move(action)] {
      try {
        action();
      } catch (...) {
        // Captures the exception so the platform helper can read its text whatever type was
        // thrown.
        std::exception_ptr failure = std::current_exception();
        try {
          fail(fmt::format("Menu action {} failed: {}", id, platform::exception_text(failure)));
        } catch (...) {
          // No memory left even to tell of it: the action ends untold.
        }
      }
    }).detach();
  } catch (...) {
    // Reached when the thread cannot be created: it writes to stderr rather than the log and stops
    // with exit code 101.
    std::string cause = platform::exception_text(std::current_exception());
    std::fprintf(stderr, "failed to spawn thread: %s\n", cause.c_str());
    platform::fast_exit(101);
  }
}

}  // namespace

framework::Result<void> setup_menu(const framework::AppHandle& app) {
  // Every item is enabled and has no accelerator.
  auto item = [](const char* id, const char* text) {
    return MenuItem{.id = id, .text = text, .enabled = true, .accelerator = std::nullopt};
  };
  // The Edit submenu opens with a separator, and each id here is one that handle_menu_event
  // matches.
  Submenu edit{.text = "Edit",
               .enabled = true,
               .entries = {
                   Separator{},
                   item("debug_on", "Turn on Illustrator Debug Mode"),
                   item("debug_off", "Turn off Illustrator Debug Mode"),
                   Separator{},
                   item("clear_cache", "Clear CEP Browser Cache"),
                   item("collect_info", "Collect Diagnostic Information"),
               }};
  return app.set_menu(framework::Menu{.entries = {std::move(edit)}});
}

void handle_menu_event(const framework::AppHandle& app, const std::string& id) {
  if (id == "debug_on") {
    start_action(app, id, "Illustrator Debug Mode", [app] { debug_mode_menu_action(app, true); });
  } else if (id == "debug_off") {
    start_action(app, id, "Illustrator Debug Mode", [app] { debug_mode_menu_action(app, false); });
  } else if (id == "clear_cache") {
    start_action(app, id, "Clear CEP Cache", [app] { clear_cache_menu_action(app); });
  } else if (id == "collect_info") {
    // The collect action's failure title is "Error", the same title its own failure box uses.
    start_action(app, id, "Error", [app] { collect_info_menu_action(app); });
  }
}

bool dispatch_command(const framework::Invoke& invoke, const framework::AppHandle&) {
  // Unknown names return false and are left to the caller; known ones are answered later, off this
  // call.
  if (!is_command(invoke.command())) return false;
  // The invoke is copied into the task, which runs the command and answers it on the runtime.
  framework::runtime::spawn(invoke, [invoke] { run_command(invoke); });
  return true;
}

}  // namespace brelvix::app
