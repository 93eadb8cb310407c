#include "installer/start.h"

#include <fmt/format.h>

#include "installer/paths.h"
#include "logging/log.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace brelvix::installer {

std::expected<void, std::string> start_illustrator(std::string_view path) {
  // Installations are recorded by their Windows paths.
  const platform::Path given = platform::local_path(path);
  const platform::Path program =
      platform::join(given, "Support Files/Contents/Windows/Illustrator.exe");
  platform::Path target;
  if (platform::path_exists(program)) {
    log::info(kLogTarget, "Found Illustrator exe: {}", platform::path_to_text(program));
    target = program;
  } else {
    log::info(kLogTarget, "Using provided path directly: {}", path);
    target = given;
  }
  const std::string target_text = platform::path_to_text(target);
  log::info(kLogTarget, "Launching Illustrator: {}", target_text);

  // A bare name must mean a file in the current folder, as it does for
  // CreateProcessW, and never a program found on the search path.
  platform::Path spawned = target;
  if (!target.empty() && !target.has_parent_path()) spawned = platform::Path(".") / target;
  platform::OsResult<void> started = platform::start_detached(spawned, {});
  if (!started) {
    std::string error = started.error().message();
    log::error(kLogTarget, "Failed to launch Illustrator at {}: {}", target_text, error);
    return std::unexpected(fmt::format("Failed to launch Illustrator: {}", error));
  }
  log::info(kLogTarget, "Illustrator process spawned successfully");
  return {};
}

}  // namespace brelvix::installer
