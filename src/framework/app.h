#pragma once

// The application: built from a Builder and a Context, run by its event loop;
// AppHandle is a shared reference to it, usable from any thread.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/context.h"
#include "framework/invoke.h"
#include "framework/menu.h"

namespace brelvix::framework {

struct AppState;

enum class MessageKind { Info, Error };

struct MessageBox {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::Info;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

  const Context& context() const;
  const AppConfig& config() const { return context().config; }
  const PackageInfo& package_info() const { return context().package; }

  // Replaces the application's menu (shown as the menu bar of the window `main`).
  Result<void> set_menu(Menu menu) const;
  std::optional<Menu> menu() const;

  // Runs `task` on the main thread, after what is already queued there.
  void run_on_main(std::function<void()> task) const;

  // Shows a message box with one OK button and no owner window; blocks the
  // calling thread only, until the box is closed.
  void show_message(const MessageBox& box) const;

  // Per-application resources handed to the page by id (rid).
  std::uint32_t add_resource(std::shared_ptr<void> resource) const;
  std::shared_ptr<void> resource(std::uint32_t rid) const;
  bool close_resource(std::uint32_t rid) const;

  // Ends the process with `code` at once, whatever other threads are doing.
  [[noreturn]] void exit(int code) const;
  // Starts the program afresh in place of this process. Returns only when
  // that fails, with the failure's text.
  [[nodiscard]] std::string restart() const;

  std::shared_ptr<AppState> state() const { return state_; }

 private:
  std::shared_ptr<AppState> state_;
};

// A framework component: a name and its commands, called as "plugin:{name}|{command}".
using PluginCommand = std::function<void(const Invoke&, const AppHandle&)>;

struct Plugin {
  std::string name;
  std::map<std::string, PluginCommand, std::less<>> commands;
};

using SetupHook = std::function<Result<void>(const AppHandle&)>;
using MenuEventHandler = std::function<void(const AppHandle&, const std::string& id)>;
// Takes a call and answers it later through the Invoke; returns false for a
// name it does not take.
using CommandHandler = std::function<bool(const Invoke&, const AppHandle&)>;

class App;

class Builder {
 public:
  Builder& plugin(Plugin plugin);
  Builder& setup(SetupHook hook);
  Builder& on_menu_event(MenuEventHandler handler);
  Builder& invoke_handler(CommandHandler handler);

  // Opens the display and creates the configured windows.
  Result<App> build(Context context);

  // The same application without a display: commands and the menu model
  // work; nothing is drawn, and a message box returns at once unseen.
  AppHandle build_detached(Context context);

 private:
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  std::vector<MenuEventHandler> menu_handlers_;
  CommandHandler handler_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
  AppHandle handle() const { return AppHandle(state_); }

  // Calls the set-up hook, then runs the event loop until the application ends.
  [[noreturn]] void run();

 private:
  std::shared_ptr<AppState> state_;
};

// Routes one call from a page: the framework's own commands (checked against
// the grants), then the command handler; answers "Command {} not found" for a
// name nobody takes. `label` is the calling window, `local` whether the call
// comes from its built-in page.
void route_command(const AppHandle& app, const Invoke& invoke, std::string_view label, bool local);

}  // namespace brelvix::framework
