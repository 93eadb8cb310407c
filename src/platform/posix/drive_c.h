#pragma once

// The folder that stands for the C: drive here, and how names below it are
// found. Private to the posix backend.

#include "platform/paths.h"

namespace brelvix::platform::posix {

// BRELVIX_DRIVE_C, else the XDG data folder's "brelvix/drive_c".
Path drive_root();

// The file or folder a path below the drive root names, found as Windows
// finds it, regardless of letter case: each name that does not exist as
// written is matched against its folder's entries, and of several that differ
// only in case the first in byte order is taken (a folder that Windows made
// never holds two). From the first name found nowhere on, the path stays as
// written; a path outside the drive root is returned as it is.
Path found_on_drive(const Path& path);

}  // namespace brelvix::platform::posix
