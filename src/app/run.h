#pragma once

namespace brelvix::app {

// The program's whole start: the log, the window framework, the event loop.
// Does not return.
[[noreturn]] void run();

}  // namespace brelvix::app
