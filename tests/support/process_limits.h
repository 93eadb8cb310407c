#pragma once

// Limits that the system puts on a process, set on the calling one: for what
// the program does when it is refused threads or memory. Meant for a child
// process of its own (a death test's), since none of them is undone but the
// memory shortage. Each setter gives back what went wrong when the limit
// could not be set, so a test fails with that text instead of passing unlimited.
//
// Posix only.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/paths.h"

namespace brelvix::testing {

// Becomes a user that no other process runs as, without privileges, after
// handing it `owned` and everything in it. Needs root.
std::optional<std::string> become_unprivileged_user(const platform::Path& owned);

// Lets the process start at most `more` threads beside those it runs now.
// Binds a user without privileges only: become one first.
std::optional<std::string> allow_threads(int more);

// How many threads, up to `at_most`, can be started at once now; all are
// joined again before it returns.
int startable_threads(int at_most);

// Lets the process map at most `more` bytes of address space beside what it
// has mapped now.
std::optional<std::string> limit_address_space(std::size_t more);

// Starts and joins `count` threads, so that the system keeps their stacks and
// starts that many later ones without new memory.
void keep_thread_stacks(int count);

// While it lives, the process can allocate no block of `largest` bytes or
// more, and up to about `room` bytes in smaller blocks (room < largest). It
// takes up the address space the process may map, and every free block of the
// allocator, so that the shortage is the system's own.
class MemoryShortage {
 public:
  MemoryShortage(std::size_t largest, std::size_t room);
  MemoryShortage(const MemoryShortage&) = delete;
  MemoryShortage& operator=(const MemoryShortage&) = delete;
  ~MemoryShortage();

  // What went wrong, when the shortage could not be made.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::optional<std::string> failure_;
  void* ballast_ = nullptr;  // a chain of blocks, each holding the previous one's address
  unsigned long old_soft_limit_ = 0;
  bool limited_ = false;
};

// Ends a child process: with 0 when `problem` is nothing, else with 1 and
// the problem on standard error, where a death test shows it.
[[noreturn]] void end_child(const std::optional<std::string>& problem);

}  // namespace brelvix::testing
