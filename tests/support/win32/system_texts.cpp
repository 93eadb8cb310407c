/*
 * Maps each SystemError the tests name to the Windows error code and the message the program is
 * expected to print under Wine. The two switches must stay in step: the number at the end of each
 * text equals the code from system_code for the same error. Several errors share a code and a
 * text, for example AccessDenied and IsADirectory both give 5.
 */
#include "support/system_texts.h"

namespace brelvix::testing {

// The codes Windows gives; the messages in Wine's English wording, which the
// tests run under.
int system_code(SystemError error) {
  switch (error) {
    case SystemError::NotFound:
      return 2;  // ERROR_FILE_NOT_FOUND
    case SystemError::NotADirectory:
    case SystemError::FileInTheWayOfAFolder:
      return 267;  // ERROR_DIRECTORY
    case SystemError::FileExists:
      return 80;  // ERROR_FILE_EXISTS
    case SystemError::AccessDenied:
    case SystemError::IsADirectory:
      return 5;  // ERROR_ACCESS_DENIED
    case SystemError::PathNotFound:
      return 3;  // ERROR_PATH_NOT_FOUND
    case SystemError::DiskFull:
      return 112;  // ERROR_DISK_FULL
    case SystemError::StartingAFolder:
      // Wine 8's answer; Windows gives ERROR_ACCESS_DENIED.
      return 6;  // ERROR_INVALID_HANDLE
    case SystemError::OutOfMemory:
    case SystemError::NoThreadToSpare:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
  }
  // Reached only for a value outside the enumerators, since every enumerator returns above.
  return 0;
}

// For example, DiskFull gives "Disk full. (os error 112)", where 112 matches system_code.
std::string system_text(SystemError error) {
  switch (error) {
    case SystemError::NotFound:
      return "File not found. (os error 2)";
    case SystemError::NotADirectory:
    case SystemError::FileInTheWayOfAFolder:
      return "Directory name invalid. (os error 267)";
    case SystemError::FileExists:
      return "File exists. (os error 80)";
    case SystemError::AccessDenied:
    case SystemError::IsADirectory:
      return "Access denied. (os error 5)";
    case SystemError::PathNotFound:
      return "Path not found. (os error 3)";
    case SystemError::DiskFull:
      return "Disk full. (os error 112)";
    case SystemError::StartingAFolder:
      return "Invalid handle. (os error 6)";
    case SystemError::OutOfMemory:
    case SystemError::NoThreadToSpare:
      return "Not enough memory. (os error 8)";
  }
  // An empty text for a value outside the enumerators, in step with the 0 above.
  return {};
}

}  // namespace brelvix::testing
