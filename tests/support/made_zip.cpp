/*
 * Builds ZIP archives byte by byte for tests. lay_out turns the entries into runs of bytes, each
 * with its offset. Each entry's run is its local header followed by its data, and one last run
 * holds the central directory and end records. ZIP64 fields are added once an offset reaches 4
 * GiB. made_zip fills the gaps between runs with zero bytes in memory, while write_made_zip seeks
 * over them in a file. many_made_entries builds a large entry list, and unpacked_difference
 * compares an unpacked folder with such a list.
 */
#include "support/made_zip.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/sandbox.h"

namespace brelvix::testing {

namespace {

void put16(std::string& out, std::uint32_t value) {
  // Fields are little-endian, so 0x1234 is written as 0x34 and then 0x12.
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

constexpr std::uint64_t kMax32 = 0xFFFFFFFF;

// A 32-bit field, saturated when the value needs the ZIP64 record.
std::uint32_t field32(std::uint64_t value) {
  // Both 5 GiB and exactly 0xFFFFFFFF give 0xFFFFFFFF, matching the >= test that makes an entry
  // wide in lay_out.
  return value >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(value);
}

std::string raw_deflate(const std::string& data) {
  z_stream stream{};
  // Level 1 with negative window bits gives raw deflate data, with no zlib header or checksum
  // around it.
  if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound sizes the output so that one Z_FINISH call can hold the whole stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // This is checked after deflateEnd, so the stream's memory is freed before the throw.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

// The fields a local header and its central record share, from "version
// needed" to the name and extra lengths.
void put_common_fields(std::string& out, const MadeEntry& entry, std::uint16_t version,
                       std::uint16_t method, std::uint32_t crc, std::size_t packed,
                       std::size_t extra_length) {
  put16(out, version);
  put16(out, 0x0800);  // flags: the name is UTF-8
  put16(out, method);
  put16(out, 0);     // time
  put16(out, 0x21);  // date: 1 January 1980
  put32(out, crc);
  // Sizes go in as plain 32-bit values; only the offset gets a ZIP64 field in the central record.
  put32(out, static_cast<std::uint32_t>(packed));
  put32(out, static_cast<std::uint32_t>(entry.data.size()));
  put16(out, static_cast<std::uint32_t>(entry.name.size()));
  put16(out, static_cast<std::uint32_t>(extra_length));
}

// A run of the archive's bytes and where it starts; what lies between two
// runs is a gap.
struct Run {
  std::uint64_t offset;
  std::string bytes;
};

std::vector<Run> lay_out(const std::vector<MadeEntry>& entries) {
  std::vector<Run> runs;
  std::string directory;
  std::uint64_t end = 0;
  for (const MadeEntry& entry : entries) {
    // The CRC below is always taken over the unpacked data, whatever method number is written.
    std::string packed = entry.deflate ? raw_deflate(entry.data) : entry.data;
    std::uint16_t method =
        entry.method >= 0 ? static_cast<std::uint16_t>(entry.method) : (entry.deflate ? 8 : 0);
    auto crc =
        static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()),
                                         static_cast<uInt>(entry.data.size())));
    if (entry.wrong_crc) crc ^= 0x5A5A5A5A;
    // end is where the previous run stopped. A gap_before of 5 GiB after a first entry that ends
    // at 100 puts this header at 5 GiB + 100, which makes the entry wide.
    const std::uint64_t offset = end + entry.gap_before;
    const bool wide = offset >= kMax32;
    const std::uint16_t version = wide ? 45 : 20;

    std::string local;
    put32(local, 0x04034b50);
    put_common_fields(local, entry, version, method, crc, packed.size(), 0);
    local += entry.name;
    // The local header never carries the ZIP64 extra; its extra length is 0 in every case.
    local += packed;
    end = offset + local.size();
    runs.push_back({offset, std::move(local)});

    put32(directory, 0x02014b50);
    put16(directory, version);  // made by
    // The 12 bytes of extra are a 2-byte tag, a 2-byte length of 8 and the 8-byte offset.
    put_common_fields(directory, entry, version, method, crc, packed.size(), wide ? 12 : 0);
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, field32(offset));
    directory += entry.name;
    if (wide) {
      // The ZIP64 extra field: only the offset is saturated above.
      put16(directory, 0x0001);
      put16(directory, 8);
      put64(directory, offset);
    }
  }
  // The directory follows the last local run directly, with no gap.
  const std::uint64_t directory_offset = end;
  std::string tail = directory;
  // Only the directory's offset decides whether the ZIP64 end record and its locator are written.
  // An archive whose last entry starts past 4 GiB therefore always gets them.
  if (directory_offset >= kMax32) {
    // The locator points at the ZIP64 end record, which begins right after the directory bytes in
    // tail.
    const std::uint64_t end64_offset = directory_offset + directory.size();
    put32(tail, 0x06064b50);
    put64(tail, 44);  // the size of the record after this field
    put16(tail, 45);  // made by
    put16(tail, 45);  // version needed
    put32(tail, 0);   // this disk
    put32(tail, 0);   // the directory's disk
    put64(tail, entries.size());
    put64(tail, entries.size());
    put64(tail, directory.size());
    put64(tail, directory_offset);
    put32(tail, 0x07064b50);  // its locator
    put32(tail, 0);
    put64(tail, end64_offset);
    put32(tail, 1);  // disks
  }
  put32(tail, 0x06054b50);
  put16(tail, 0);
  put16(tail, 0);
  put16(tail, static_cast<std::uint32_t>(entries.size()));
  put16(tail, static_cast<std::uint32_t>(entries.size()));
  put32(tail, static_cast<std::uint32_t>(directory.size()));
  // When the ZIP64 record is present, this field holds 0xFFFFFFFF and the real offset is in that
  // record.
  put32(tail, field32(directory_offset));
  put16(tail, 0);  // comment length
  runs.push_back({directory_offset, std::move(tail)});
  return runs;
}

}  // namespace

