#include "support/made_zip.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/sandbox.h"

namespace brelvix::testing {

namespace {

void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

std::string raw_deflate(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

// The fields a local header and its central record share, from "version
// needed" to the name and extra lengths.
void put_common_fields(std::string& out, const MadeEntry& entry, std::uint16_t method,
                       std::uint32_t crc, std::size_t packed) {
  put16(out, 20);      // version needed
  put16(out, 0x0800);  // flags: the name is UTF-8
  put16(out, method);
  put16(out, 0);     // time
  put16(out, 0x21);  // date: 1 January 1980
  put32(out, crc);
  put32(out, static_cast<std::uint32_t>(packed));
  put32(out, static_cast<std::uint32_t>(entry.data.size()));
  put16(out, static_cast<std::uint32_t>(entry.name.size()));
  put16(out, 0);  // extra length
}

}  // namespace

std::string made_zip(const std::vector<MadeEntry>& entries) {
  std::string archive, directory;
  for (const MadeEntry& entry : entries) {
    std::string packed = entry.deflate ? raw_deflate(entry.data) : entry.data;
    std::uint16_t method =
        entry.method >= 0 ? static_cast<std::uint16_t>(entry.method) : (entry.deflate ? 8 : 0);
    auto crc =
        static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()),
                                         static_cast<uInt>(entry.data.size())));
    if (entry.wrong_crc) crc ^= 0x5A5A5A5A;
    auto offset = static_cast<std::uint32_t>(archive.size());

    put32(archive, 0x04034b50);
    put_common_fields(archive, entry, method, crc, packed.size());
    archive += entry.name;
    archive += packed;

    put32(directory, 0x02014b50);
    put16(directory, 20);  // made by
    put_common_fields(directory, entry, method, crc, packed.size());
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += entry.name;
  }
  auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);  // comment length
  return archive;
}

void write_made_zip(const platform::Path& path, const std::vector<MadeEntry>& entries) {
  write_file(path, made_zip(entries));
}

std::vector<MadeEntry> many_made_entries(int count) {
  std::vector<MadeEntry> entries = {{"group0/", ""}, {"group1/", ""}};
  for (int i = 2; i < count; ++i) {
    MadeEntry entry;
    entry.name = fmt::format("group{}/file{:03}.txt", i % 7, i);
    int lines = i % 25 == 0 ? 40000 : 40 + i % 90;
    for (int j = 0; j < lines; ++j) entry.data += fmt::format("{} {}\n", i, j * 7919 % 10007);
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
  std::sort(names.begin(), names.end());
  std::vector<std::string> found = files_below(dest);
  if (found != names) {
    return fmt::format("{} files where {} belong: {}", found.size(), names.size(),
                       fmt::join(found, ", "));
  }
  return std::nullopt;
}

}  // namespace brelvix::testing
