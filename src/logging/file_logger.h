#pragma once

#include <expected>
#include <string>

#include "logging/log.h"
#include "platform/paths.h"

namespace brelvix::logging {

// The program's own target, used by start-up and the menu actions.
inline constexpr std::string_view kRootTarget = "qbauzlc_jqecrj_installer";

// The log folder: the local application data joined with
// "ZerozovAdidodAdozuziro/logs", or "Could not determine LOCALAPPDATA directory".
std::expected<platform::Path, std::string> log_dir();

// LOG_FILE_PATH when it is filled, else log_dir() joined with "installer.log".
std::expected<platform::Path, std::string> log_file_path();

// The whole log as text; the empty text when there is no log file.
std::expected<std::string, std::string> read_log_file();

// The set-once cell that holds the log file's path. Returns false, keeping the
// first value, when it is filled already. Readers never block.
bool set_log_file_path(platform::Path path);
const platform::Path* stored_log_file_path();

// The one sink of the facade: appends each record as one line to the log file.
struct FileLogger {
  static bool enabled(const log::Metadata& metadata);
  static void log(const log::Record& record);
  static void flush();

  // The logger table to install with log::set_logger.
  static const log::Logger* instance();
};

}  // namespace brelvix::logging