std::string made_zip(const std::vector<MadeEntry>& entries) {
  std::string archive;
  for (Run& run : lay_out(entries)) {
    // Runs come in rising offsets, so the resize only ever appends the zeros of the gap before
    // each run.
    archive.resize(static_cast<std::size_t>(run.offset), '\0');
    archive += run.bytes;
  }
  return archive;
}

void write_made_zip(const platform::Path& path, const std::vector<MadeEntry>& entries) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const Run& run : lay_out(entries)) {
    // Written past the end, the file gets a hole, not zeros.
    out.seekp(static_cast<std::streamoff>(run.offset));
    out.write(run.bytes.data(), static_cast<std::streamsize>(run.bytes.size()));
  }
  out.close();
  // Stream errors from opening, seeking or writing stay set, so one check after close covers them
  // all.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<MadeEntry> many_made_entries(int count) {
  std::vector<MadeEntry> entries = {{"group0/", ""}, {"group1/", ""}};
  for (int i = 2; i < count; ++i) {
    MadeEntry entry;
    entry.name = fmt::format("group{}/file{:03}.txt", i % 7, i);
    // Every 25th entry gets 40000 lines, for example i = 25. The others get 40 + i % 90 lines, so
    // i = 26 gets 66.
    int lines = i % 25 == 0 ? 40000 : 40 + i % 90;
    for (int j = 0; j < lines; ++j) entry.data += fmt::format("{} {}\n", i, j * 7919 % 10007);
    // Every third entry is stored, so both methods occur. For example, i = 10 becomes the deflated
    // "group3/file010.txt".
    entry.deflate = i % 3 != 0;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string> unpacked_difference(const platform::Path& dest,
                                               const std::vector<MadeEntry>& entries,
                                               std::size_t end) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < end; ++i) {
    // Entries whose names end in '/' are folders and are not compared as files.
    if (entries[i].name.ends_with('/')) continue;
    names.push_back(entries[i].name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(dest / entries[i].name, ec)) {
      return entries[i].name + " is missing";
    }
    if (read_file(dest / entries[i].name) != entries[i].data) {
      return entries[i].name + " has other content";
    }
  }
  // Any extra file under dest, or a different number of files, shows up in the comparison after
  // sorting.
  std::sort(names.begin(), names.end());
  std::vector<std::string> found = files_below(dest);
  if (found != names) {
    return fmt::format("{} files where {} belong: {}", found.size(), names.size(),
                       fmt::join(found, ", "));
  }
  return std::nullopt;
}

}  // namespace brelvix::testing
