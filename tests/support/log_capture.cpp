#include "support/log_capture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "logging/file_logger.h"
#include "logging/log.h"

namespace brelvix::testing {

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

LogCapture::LogCapture() {
  static const bool installed = [] {
    log::set_logger(logging::FileLogger::instance());
    return true;
  }();
  (void)installed;
  log::set_max_level(log::LevelFilter::Debug);
  auto path = logging::log_file_path();
  if (!path) throw std::runtime_error("LogCapture: " + path.error());
  std::filesystem::create_directories(path->parent_path());
  path_ = path->native();
  mark_ = read_all(path_).size();
}

std::vector<std::string> LogCapture::lines() const {
  std::string text = read_all(path_);
  std::vector<std::string> out;
  size_t pos = std::min(mark_, text.size());
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

std::vector<std::string> LogCapture::records() const {
  std::vector<std::string> out;
  for (const std::string& line : lines()) {
    // "[time] [LEVEL] target: message": drop the time part.
    size_t close = line.find("] ");
    out.push_back(close == std::string::npos ? line : line.substr(close + 2));
  }
  return out;
}

bool LogCapture::has(const std::string& level, const std::string& target,
                     const std::string& message) const {
  const std::string wanted = "[" + level + "] " + target + ": " + message;
  for (const std::string& record : records()) {
    if (record == wanted) return true;
  }
  return false;
}

}  // namespace brelvix::testing
