#pragma once

namespace brelvix::app {

// The log part of the start: folder, rotation, LOG_FILE_PATH, the logger at
// Debug and the banner. Without a local application-data folder nothing is set up.
// Window-free, so that it builds wherever the core does.
void start_log();

}  // namespace brelvix::app
