/*
 * Starts the program: the log first, then a builder holding four plugins and the three hooks, then
 * the framework context built on a thread of its own with an 8 MiB stack, and last the app built
 * from that context and run. A failure to start that thread, to create the context or to build the
 * app is printed to stderr and ends the process with code 101.
 */
#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>

#include "app/hooks.h"
#include "app/start_log.h"
#include "config/app_context.h"
#include "framework/app.h"
#include "framework/plugins.h"
#include "framework/thread.h"
#include "platform/self_process.h"

namespace brelvix::app {

namespace {

// 8 * 1024 * 1024 = 8,388,608 bytes, the 8MiB named in the failure text below.
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// The body of the context thread.
framework::Context build_context(framework::PageFiles pages) {
  return config::build_app_context(pages);
}

// Prints the message and a newline to stderr, then leaves through fast_exit with 101, the same
// code the context thread uses.
[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  platform::fast_exit(101);
}

}  // namespace

void run() {
  start_log();

  framework::Builder builder;
  builder.plugin(framework::plugins::shell())
      .plugin(framework::plugins::dialog())
      .plugin(framework::plugins::updater())
      .plugin(framework::plugins::process())
      .setup(setup_menu)
      .on_menu_event(handle_menu_event)
      .invoke_handler(dispatch_command);

  std::optional<framework::Context> context;
  framework::Result<void> started =
      framework::run_on_thread("generated-context", kContextStackSize, [&context] {
        try {
          // An exception here cannot reach run's caller, so it is printed and the process ends
          // from this thread.
          context = build_context(config::PAGE_FILES);
        } catch (const std::exception& error) {
          std::fprintf(stderr, "the generated context failed during its creation: %s\n",
                       error.what());
          platform::fast_exit(101);
        }
      });
  if (!started) stop("unable to create thread with 8MiB stack: " + started.error());

  framework::Result<framework::App> app = builder.build(std::move(*context));
  if (!app) stop("failed to run Brelvix Plugin Installer: " + app.error());
  app->run();
}

}  // namespace brelvix::app
