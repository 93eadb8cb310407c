/*
 * Starts other programs with posix_spawnp, passing on this process's environment. start_detached
 * starts a program and returns at once; a detached thread waits for the child so that its exit
 * status is collected. run_captured reads the child's standard output through a pipe until end of
 * file, then waits for its exit code.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/posix/drive_c.h"

extern char** environ;

namespace brelvix::platform {

namespace {

std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The two extra slots hold the program name (argv[0]) and the terminating null pointer.
  argv.reserve(args.size() + 2);
  // The pointers point into `program` and `args`, so the vector must not outlive those strings.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

OsResult<void> start_detached(const Path& program, const std::vector<std::string>& args) {
  // The file found as Windows finds a program file on drive C:, whatever
  // the letter case of its names.
  const std::string name = posix::found_on_drive(program).native();
  std::vector<char*> argv = make_argv(name, args);
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno. It searches PATH when the name
  // has no slash, which is how "xdg-open" is found.
  int rc = ::posix_spawnp(&pid, name.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected(OsError{rc});
  // Reap the child whenever it ends, so that it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
  }).detach();
  return {};
}

OsResult<CapturedOutput> run_captured(const std::string& program,
                                      const std::vector<std::string>& args) {
  int fds[2];
  // Both pipe ends are close-on-exec. The dup2 action gives the child a copy of the write end as
  // stdout without that flag, so the child keeps only stdout.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_os_error());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);

  std::vector<char*> argv = make_argv(program, args);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::unexpected(OsError{rc});
  }

  CapturedOutput output;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.standard_output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
  // A child that did not exit normally, for example one killed by a signal, gets exit code -1.
  output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

OsResult<void> open_with_default_handler(const std::string& url) {
  return start_detached("xdg-open", {url});
}

// uname -srvm prints the kernel name, release, version and machine type.
CommandLine os_version_command() { return CommandLine{"uname", {"-srvm"}}; }

}  // namespace brelvix::platform
