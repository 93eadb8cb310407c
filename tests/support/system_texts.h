#pragma once

#include <string>

namespace brelvix::testing {

// Errors the tests provoke, whose codes and messages differ between systems.
enum class SystemError {
  NotFound,               // opening a name that does not exist
  NotADirectory,          // listing a file as a folder
  FileExists,             // creating a new file over an existing one
  FileInTheWayOfAFolder,  // creating a folder where a file is
  AccessDenied,
  PathNotFound,  // opening a file in a folder that does not exist
  IsADirectory,  // opening a folder as a file
  DiskFull,
  StartingAFolder,  // starting a folder as a program
  OutOfMemory,      // an allocation the system refuses
  NoThreadToSpare,  // starting a thread beyond a process limit
};

// The system's code for it.
int system_code(SystemError error);
// The system's message for it, then " (os error N)", as this system words it.
std::string system_text(SystemError error);

}  // namespace brelvix::testing
