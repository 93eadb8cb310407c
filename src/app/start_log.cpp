/*
 * Opens the file log on each start: creates the log folder, moves a log above the size limit aside
 * as installer.log.old, points the file logger at installer.log at Debug level and writes the
 * banner.
 */
#include "app/start_log.h"

#include <cstdint>
#include <filesystem>

#include "logging/file_logger.h"
#include "logging/log.h"
#include "platform/self_process.h"

namespace brelvix::app {

namespace {

// 2,097,152 bytes is 2 MiB; only a larger file is rotated, so a log of exactly this size keeps its
// name and grows.
constexpr std::uintmax_t kRotationLimit = 2'097'152;

}  // namespace

void start_log() {
  std::expected<platform::Path, std::string> dir = logging::log_dir();
  if (dir) {
    std::error_code ignored;
    std::filesystem::create_directories(*dir, ignored);
    platform::Path path = platform::join(*dir, "installer.log");

    std::error_code size_error;
    // A missing file sets size_error, which skips rotation on a first start.
    std::uintmax_t size = std::filesystem::file_size(path, size_error);
    if (!size_error && size > kRotationLimit) {
      std::error_code rename_error;  // a failed rename leaves the log where it is
      std::filesystem::rename(path, platform::join(*dir, "installer.log.old"), rename_error);
    }

    logging::set_log_file_path(path);
    log::set_logger(logging::FileLogger::instance());
    log::set_max_level(log::LevelFilter::Debug);
  }
  // Logged even without a folder, when no logger has been set here, so no file receives it.
  log::info(logging::kRootTarget, "Brelvix Plugin Installer v0.0.54 starting (os={}, arch={})",
            platform::target_os(), platform::target_arch());
}

}  // namespace brelvix::app
