#pragma once

// The application's shared state, between the portable part and the backend.

#include <atomic>
#include <map>
#include <mutex>

#include "framework/app.h"

namespace brelvix::framework {

// What the display backend provides; all empty for an application without display.
struct Backend {
  // Queues a task for the main thread.
  std::function<void(std::function<void()>)> post_to_main;
  // On the main thread: shows the menu.
  std::function<void(const Menu&)> apply_menu;
  // On the main thread: shows the box, calls `closed` when the user closes it.
  std::function<void(const MessageBox&, std::function<void()> closed)> show_message;
  // On the main thread: shows the box and returns when it is closed.
  std::function<void(const MessageBox&)> show_message_blocking;
  // On the main thread: hands a channel message to the window's page.
  std::function<void(std::uint64_t id, std::uint64_t index, const std::string& json)> deliver;
  // True on the main thread.
  std::function<bool()> on_main_thread;
};

struct AppState {
  Context context;
  std::vector<Plugin> plugins;
  SetupHook setup;
  std::vector<MenuEventHandler> menu_handlers;
  CommandHandler handler;
  Backend backend;

  std::mutex mutex;
  std::optional<Menu> menu;
  std::map<std::uint32_t, std::shared_ptr<void>> resources;
  std::uint32_t next_rid = 1;

  void* native = nullptr;  // the backend's own window state
};

// Calls every menu-event handler for a click on `id` (main thread).
void dispatch_menu_event(const AppHandle& app, const std::string& id);

}  // namespace brelvix::framework
