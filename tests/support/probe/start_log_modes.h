#pragma once

// The start-log modes of the probe programs, each run in a fresh process:
//
//   start-log          start_log(), then exit 0
//   start-log-quiet    start_log() and one record; exit 0 when no log path
//                      was stored and the level stayed Off

#include <optional>
#include <string_view>

#include "app/start_log.h"
#include "logging/file_logger.h"
#include "logging/log.h"

namespace brelvix::testing {

// The exit code of `mode`, or nothing when it is not a start-log mode.
inline std::optional<int> run_start_log_mode(std::string_view mode) {
  if (mode == "start-log") {
    app::start_log();
    return 0;
  }
  if (mode == "start-log-quiet") {
    app::start_log();
    log::error("anyone", "must not be written");
    bool quiet =
        logging::stored_log_file_path() == nullptr && log::max_level() == log::LevelFilter::Off;
    return quiet ? 0 : 1;
  }
  return std::nullopt;
}

}  // namespace brelvix::testing
