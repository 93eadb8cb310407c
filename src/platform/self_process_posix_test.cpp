// Restarting through exec: the process stays, its handles do not.

#include "platform/self_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/file_append.h"
#include "support/sandbox.h"

namespace brelvix::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> own_arguments() {
  std::string cmdline = read_whole_file("/proc/self/cmdline").value();
  std::vector<std::string> args;
  for (std::size_t s = 0; s < cmdline.size();) {
    std::size_t end = cmdline.find('\0', s);
    args.push_back(cmdline.substr(s, end - s));
    s = end + 1;
  }
  return args;
}

// The restarted program keeps the process, gets the same arguments and none
// of the handles the old image held open.
TEST(SelfProcess, RestartReplacesTheProcessWithAFreshStart) {
  testing::Sandbox sandbox;
  fs::path marker = sandbox.root() / "started";
  int open_fd = ::open("/proc/self/cmdline", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(open_fd, 3);
  fs::path script = sandbox.root() / "fresh start";
  testing::write_file(script, fmt::format("#!/bin/sh\n"
                                          "{{ echo \"$$\"; [ -e /proc/$$/fd/{} ] && echo leaked; "
                                          "for a in \"$@\"; do echo \"$a\"; done; }} > '{}'\n",
                                          open_fd, marker.string()));
  fs::permissions(script, fs::perms(0755));

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    restart_as(script);
    ::_exit(127);
  }
  ::close(open_fd);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::string expected = fmt::format("{}\n", child);
  std::vector<std::string> args = own_arguments();
  for (std::size_t i = 1; i < args.size(); ++i) expected += args[i] + "\n";
  EXPECT_EQ(testing::read_file(marker), expected);
}

}  // namespace
}  // namespace brelvix::platform
