#pragma once

// The task runtime for commands. Tasks may block (a network request that never
// answers): a task never waits for a free thread, so one stalled task holds up
// no other.

#include <cstddef>
#include <functional>

namespace brelvix::framework::runtime {

// Runs `task` on a worker thread: an idle worker when there is one, else a new one.
void spawn(std::function<void()> task);

struct Stats {
  std::size_t workers = 0;  // threads alive
  std::size_t idle = 0;     // of those, waiting for work
};
Stats stats();

}  // namespace brelvix::framework::runtime
