#include "logging/file_logger.h"

#include <atomic>

#include "platform/file_append.h"
#include "platform/known_folders.h"
#include "support/text.h"
#include "support/time.h"

namespace brelvix::logging {

namespace {

std::atomic<const platform::Path*> g_log_file_path{nullptr};

std::string_view level_word(log::Level level) {
  switch (level) {
    case log::Level::Error:
      return "ERROR";
    case log::Level::Warn:
      return "WARN";
    case log::Level::Info:
      return "INFO";
    case log::Level::Debug:
      return "DEBUG";
    case log::Level::Trace:
      return "TRACE";
  }
  return "";
}

}  // namespace

std::expected<platform::Path, std::string> log_dir() {
  std::optional<platform::Path> local = platform::known_folder(platform::KnownFolder::LocalAppData);
  if (!local) return std::unexpected(std::string("Could not determine LOCALAPPDATA directory"));
  return platform::join(platform::join(*local, "ZerozovAdidodAdozuziro"), "logs");
}

bool set_log_file_path(platform::Path path) {
  auto* stored = new platform::Path(std::move(path));
  const platform::Path* expected = nullptr;
  if (g_log_file_path.compare_exchange_strong(expected, stored, std::memory_order_acq_rel)) {
    return true;  // kept for the life of the process
  }
  delete stored;
  return false;
}

const platform::Path* stored_log_file_path() {
  return g_log_file_path.load(std::memory_order_acquire);
}

std::expected<platform::Path, std::string> log_file_path() {
  if (const platform::Path* stored = stored_log_file_path()) return *stored;
  std::expected<platform::Path, std::string> dir = log_dir();
  if (!dir) return std::unexpected(dir.error());
  return platform::join(*dir, "installer.log");
}

std::expected<std::string, std::string> read_log_file() {
  std::expected<platform::Path, std::string> path = log_file_path();
  if (!path) return std::unexpected(path.error());
  if (!platform::path_exists(*path)) return std::string();
  platform::OsResult<std::string> bytes = platform::read_whole_file(*path);
  if (!bytes) return std::unexpected("Failed to read log file: " + bytes.error().message());
  if (!text::is_valid_utf8(*bytes)) {
    return std::unexpected(std::string("Failed to read log file: ") +
                           platform::kInvalidUtf8Message);
  }
  return std::move(*bytes);
}

std::string format_log_line(std::string_view timestamp, log::Level level, std::string_view target,
                            std::string_view message) {
  std::string line;
  line.reserve(timestamp.size() + target.size() + message.size() + 16);
  line += '[';
  line += timestamp;
  line += "] [";
  line += level_word(level);
  line += "] ";
  line += target;
  line += ": ";
  line += message;
  line += '\n';
  return line;
}

bool FileLogger::enabled(const log::Metadata& metadata) {
  return metadata.level != log::Level::Trace;
}

void FileLogger::log(const log::Record& record) {
  if (record.level == log::Level::Trace) return;
  std::expected<platform::Path, std::string> path = log_file_path();
  if (!path) return;
  std::string line =
      format_log_line(timefmt::format_local(timefmt::Clock::now(), "%Y-%m-%d %H:%M:%S%.3f"),
                      record.level, record.target, record.message);
  (void)platform::append_to_file(*path, line);
}

void FileLogger::flush() {}

const log::Logger* FileLogger::instance() {
  static const log::Logger logger{&FileLogger::enabled, &FileLogger::log, &FileLogger::flush};
  return &logger;
}

}  // namespace brelvix::logging
