#pragma once

// For the framework's tests: routes the process's log into one file and reads
// back the lines written since a capture began. The facade takes one logger and
// one path per process, so every capture shares them.

#include <filesystem>
#include <string>
#include <vector>

#include "logging/file_logger.h"
#include "logging/log.h"
#include "platform/file_append.h"

namespace brelvix::framework::testing {

inline std::filesystem::path process_log_path() {
  static const std::filesystem::path path = [] {
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("brelvix-framework-test-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(file);
    logging::set_log_file_path(file);
    log::set_logger(logging::FileLogger::instance());
    log::set_max_level(log::LevelFilter::Debug);
    return file;
  }();
  return path;
}

class LogCapture {
 public:
  LogCapture() : path_(process_log_path()) {
    std::error_code ignored;
    start_ = std::filesystem::file_size(path_, ignored);
    if (ignored) start_ = 0;
  }

  // Lines written since the capture began, without their time stamps.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    auto whole = platform::read_whole_file(path_);
    if (!whole || whole->size() < start_) return out;
    std::string text = whole->substr(start_);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      if (size_t close = line.find("] "); close != std::string::npos) line = line.substr(close + 2);
      out.push_back(line);
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    return out;
  }

 private:
  std::filesystem::path path_;
  std::uintmax_t start_ = 0;
};

}  // namespace brelvix::framework::testing
