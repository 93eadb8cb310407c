/*
 * Maps each SystemError to a system error code and to the message text that goes with it. Some
 * errors share one result, as NotFound and PathNotFound do.
 */
#include "support/system_texts.h"

namespace brelvix::testing {

// Each code equals the os error number in system_text's message for the same case; a value outside
// the listed cases gives 0.
int system_code(SystemError error) {
  switch (error) {
    case SystemError::NotFound:
    case SystemError::PathNotFound:
      return 2;
    case SystemError::IsADirectory:
      return 21;
    case SystemError::DiskFull:
      return 28;
    case SystemError::NotADirectory:
      return 20;
    case SystemError::FileExists:
    case SystemError::FileInTheWayOfAFolder:
      return 17;
    case SystemError::AccessDenied:
    case SystemError::StartingAFolder:
      return 13;
    case SystemError::OutOfMemory:
      return 12;
    case SystemError::NoThreadToSpare:
      return 11;
  }
  return 0;
}

// Each message is the system's text followed by "(os error N)"; a value outside the listed cases
// gives the empty string.
std::string system_text(SystemError error) {
  switch (error) {
    case SystemError::NotFound:
    case SystemError::PathNotFound:
      return "No such file or directory (os error 2)";
    case SystemError::IsADirectory:
      return "Is a directory (os error 21)";
    case SystemError::DiskFull:
      return "No space left on device (os error 28)";
    case SystemError::NotADirectory:
      return "Not a directory (os error 20)";
    case SystemError::FileExists:
    case SystemError::FileInTheWayOfAFolder:
      return "File exists (os error 17)";
    case SystemError::AccessDenied:
    case SystemError::StartingAFolder:
      return "Permission denied (os error 13)";
    case SystemError::OutOfMemory:
      return "Cannot allocate memory (os error 12)";
    case SystemError::NoThreadToSpare:
      return "Resource temporarily unavailable (os error 11)";
  }
  return {};
}

}  // namespace brelvix::testing
