#include "support/zip_writer.h"

#include <zip.h>

#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/system_error.h"

namespace brelvix::zip {

namespace {

// The system's part of a libzip error, as the platform words every system
// error of the program. libzip's Windows build passes a Win32 error that it
// has no errno for on as 10000 plus its code, which strerror calls "Unknown
// error" (a missing folder, ERROR_PATH_NOT_FOUND, is one); errno values are
// those of the C runtime.
std::string system_part(int sys_err) {
  constexpr int kLibzipWin32Base = 10000;
  if (sys_err >= kLibzipWin32Base) return platform::OsError{sys_err - kLibzipWin32Base}.message();
  return platform::os_error(std::error_code(sys_err, std::generic_category())).message();
}

// libzip's text for the error, its strerror part replaced by the system's words.
std::string error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  if (zip_error_system_type(error) != ZIP_ET_SYS) return text;
  const int sys_err = zip_error_code_system(error);
  const std::string libzip_part = std::string(": ") + std::strerror(sys_err);
  if (!text.ends_with(libzip_part)) return text;
  text.resize(text.size() - libzip_part.size());
  return text + ": " + system_part(sys_err);
}

std::string archive_error(::zip* archive) { return error_text(zip_get_error(archive)); }

// The most bytes Deflate can turn `size` input bytes into (zlib's bound for a
// raw stream, with a little room to spare).
std::uint64_t deflate_bound(std::uint64_t size) {
  return size + (size >> 12) + (size >> 14) + (size >> 25) + 64;
}

// What an entry adds to the archive: its local header, its data and its
// central-directory record.
std::uint64_t entry_bytes(std::string_view name, std::uint64_t size) {
  return 30 + name.size() + deflate_bound(size) + 46 + name.size();
}

constexpr std::uint64_t kMaxArchiveBytes = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxEntries = std::numeric_limits<std::uint16_t>::max();
// libzip marks a Deflate entry for ZIP64 above this size.
constexpr std::uint64_t kMaxDeflateEntry = 4293656963u;

}  // namespace

DosDateTime to_dos_date_time(const timefmt::CivilTime& t) {
  if (t.year < 1980 || t.year > 2107) return DosDateTime{0, (1 << 5) | 1};
  DosDateTime out;
  out.time = static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  out.date = static_cast<std::uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  return out;
}

std::expected<ZipWriter, std::string> ZipWriter::begin(const platform::Path& path) {
  int code = 0;
  ::zip* archive = zip_open(platform::path_to_text(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  return ZipWriter(archive);
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      data_(std::move(other.data_)),
      current_(other.current_),
      current_name_(std::move(other.current_name_)),
      current_options_(other.current_options_),
      entries_(other.entries_),
      archive_bytes_(other.archive_bytes_) {}

ZipWriter& ZipWriter::operator=(ZipWriter&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    data_ = std::move(other.data_);
    current_ = other.current_;
    current_name_ = std::move(other.current_name_);
    current_options_ = other.current_options_;
    entries_ = other.entries_;
    archive_bytes_ = other.archive_bytes_;
  }
  return *this;
}

ZipWriter::~ZipWriter() {
  if (archive_ != nullptr) zip_discard(archive_);
}

bool ZipWriter::can_hold(std::string_view name, std::uint64_t size) const {
  return entries_ < kMaxEntries && size <= kMaxDeflateEntry &&
         archive_bytes_ + entry_bytes(name, size) <= kMaxArchiveBytes;
}

std::expected<void, std::string> ZipWriter::start_entry(std::string_view name,
                                                        const EntryOptions& options) {
  if (archive_ == nullptr) return std::unexpected(std::string("The archive is closed"));
  if (current_ >= 0) drop_current_entry();  // the previous entry never got its data
  if (!can_hold(name, 0)) {
    return std::unexpected(std::string("The archive cannot hold more entries without ZIP64"));
  }
  zip_source_t* empty = zip_source_buffer(archive_, nullptr, 0, 0);
  if (empty == nullptr) return std::unexpected(archive_error(archive_));
  const std::string name_text(name);
  zip_int64_t index = zip_file_add(archive_, name_text.c_str(), empty, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(empty);
    return std::unexpected(archive_error(archive_));
  }
  current_ = index;
  current_name_ = name_text;
  current_options_ = options;
  return {};
}

void ZipWriter::drop_current_entry() {
  if (current_ >= 0) zip_delete(archive_, static_cast<zip_uint64_t>(current_));
  current_ = -1;
}

std::expected<void, std::string> ZipWriter::write(std::string bytes) {
  if (archive_ == nullptr || current_ < 0) {
    return std::unexpected(std::string("No entry has been started"));
  }
  const auto index = static_cast<zip_uint64_t>(current_);
  if (!can_hold(current_name_, bytes.size())) {
    drop_current_entry();
    return std::unexpected(std::string("The entry is too large for an archive without ZIP64"));
  }
  std::string& kept = data_.emplace_back(std::move(bytes));
  zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
  if (source == nullptr) {
    std::string error = archive_error(archive_);
    data_.pop_back();
    drop_current_entry();
    return std::unexpected(std::move(error));
  }
  if (zip_file_replace(archive_, index, source, 0) < 0) {
    std::string error = archive_error(archive_);
    zip_source_free(source);
    data_.pop_back();
    drop_current_entry();
    return std::unexpected(std::move(error));
  }
  if (zip_set_file_compression(archive_, index, ZIP_CM_DEFLATE,
                               static_cast<zip_uint32_t>(current_options_.compression_level)) < 0 ||
      zip_file_set_dostime(archive_, index, current_options_.modified.time,
                           current_options_.modified.date, 0) < 0) {
    std::string error = archive_error(archive_);
    drop_current_entry();  // libzip keeps the buffer source until the archive ends
    return std::unexpected(std::move(error));
  }
  ++entries_;
  archive_bytes_ += entry_bytes(current_name_, kept.size());
  current_ = -1;
  return {};
}

std::expected<void, std::string> ZipWriter::finish() {
  if (archive_ == nullptr) return std::unexpected(std::string("The archive is closed"));
  if (current_ >= 0) drop_current_entry();
  if (zip_close(archive_) < 0) {
    std::string error = archive_error(archive_);
    zip_discard(archive_);
    archive_ = nullptr;
    data_.clear();
    return std::unexpected(std::move(error));
  }
  archive_ = nullptr;
  data_.clear();
  return {};
}

}  // namespace brelvix::zip
