#pragma once

// The logging facade: records with a level, a target and a message, one
// process-wide logger installed once, and a process-wide maximum level that
// starts at Off.

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace brelvix::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Off admits nothing; each other filter admits its level and the more severe ones.
enum class LevelFilter { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Metadata {
  Level level;
  std::string_view target;
};

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

// The logger interface, in slot order: enabled, log, flush.
struct Logger {
  bool (*enabled)(const Metadata& metadata);
  void (*log)(const Record& record);
  void (*flush)();
};

// Installs the process-wide logger; false (and no change) when one is installed already.
bool set_logger(const Logger* logger);

void set_max_level(LevelFilter filter);
LevelFilter max_level();

// True when a record of `level` would reach the logger's `log`.
bool enabled(Level level, std::string_view target);

// Hands a record to the logger when the maximum level and the logger admit it.
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace brelvix::log
