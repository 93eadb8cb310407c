#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>

#include "app/hooks.h"
#include "config/app_context.h"
#include "framework/app.h"
#include "framework/plugins.h"
#include "framework/thread.h"
#include "logging/file_logger.h"
#include "logging/log.h"
#include "platform/self_process.h"

namespace brelvix::app {

namespace {

constexpr std::uintmax_t kRotationLimit = 2'097'152;
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// The body of the context thread.
framework::Context build_context(framework::PageFiles pages) {
  return config::build_app_context(pages);
}

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  platform::fast_exit(101);
}

}  // namespace

void start_log() {
  std::expected<platform::Path, std::string> dir = logging::log_dir();
  if (dir) {
    std::error_code ignored;
    std::filesystem::create_directories(*dir, ignored);
    platform::Path path = platform::join(*dir, "installer.log");

    std::error_code size_error;
    std::uintmax_t size = std::filesystem::file_size(path, size_error);
    if (!size_error && size > kRotationLimit) {
      std::error_code rename_error;  // a failed rename leaves the log where it is
      std::filesystem::rename(path, platform::join(*dir, "installer.log.old"), rename_error);
    }

    logging::set_log_file_path(path);
    log::set_logger(logging::FileLogger::instance());
    log::set_max_level(log::LevelFilter::Debug);
  }
  log::info(logging::kRootTarget, "Brelvix Plugin Installer v0.0.54 starting (os={}, arch={})",
            platform::target_os(), platform::target_arch());
}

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
