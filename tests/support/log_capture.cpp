#include "support/log_capture.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "logging/file_logger.h"
#include "logging/log.h"
#include "platform/file_append.h"

namespace brelvix::testing {

namespace {

const platform::Path& log_path() {
  static std::once_flag once;
  static platform::Path path;
  std::call_once(once, [] {
    // Not below the temporary folder of the environment: a sandbox points that
    // into itself and removes it when it ends.
    static std::string pattern = std::string(P_tmpdir) + "/brelvix-log-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(pattern, ignored);
    });
    logging::set_log_file_path(platform::Path(pattern) / "installer.log");
    log::set_logger(logging::FileLogger::instance());
    log::set_max_level(log::LevelFilter::Debug);
    path = *logging::stored_log_file_path();
  });
  return path;
}

std::string read_log() {
  platform::OsResult<std::string> text = platform::read_whole_file(log_path());
  return text ? *text : std::string();
}

}  // namespace

LogCapture::LogCapture() { mark_ = read_log().size(); }

std::vector<std::string> LogCapture::lines() const {
  std::string text = read_log();
  std::vector<std::string> result;
  std::size_t start = mark_ <= text.size() ? mark_ : text.size();
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (std::size_t stamp_end = line.find("] ");
        line.starts_with('[') && stamp_end != std::string::npos) {
      line.erase(0, stamp_end + 2);
    }
    result.push_back(std::move(line));
    start = end + 1;
  }
  return result;
}

std::vector<std::string> LogCapture::lines_of(const std::string& target) const {
  std::vector<std::string> result;
  for (const std::string& line : lines()) {
    std::size_t level_end = line.find("] ");
    if (level_end == std::string::npos) continue;
    std::string rest = line.substr(level_end + 2);
    if (rest.starts_with(target + ": ")) {
      result.push_back(line.substr(0, level_end + 2) + rest.substr(target.size() + 2));
    }
  }
  return result;
}

}  // namespace brelvix::testing
