#pragma once

// ZIP archives made byte by byte inside a test, for faults that no archiver
// writes: a wrong CRC-32 or an unknown method in any chosen entry of many.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace brelvix::testing {

struct MadeEntry {
  std::string name;
  std::string data;
  // Deflate (raw, level 1) when set, else stored.
  bool deflate = true;
  // The CRC-32 the headers give, when it should not be the data's.
  bool wrong_crc = false;
  // A method number to write instead of 0 or 8 (the data stays as it is;
  // 98, PPMd, is one that the reader lacks).
  int method = -1;
};

// The bytes of an archive of `entries`, in this order, without ZIP64 records.
std::string made_zip(const std::vector<MadeEntry>& entries);

// Writes made_zip(entries) to `path`.
void write_made_zip(const platform::Path& path, const std::vector<MadeEntry>& entries);

}  // namespace brelvix::testing
