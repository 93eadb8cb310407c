#include "logging/file_logger.h"

#include <atomic>
#include <cstring>

#include "platform/file_append.h"
#include "platform/known_folders.h"
#include "support/text.h"
#include "support/time.h"

namespace brelvix::logging {

namespace {

std::atomic<const platform::Path*> g_log_file_path{nullptr};

// What stands between the stamp and the target: the level's word in brackets.
std::string_view level_piece(log::Level level) {
  switch (level) {
    case log::Level::Error:
      return "] [ERROR] ";
    case log::Level::Warn:
      return "] [WARN] ";
    case log::Level::Info:
      return "] [INFO] ";
    case log::Level::Debug:
      return "] [DEBUG] ";
    case log::Level::Trace:
      return "] [TRACE] ";
  }
  return "] [] ";
}

char* put(char* out, std::string_view piece) {
  std::memcpy(out, piece.data(), piece.size());
  return out + piece.size();
}

// Stamps the record, builds its line and appends it to the file at `path`.
void append_line(const platform::Path& path, const log::Record& record) {
  timefmt::StampBuffer stamp_buffer;
  std::string_view stamp = timefmt::format_local_stamp(timefmt::Clock::now(), stamp_buffer);
  std::string_view level = level_piece(record.level);

  // A line of ordinary length is built on the stack; a longer one on the heap.
  constexpr size_t kFixed = 4;  // "[", ": " and the line feed
  size_t size = stamp.size() + level.size() + record.target.size() + record.message.size() + kFixed;
  char small[1024];
  std::string large;
  char* out = small;
  if (size > sizeof small) {
    large.resize(size);
    out = large.data();
  }
  char* end = out;
  *end++ = '[';
  end = put(end, stamp);
  end = put(end, level);
  end = put(end, record.target);
  *end++ = ':';
  *end++ = ' ';
  end = put(end, record.message);
  *end++ = '\n';
  (void)platform::append_to_file(path, std::string_view(out, static_cast<size_t>(end - out)));
}

}  // namespace

std::expected<platform::Path, std::string> log_dir() {
  std::optional<platform::Path> local = platform::known_folder(platform::KnownFolder::LocalAppData);
  if (!local) return std::unexpected(std::string("Could not determine LOCALAPPDATA directory"));
  return platform::join(*local, "ZerozovAdidodAdozuziro/logs");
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

bool FileLogger::enabled(const log::Metadata& metadata) {
  return metadata.level != log::Level::Trace;
}

void FileLogger::log(const log::Record& record) {
  if (record.level == log::Level::Trace) return;
  // The stored path is used where it lies; only a process that never filled
  // the cell works the path out for each record.
  if (const platform::Path* stored = stored_log_file_path()) return append_line(*stored, record);
  if (std::expected<platform::Path, std::string> path = log_file_path()) append_line(*path, record);
}

void FileLogger::flush() {}

const log::Logger* FileLogger::instance() {
  static const log::Logger logger{&FileLogger::enabled, &FileLogger::log, &FileLogger::flush};
  return &logger;
}

}  // namespace brelvix::logging
