#pragma once

// The task runtime for commands. Tasks may block (a network request that never
// answers): a task never waits for a free thread, so one stalled task holds up
// no other.

#include <cstddef>
#include <functional>

#include "framework/invoke.h"

namespace brelvix::framework::runtime {

// Runs `task`, the body of the call `invoke`, on a worker thread: an idle
// worker when there is one, else a new one. The call is answered whatever
// happens: an exception that escapes the task rejects it with "Command {}
// failed: {}", and a task that no thread can be found for with "Command {}
// could not start: {}" (the command, then the cause), each logged at Error.
void spawn(const Invoke& invoke, std::function<void()> task) noexcept;

struct Stats {
  std::size_t workers = 0;  // threads alive
  std::size_t idle = 0;     // of those, waiting for work
};
Stats stats();

}  // namespace brelvix::framework::runtime
