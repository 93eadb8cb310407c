#pragma once

// The program's own hooks in an application without a display, and calls
// made to it as the page makes them. For the tests of src/app, which link the
// program.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/hooks.h"
#include "config/app_context.h"
#include "framework/app.h"
#include "support/shown_messages.h"

namespace brelvix::testing {

inline framework::AppHandle detached_app() {
  framework::Builder builder;
  builder.setup(app::setup_menu)
      .on_menu_event(app::handle_menu_event)
      .invoke_handler(app::dispatch_command);
  return builder.build_detached(config::build_app_context(config::PAGE_FILES));
}

// One call's answer as the page would read it: ok and the reply's JSON text.
struct Answer {
  bool ok = false;
  std::string json;
};

// Starts a call through the framework's router and hands back its answer later.
inline std::future<Answer> call(const framework::AppHandle& app, std::string name,
                                framework::Json args = framework::Json::object()) {
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future = promise->get_future();
  framework::Invoke invoke = framework::Invoke::make(std::move(name), std::move(args),
                                                     [promise](bool ok, framework::Json value) {
                                                       promise->set_value({ok, value.dump()});
                                                     });
  framework::route_command(app, invoke, "main", true);
  return future;
}

inline Answer answer_of(std::future<Answer> future) {
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within 20 s";
    return {};
  }
  return future.get();
}

// Clicks the menu item `id` and waits a while for `expected` boxes in all.
inline std::vector<framework::MessageBox> boxes_after_click(const framework::AppHandle& app,
                                                            const ShownMessages& shown,
                                                            const std::string& id,
                                                            std::size_t expected) {
  app::handle_menu_event(app, id);
  for (int i = 0; i < 2000 && shown.boxes().size() < expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return shown.boxes();
}

}  // namespace brelvix::testing
