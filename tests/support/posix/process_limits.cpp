#include "support/process_limits.h"

#include <grp.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace brelvix::testing {

namespace {

std::string errno_text(const char* what) {
  return fmt::format("{}: {} (errno {})", what, std::strerror(errno), errno);
}

// A number from /proc/self/status, such as "Threads" or "VmSize" (in KiB).
std::optional<unsigned long> status_value(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name + ":"))
      return std::strtoul(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> become_unprivileged_user(const platform::Path& owned) {
  if (::geteuid() != 0) {
    return fmt::format("switching to a user without privileges needs root; running as uid {}",
                       ::geteuid());
  }
  // A user of its own, so that the system counts no other process's threads
  // against its limit.
  const uid_t uid = 3000000000u + static_cast<uid_t>(::getpid());
  const gid_t gid = uid;
  std::error_code ec;
  if (::chown(owned.c_str(), uid, gid) != 0) return errno_text("chown");
  for (auto it = std::filesystem::recursive_directory_iterator(owned, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (::lchown(it->path().c_str(), uid, gid) != 0) return errno_text("lchown");
  }
  if (ec) return "listing " + owned.string() + ": " + ec.message();
  // The folders above it must let the user pass (a death test's sandbox lies
  // in its parent's).
  for (platform::Path above = owned.parent_path(); above != above.parent_path();
       above = above.parent_path()) {
    struct stat info {};
    if (::stat(above.c_str(), &info) != 0) return errno_text("stat");
    if ((info.st_mode & S_IXOTH) == 0 &&
        ::chmod(above.c_str(), (info.st_mode & 07777) | S_IXOTH) != 0) {
      return errno_text("chmod");
    }
  }
  if (::setgroups(0, nullptr) != 0) return errno_text("setgroups");
  if (::setresgid(gid, gid, gid) != 0) return errno_text("setresgid");
  if (::setresuid(uid, uid, uid) != 0) return errno_text("setresuid");
  if (::geteuid() != uid) return "the user did not change";
  return std::nullopt;
}

std::optional<std::string> allow_threads(int more) {
  if (::geteuid() == 0) return "a thread limit does not bind root";
  std::optional<unsigned long> threads = status_value("Threads");
  if (!threads) return "cannot read /proc/self/status";
  rlim_t limit = static_cast<rlim_t>(*threads + static_cast<unsigned long>(more));
  rlimit value{limit, limit};
  if (::setrlimit(RLIMIT_NPROC, &value) != 0) return errno_text("setrlimit(RLIMIT_NPROC)");
  return std::nullopt;
}

std::optional<std::string> limit_address_space(std::size_t more) {
  std::optional<unsigned long> size_kib = status_value("VmSize");
  if (!size_kib) return "cannot read /proc/self/status";
  rlim_t limit = static_cast<rlim_t>(*size_kib) * 1024 + static_cast<rlim_t>(more);
  rlimit value{limit, limit};
  if (::setrlimit(RLIMIT_AS, &value) != 0) return errno_text("setrlimit(RLIMIT_AS)");
  return std::nullopt;
}

int startable_threads(int at_most) {
  // Each one waits at the gate, so that all of them run at once.
  std::mutex gate;
  gate.lock();
  std::vector<std::thread> threads;
  for (int i = 0; i < at_most; ++i) {
    try {
      threads.emplace_back([&gate] { std::lock_guard pass(gate); });
    } catch (const std::system_error&) {
      break;
    }
  }
  int started = static_cast<int>(threads.size());
  gate.unlock();
  for (std::thread& thread : threads) thread.join();
  return started;
}

void keep_thread_stacks(int count) {
  // A thread's first block would make it an arena of its own, growing where
  // no address-space limit sees it.
  ::mallopt(M_ARENA_MAX, 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back([] {});
  for (std::thread& thread : threads) thread.join();
}

MemoryShortage::MemoryShortage(std::size_t largest, std::size_t room) {
  // One arena: the blocks of every thread come from where the shortage is.
  ::mallopt(M_ARENA_MAX, 1);
  std::optional<unsigned long> size_kib = status_value("VmSize");
  rlimit limit{};
  if (!size_kib || ::getrlimit(RLIMIT_AS, &limit) != 0) {
    failure_ = "cannot read the process's address space";
    return;
  }
  old_soft_limit_ = limit.rlim_cur;
  // No new address space at all; then every free block, largest first, is taken.
  rlimit none{static_cast<rlim_t>(*size_kib) * 1024, limit.rlim_max};
  if (::setrlimit(RLIMIT_AS, &none) != 0) {
    failure_ = errno_text("setrlimit(RLIMIT_AS)");
    return;
  }
  limited_ = true;
  // Grown by what is asked, not more: the room is all there for small blocks.
  ::mallopt(M_TOP_PAD, 0);
  for (std::size_t size = largest; size >= 2 * sizeof(void*); size /= 4) {
    while (void* block = std::malloc(size)) {
      *static_cast<void**>(block) = ballast_;
      ballast_ = block;
    }
  }
  // Room for small blocks only.
  rlimit some{none.rlim_cur + static_cast<rlim_t>(room), limit.rlim_max};
  if (::setrlimit(RLIMIT_AS, &some) != 0) {
    failure_ = errno_text("setrlimit(RLIMIT_AS)");
    return;
  }
  if (void* block = std::malloc(largest)) {
    std::free(block);
    failure_ = fmt::format("a block of {} bytes can still be had", largest);
  }
}

MemoryShortage::~MemoryShortage() {
  while (ballast_ != nullptr) {
    void* previous = *static_cast<void**>(ballast_);
    std::free(ballast_);
    ballast_ = previous;
  }
  if (limited_) {
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = old_soft_limit_;
    ::setrlimit(RLIMIT_AS, &limit);
  }
}

void end_child(const std::optional<std::string>& problem) {
  if (problem) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  std::_Exit(0);
}

}  // namespace brelvix::testing
