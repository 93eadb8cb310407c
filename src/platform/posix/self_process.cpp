#include "platform/self_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_append.h"

namespace brelvix::platform {

OsResult<Path> current_program_file() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(last_os_error());
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  // The kernel marks a program file that was renamed over or removed.
  constexpr std::string_view kDeleted = " (deleted)";
  if (buffer.ends_with(kDeleted)) buffer.resize(buffer.size() - kDeleted.size());
  return Path(buffer);
}

OsError restart_as(const Path& program) {
  auto cmdline = read_whole_file("/proc/self/cmdline");
  if (!cmdline) return cmdline.error();
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < cmdline->size()) {
    std::size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    args.emplace_back(*cmdline, start, end - start);
    start = end + 1;
  }
  if (args.empty()) args.push_back(program.native());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Marked rather than closed, so that a failed start leaves this process whole.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(program.c_str(), argv.data());
  return last_os_error();
}

std::string_view target_os() { return "linux"; }

// Nothing here is packaged by an installer: the program file is replaced itself.
std::optional<std::string> installer_kind() { return std::nullopt; }

}  // namespace brelvix::platform
