#pragma once

// ZIP archives made byte by byte inside a test, for faults that no archiver
// writes: a wrong CRC-32 or an unknown method in any chosen entry of many;
// and for archives larger than any test should write, whose entries lie
// beyond gigabytes of nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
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
  // Bytes that belong to no entry before this one's local header. Offsets
  // past 4 GiB get the ZIP64 records they need.
  std::uint64_t gap_before = 0;
};

// The bytes of an archive of `entries`, in this order, each gap zero bytes.
std::string made_zip(const std::vector<MadeEntry>& entries);

// Writes the same archive to `path`, each gap a hole seeked over, so that the
// file is sparse and a gap of gigabytes costs neither the time nor the disk.
void write_made_zip(const platform::Path& path, const std::vector<MadeEntry>& entries);

// `count` files in seven folders (the first two entries are folders), each of
// its own content; every 25th spans several of the pieces in which entries
// are read ahead, the others are a few kilobytes.
std::vector<MadeEntry> many_made_entries(int count);

// How the files below `dest` differ from the files of `entries` before
// `end`, by name and content; nothing when they are the same.
std::optional<std::string> unpacked_difference(const platform::Path& dest,
                                               const std::vector<MadeEntry>& entries,
                                               std::size_t end);

}  // namespace brelvix::testing
