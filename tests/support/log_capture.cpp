/*
 * Reads back the log records that the file logger writes during a test. install_file_logger
 * registers the process-wide file logger only once, but sets the level to Debug on every call. A
 * LogCapture checks that the log file lies inside a sandbox and remembers the file's size at that
 * moment. Every query rereads the whole file, drops the bytes before that mark and strips each
 * line's time stamp. records_of, lines_of and has then filter or match those lines.
 */
#include "support/log_capture.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "logging/file_logger.h"
#include "support/sandbox.h"

namespace brelvix::testing {

namespace {

platform::Path current_log_file() {
  auto path = logging::log_file_path();
  // A failure to find the log path stops the test instead of giving an empty capture.
  if (!path) throw std::runtime_error("log capture: " + path.error());
  return *path;
}

std::uintmax_t current_size(const platform::Path& file) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(file, error);
  // A missing or unreadable file counts as size 0, so the mark is 0 and everything written later
  // is captured.
  return error ? 0 : size;
}

}  // namespace

void install_file_logger() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!log::set_logger(logging::FileLogger::instance())) {
      throw std::runtime_error("log capture: another logger is installed already");
    }
  });
  // Set outside call_once, so the level is Debug again after every call, not only the first.
  log::set_max_level(log::LevelFilter::Debug);
}

LogCapture::LogCapture() {
  install_file_logger();
  platform::Path file = current_log_file();
  // Without a sandbox the records would go to the user's own log, shared by
  // every test process running at the same time.
  if (platform::path_to_text(file).find("brelvix-test-") == std::string::npos) {
    throw std::runtime_error("LogCapture needs a testing::Sandbox made before it");
  }
  // The program creates the log folder at start; here the capture does.
  std::filesystem::create_directories(file.parent_path());
  // Records already in the file before this point are left out of every later query.
  mark_ = current_size(file);
}

std::vector<std::string> LogCapture::records() const {
  platform::Path file = current_log_file();
  std::vector<std::string> lines;
  if (!std::filesystem::exists(file)) return lines;
  std::string text = read_file(file);
  // If the file is now no longer than the mark, the capture yields no records instead of a wrong
  // slice.
  if (mark_ < text.size()) {
    text.erase(0, mark_);
  } else {
    text.clear();
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line with no line feed is still kept.
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    // "[2024-01-02 03:04:05.678] [INFO] ..." -> "[INFO] ..."
    if (line.starts_with('[')) {
      size_t close = line.find("] ");
      if (close != std::string_view::npos) line.remove_prefix(close + 2);
    }
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> LogCapture::records_of(std::string_view target) const {
  std::vector<std::string> selected;
  for (std::string& line : records()) {
    // With the time stamp gone, the first "] " closes the level, so "[INFO] net: up" leaves "net:
    // up" to match against the target.
    size_t level_end = line.find("] ");
    if (level_end == std::string::npos) continue;
    std::string_view rest = std::string_view(line).substr(level_end + 2);
    // The ": " check keeps target "net" from matching a record of "network".
    if (rest.starts_with(target) && rest.substr(target.size()).starts_with(": ")) {
      selected.push_back(std::move(line));
    }
  }
  return selected;
}

std::vector<std::string> LogCapture::lines_of(std::string_view target) const {
  std::vector<std::string> out;
  for (const std::string& record : records()) {
    // "[LEVEL] target: message" -> "[LEVEL] message"
    size_t space = record.find(' ');
    if (space == std::string::npos) continue;
    std::string_view rest = std::string_view(record).substr(space + 1);
    if (rest.starts_with(target) && rest.substr(target.size()).starts_with(": ")) {
      out.push_back(record.substr(0, space + 1) + std::string(rest.substr(target.size() + 2)));
    }
  }
  return out;
}

bool LogCapture::has(std::string_view level, std::string_view target,
                     std::string_view message) const {
  // The whole record must be equal, so extra text after the message means no match.
  const std::string wanted = fmt::format("[{}] {}: {}", level, target, message);
  for (const std::string& record : records()) {
    if (record == wanted) return true;
  }
  return false;
}

}  // namespace brelvix::testing
