/*
 * Implements the portable part of the application. AppHandle reads and changes the shared AppState
 * under its mutex and passes display work to the backend hooks; without a display those hooks are
 * empty, so the same calls run inline or return at once. Builder collects plug-ins, hooks and the
 * command handler and copies them into a fresh AppState. route_command is the one way in for a
 * page's calls: framework names are checked against the grants and sent to the named plug-in,
 * other names go to the command handler, and anything not taken or that throws is answered through
 * the Invoke's rejection.
 */
#include "framework/app.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "framework/acl.h"
#include "framework/app_state.h"
#include "framework/plugins.h"
#include "logging/log.h"
#include "platform/process.h"
#include "platform/self_process.h"

namespace brelvix::framework {

namespace {

constexpr std::string_view kLogTarget = "brelvix_framework::app";

}  // namespace

const Context& AppHandle::context() const { return state_->context; }

Result<void> AppHandle::set_menu(Menu menu) const {
  {
    std::lock_guard lock(state_->mutex);
    // The model is stored before anything is drawn, so menu() returns it even when no backend
    // shows it.
    state_->menu = menu;
  }
  if (state_->backend.apply_menu) {
    auto state = state_;
    // The captured shared_ptr keeps AppState alive until the main thread runs the task, even if
    // every handle is gone by then.
    run_on_main([state, menu = std::move(menu)] { state->backend.apply_menu(menu); });
  }
  return {};
}

std::optional<Menu> AppHandle::menu() const {
  std::lock_guard lock(state_->mutex);
  return state_->menu;
}

void AppHandle::run_on_main(std::function<void()> task) const {
  if (state_->backend.post_to_main) {
    state_->backend.post_to_main(std::move(task));
  } else {
    // Without a posting hook there is no main loop, so the task runs at once on the calling
    // thread.
    task();
  }
}

void AppHandle::show_message(const MessageBox& box) const {
  {
    std::lock_guard lock(state_->mutex);
    state_->shown.push_back(box);
  }
  // Without a display the box is only recorded, and the call returns without showing anything.
  if (!state_->backend.show_message) return;
  // Waiting below while on the main thread would deadlock, because the posted task could never run
  // there.
  if (state_->backend.on_main_thread && state_->backend.on_main_thread()) {
    // On the main thread the box runs its own nested loop.
    state_->backend.show_message_blocking(box);
    return;
  }
  struct Wait {
    std::mutex mutex;
    std::condition_variable cv;
    bool closed = false;
  };
  // The flag is shared so that the closing callback and this thread both keep it alive, whichever
  // finishes last.
  auto wait = std::make_shared<Wait>();
  auto state = state_;
  run_on_main([state, box, wait] {
    state->backend.show_message(box, [wait] {
      std::lock_guard lock(wait->mutex);
      wait->closed = true;
      wait->cv.notify_all();
    });
  });
  std::unique_lock lock(wait->mutex);
  // The predicate covers spurious wake-ups and a box that closes before this wait begins.
  wait->cv.wait(lock, [&] { return wait->closed; });
}

std::vector<MessageBox> AppHandle::shown_messages() const {
  std::lock_guard lock(state_->mutex);
  return state_->shown;
}

std::uint32_t AppHandle::add_resource(std::shared_ptr<void> resource) const {
  std::lock_guard lock(state_->mutex);
  // The first id is 1 and each later one is one higher.
  std::uint32_t rid = state_->next_rid++;
  state_->resources.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<void> AppHandle::resource(std::uint32_t rid) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->resources.find(rid);
  // An unknown or already closed rid gives an empty pointer.
  return it == state_->resources.end() ? nullptr : it->second;
}

bool AppHandle::close_resource(std::uint32_t rid) const {
  std::shared_ptr<void> dropped;  // released outside the lock
  std::lock_guard lock(state_->mutex);
  auto it = state_->resources.find(rid);
  if (it == state_->resources.end()) return false;
  // The lock_guard is declared after `dropped`, so it is destroyed first and the mutex is released
  // before the resource's destructor runs. A destructor that calls back into AppHandle therefore
  // finds the mutex free.
  dropped = std::move(it->second);
  state_->resources.erase(it);
  return true;
}

void AppHandle::exit(int code) const {
  if (state_->backend.exit) state_->backend.exit(code);
  // Worker threads may still run: end without running static destructors.
  platform::exit_now(code);
}

void AppHandle::restart() const {
  // The program file by its path, so that a file an update put in its place runs.
  if (auto self = platform::current_program_file(); self) {
    platform::OsError error = platform::restart_as(*self);  // returns only on failure
    log::error(kLogTarget, "failed to restart: {}", error.message());
  } else {
    log::error(kLogTarget, "failed to restart: {}", self.error().message());
  }
  // When restart_as fails, or the program file cannot be found, the failure is only logged and the
  // process ends with code 0.
  exit(0);
}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::on_menu_event(MenuEventHandler handler) {
  menu_handlers_.push_back(std::move(handler));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

AppHandle Builder::build_detached(Context context) {
  auto state = std::make_shared<AppState>();
  state->context = std::move(context);
  // The plug-in list is copied, so the Builder still holds its own plug-ins afterwards.
  state->plugins = plugins_;
  bool has_resources = false;
  for (const Plugin& plugin : plugins_) has_resources |= plugin.name == "resources";
  // The resources plug-in is added unless one named "resources" was given, which then takes its
  // place.
  if (!has_resources) state->plugins.push_back(plugins::resources());
  state->setup = setup_;
  state->menu_handlers = menu_handlers_;
  state->handler = handler_;
  return AppHandle(std::move(state));
}

void dispatch_menu_event(const AppHandle& app, const std::string& id) {
  // Handlers run in the order they were registered, and every handler sees every click.
  for (const MenuEventHandler& handler : app.state()->menu_handlers) handler(app, id);
}

void route_command(const AppHandle& app, const Invoke& invoke, std::string_view label, bool local) {
  const std::string& name = invoke.command();
  try {
    if (is_framework_command(name)) {
      // The grant check comes first, so a command with no grant is refused as "not allowed" even
      // when no plug-in has it.
      if (Result<void> allowed = check_command(app.context().permissions, name, label, local);
          !allowed) {
        invoke.reject(allowed.error());
        return;
      }
      // For example, "plugin:resources|close" gives plugin_name "resources" and command "close".
      // is_framework_command guarantees a '|', so bar is never npos.
      std::string_view rest = std::string_view(name).substr(std::string_view("plugin:").size());
      size_t bar = rest.find('|');
      std::string_view plugin_name = rest.substr(0, bar);
      std::string_view command = rest.substr(bar + 1);
      // Only the first plug-in with that name is searched. A command missing from it ends the
      // search and falls through to "not found".
      for (const Plugin& plugin : app.state()->plugins) {
        if (plugin.name != plugin_name) continue;
        auto it = plugin.commands.find(command);
        if (it == plugin.commands.end()) break;
        it->second(invoke, app);
        return;
      }
    } else if (app.state()->handler && app.state()->handler(invoke, app)) {
      return;
    }
    invoke.reject(fmt::format("Command {} not found", name));
  } catch (const std::exception& error) {
    // A std::exception thrown by a plug-in command or by the handler is answered as a rejection
    // carrying its message.
    invoke.reject(std::string(error.what()));
  }
}

}  // namespace brelvix::framework
