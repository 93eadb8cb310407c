#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "support/time.h"

struct zip;

namespace brelvix::zip {

// A time in the MS-DOS fields of a ZIP header.
struct DosDateTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// The civil time in DOS fields (two-second steps); a time the fields cannot
// hold (before 1980 or after 2107) becomes 1 January 1980, 00:00:00.
DosDateTime to_dos_date_time(const timefmt::CivilTime& time);

struct EntryOptions {
  int compression_level = 6;  // Deflate, 1 to 9
  DosDateTime modified;
};

// Writes a ZIP archive without ZIP64 records: entries that such an archive
// cannot carry are refused. Entry data is held in memory until finish().
class ZipWriter {
 public:
  // Begins an archive that replaces the content of the file at `path`; the
  // file itself is left as it is until finish() succeeds.
  static std::expected<ZipWriter, std::string> begin(const platform::Path& path);

  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&& other) noexcept;
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  // An archive that was not finished is abandoned; the file keeps what it had.
  ~ZipWriter();

  // True when one more entry of `size` bytes under `name` still fits in an
  // archive without ZIP64.
  bool can_hold(std::string_view name, std::uint64_t size) const;

  // Starts the next entry; its data follows with write().
  std::expected<void, std::string> start_entry(std::string_view name, const EntryOptions& options);

  // Gives the current entry its data. On failure the entry is dropped again,
  // and the archive can go on with another entry.
  std::expected<void, std::string> write(std::string bytes);

  // Compresses the entries and writes the archive with its central directory.
  std::expected<void, std::string> finish();

 private:
  ZipWriter(::zip* archive) : archive_(archive) {}
  void drop_current_entry();

  ::zip* archive_ = nullptr;
  std::deque<std::string> data_;  // kept alive until the archive is written
  std::int64_t current_ = -1;
  std::string current_name_;
  EntryOptions current_options_;
  std::uint64_t entries_ = 0;
  std::uint64_t archive_bytes_ = 22;  // the end-of-central-directory record
};

}  // namespace brelvix::zip
