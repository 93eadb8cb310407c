// A fresh process for the tests of the program's start and of its restart:
// the logger and LOG_FILE_PATH are set once per process, and a restart
// replaces the process, so neither can be tried inside a test binary.
//
//   app_probe start-log, start-log-quiet   as start_log_modes.h says
//   app_probe run                run(): the program's whole start
//   app_probe restart-unlinked   removes its own program file, then asks the
//                                process component to restart and prints the
//                                answer: "resolved JSON" or "rejected JSON"
//
// Standard error goes to standard output, so a test reads both at once.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "app/run.h"
#include "config/app_context.h"
#include "framework/app.h"
#include "framework/plugins.h"
#include "platform/self_process.h"
#include "start_log_modes.h"

namespace {

using namespace brelvix;

int restart_unlinked() {
  auto self = platform::current_program_file();
  if (!self) return 2;
  std::filesystem::remove(*self);
  framework::Builder builder;
  builder.plugin(framework::plugins::process());
  framework::AppHandle app = builder.build_detached(config::build_app_context(config::PAGE_FILES));
  framework::Invoke invoke = framework::Invoke::make(
      "plugin:process|restart", framework::Json::object(), [](bool ok, framework::Json value) {
        std::printf("%s %s\n", ok ? "resolved" : "rejected", value.dump().c_str());
      });
  framework::route_command(app, invoke, "main", true);
  return invoke.answered() ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  ::dup2(STDOUT_FILENO, STDERR_FILENO);
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (std::optional<int> code = testing::run_start_log_mode(mode)) return *code;
  if (mode == "run") app::run();
  if (mode == "restart-unlinked") return restart_unlinked();
  std::fprintf(stderr, "unknown mode\n");
  return 2;
}
