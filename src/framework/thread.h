#pragma once

// Threads with a chosen stack size.

#include <cstddef>
#include <functional>
#include <string>

#include "framework/context.h"

namespace brelvix::framework {

// Runs `body` on a new thread named `name` with a stack of `stack_size` bytes
// and waits for it. The error is the system's, when the thread cannot start.
Result<void> run_on_thread(const std::string& name, std::size_t stack_size,
                           std::function<void()> body);

}  // namespace brelvix::framework
