#pragma once

namespace brelvix::app {

// The program's whole start: the log, the window framework, the event loop.
// Does not return.
[[noreturn]] void run();

// The log part of the start: folder, rotation, LOG_FILE_PATH, the logger at
// Debug and the banner. Without a local application-data folder nothing is set up.
void start_log();

}  // namespace brelvix::app
