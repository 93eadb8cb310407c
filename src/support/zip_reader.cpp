#include "support/zip_reader.h"

#include <lzma.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "support/text.h"

namespace brelvix::zip {

namespace {

std::string libzip_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

constexpr std::size_t kRawChunk = 1 << 16;

// What the LZMA and xz decoders may allocate. The strongest presets of xz and
// 7-Zip use a 64 MiB dictionary; a header asking for more than this (up to
// 4 GiB) fails the entry instead of allocating it.
constexpr std::uint64_t kDecoderMemoryLimit = std::uint64_t{128} << 20;

}  // namespace

// A decoder for the methods libzip hands out only raw.
struct Decoder {
  virtual ~Decoder() = default;
  // Decodes from `in` into `out`; sets `ended` at the end of the compressed stream.
  // False when the data is not valid.
  virtual bool run(std::span<const std::uint8_t>& in, std::span<char>& out, bool& ended) = 0;
  // After run() failed: the libzip error code that says why.
  virtual int error_code() const { return ZIP_ER_COMPRESSED_DATA; }
};

namespace {

class LzmaDecoder final : public Decoder {
 public:
  ~LzmaDecoder() override { lzma_end(&stream_); }

  bool start_xz() { return lzma_stream_decoder(&stream_, kDecoderMemoryLimit, 0) == LZMA_OK; }

  // The ZIP form of LZMA is two version bytes, a two-byte properties length,
  // the properties and the raw stream, with or without an end marker. liblzma
  // reads it as the .lzma form once the properties and the entry's size lead
  // it; it accepts an end marker right after the last byte as well.
  bool start_alone(std::span<const std::uint8_t> properties, std::uint64_t size) {
    if (properties.size() != 5) return false;
    if (lzma_alone_decoder(&stream_, kDecoderMemoryLimit) != LZMA_OK) return false;
    std::memcpy(prefix_, properties.data(), 5);
    for (int i = 0; i < 8; ++i) prefix_[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    prefix_used_ = 0;
    return true;
  }

  bool run(std::span<const std::uint8_t>& in, std::span<char>& out, bool& ended) override {
    // liblzma takes in the made-up header only when it has room to write.
    while (prefix_used_ < sizeof prefix_) {
      stream_.next_in = prefix_ + prefix_used_;
      stream_.avail_in = sizeof prefix_ - prefix_used_;
      stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
      stream_.avail_out = out.size();
      if (lzma_ret rc = lzma_code(&stream_, LZMA_RUN); rc != LZMA_OK) return note(rc);
      prefix_used_ = sizeof prefix_ - stream_.avail_in;
      out = out.subspan(out.size() - stream_.avail_out);
    }
    stream_.next_in = in.data();
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream_.avail_out = out.size();
    // At the end of the input, a stream that cannot finish is cut short.
    lzma_ret rc = lzma_code(&stream_, in.empty() ? LZMA_FINISH : LZMA_RUN);
    in = in.subspan(in.size() - stream_.avail_in);
    out = out.subspan(out.size() - stream_.avail_out);
    if (rc == LZMA_STREAM_END) {
      ended = true;
      return true;
    }
    return rc == LZMA_OK || note(rc);
  }

  // As libzip reports its own decoders' memory failures.
  int error_code() const override { return memory_ ? ZIP_ER_MEMORY : ZIP_ER_COMPRESSED_DATA; }

 private:
  bool note(lzma_ret rc) {
    memory_ = rc == LZMA_MEMLIMIT_ERROR || rc == LZMA_MEM_ERROR;
    return false;
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool memory_ = false;
  std::uint8_t prefix_[13] = {};
  std::size_t prefix_used_ = sizeof prefix_;
};

class ZstdDecoder final : public Decoder {
 public:
  ZstdDecoder() : stream_(ZSTD_createDStream()) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
  bool ok() const { return stream_ != nullptr; }

  bool run(std::span<const std::uint8_t>& in, std::span<char>& out, bool& ended) override {
    if (in.empty()) {
      // No more input: complete only when the last frame was finished.
      if (frame_open_) return false;
      ended = true;
      return true;
    }
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    std::size_t rc = ZSTD_decompressStream(stream_, &output, &input);
    in = in.subspan(input.pos);
    out = out.subspan(output.pos);
    if (ZSTD_isError(rc)) return false;
    frame_open_ = rc != 0;
    return true;
  }

 private:
  ZSTD_DStream* stream_;
  bool frame_open_ = false;
};

}  // namespace

struct EntryReader::State {
  zip_file_t* file = nullptr;
  std::string name;
  // Set for the methods decoded here.
  std::unique_ptr<Decoder> decoder;
  std::vector<std::uint8_t> raw;
  std::span<const std::uint8_t> pending;
  bool raw_ended = false;
  bool stream_ended = false;
  bool checked = false;
  std::uint64_t expected_size = 0;
  std::uint32_t expected_crc = 0;
  // Set where libzip reads an entry without checking its CRC-32.
  bool crc_unchecked = false;
  std::uint64_t produced = 0;
  uLong crc = crc32(0L, Z_NULL, 0);

  ~State() {
    if (file != nullptr) zip_fclose(file);
  }

  // libzip checks the CRC-32 of its own methods, but not how many bytes a
  // Deflate or bzip2 entry decodes to; that is counted here.
  std::expected<std::size_t, std::string> read_native(std::span<char> buffer) {
    zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(std::string(zip_file_strerror(file)));
    produced += static_cast<std::uint64_t>(n);
    if (produced > expected_size) return std::unexpected(libzip_text(ZIP_ER_INCONS));
    if (n == 0 && !buffer.empty()) {
      // In libzip's order: the CRC-32 (only an entry of no bytes has it
      // unchecked, and no bytes have the CRC-32 0), then the size.
      if (crc_unchecked && expected_crc != 0) return std::unexpected(libzip_text(ZIP_ER_CRC));
      if (produced != expected_size) return std::unexpected(libzip_text(ZIP_ER_INCONS));
    }
    return static_cast<std::size_t>(n);
  }

  std::expected<void, std::string> refill() {
    if (raw_ended || !pending.empty()) return {};
    zip_int64_t n = zip_fread(file, raw.data(), raw.size());
    if (n < 0) return std::unexpected(std::string(zip_file_strerror(file)));
    if (n == 0) raw_ended = true;
    pending = std::span<const std::uint8_t>(raw.data(), static_cast<std::size_t>(n));
    return {};
  }

  std::expected<std::size_t, std::string> read_decoded(std::span<char> buffer) {
    if (buffer.empty()) return 0;
    std::span<char> out = buffer;
    while (!stream_ended && out.size() == buffer.size()) {
      if (auto filled = refill(); !filled) return std::unexpected(filled.error());
      if (!decoder->run(pending, out, stream_ended)) {
        return std::unexpected(libzip_text(decoder->error_code()));
      }
      if (raw_ended && !stream_ended && out.size() == buffer.size()) {
        return std::unexpected(libzip_text(ZIP_ER_COMPRESSED_DATA));
      }
    }
    std::size_t n = buffer.size() - out.size();
    produced += n;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
    // A stream that runs past the entry's size cannot be right; stop before
    // writing far more than the archive promised.
    if (produced > expected_size) return std::unexpected(libzip_text(ZIP_ER_INCONS));
    if (n == 0 && !checked) {
      checked = true;
      // The same checks, in the same order, as libzip makes for its own methods.
      if (static_cast<std::uint32_t>(crc) != expected_crc) {
        return std::unexpected(libzip_text(ZIP_ER_CRC));
      }
      if (produced != expected_size) return std::unexpected(libzip_text(ZIP_ER_INCONS));
    }
    return n;
  }
};

EntryReader::EntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

const std::string& EntryReader::name() const { return state_->name; }

std::uint64_t EntryReader::size() const { return state_->expected_size; }

std::expected<std::size_t, std::string> EntryReader::read(std::span<char> buffer) {
  if (state_->decoder) return state_->read_decoded(buffer);
  return state_->read_native(buffer);
}

namespace {

// The file is sought and measured with fseeko and ftello, whose off_t must
// hold every offset of a package of 2 GiB or more (the Windows build asks
// mingw-w64 for its 64-bit off_t).
static_assert(sizeof(off_t) >= 8, "a 32-bit off_t cuts the offsets of a file of 2 GiB or more");

// The archive file as a libzip source. libzip reads an entry in small pieces
// and seeks before most of them, and the local headers are read beside it; a
// window of the file kept here serves all of those, so that the file itself
// is read in large blocks, and seeks only where the reading jumps.
struct FileSource {
  static constexpr std::size_t kWindow = std::size_t{1} << 20;

  std::FILE* file = nullptr;  // unbuffered: the window is its buffer
  std::uint64_t size = 0;
  std::uint64_t position = 0;         // where libzip reads next
  std::uint64_t stream_position = 0;  // where the stream stands
  std::vector<char> window;           // sized once the file's size is known
  std::uint64_t window_start = 0;
  std::size_t window_length = 0;
  // Where a refill of the window stops when it starts before it: the end of
  // the entry being read, when the bytes after it are not wanted.
  std::uint64_t refill_end = UINT64_MAX;
  zip_error_t error;

  // Copies the bytes at `offset` into `data`, up to `length` of them; fewer
  // only at the end of the file. Nothing when the file cannot be read, and
  // `error` then says why.
  std::optional<std::size_t> copy(std::uint64_t offset, char* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length && offset < size) {
      if (offset >= window_start && offset - window_start < window_length) {
        std::size_t n = std::min(length - done,
                                 static_cast<std::size_t>(window_start + window_length - offset));
        std::memcpy(data + done, window.data() + (offset - window_start), n);
        done += n;
        offset += n;
        continue;
      }
      // A read as large as the window goes straight to the caller's memory.
      bool direct = length - done >= window.size();
      std::size_t refill = window.size();
      if (offset < refill_end) refill = std::min<std::uint64_t>(refill, refill_end - offset);
      std::optional<std::size_t> n = direct ? read_stream(offset, data + done, length - done)
                                            : read_stream(offset, window.data(), refill);
      if (!n) return std::nullopt;
      if (*n == 0) break;
      if (direct) {
        done += *n;
        offset += *n;
      } else {
        window_start = offset;
        window_length = *n;
      }
    }
    return done;
  }

  // Reads exactly `length` bytes at `offset`, beside libzip's own reads.
  bool read_at(std::uint64_t offset, void* data, std::size_t length) {
    if (offset > size || length > size - offset) return false;
    return copy(offset, static_cast<char*>(data), length) == length;
  }

  std::optional<std::size_t> read_stream(std::uint64_t offset, char* data, std::size_t length) {
    if (offset != stream_position) {
      if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        zip_error_set(&error, ZIP_ER_SEEK, errno);
        return std::nullopt;
      }
      stream_position = offset;
    }
    std::size_t n = std::fread(data, 1, length, file);
    stream_position += n;
    if (n < length && std::ferror(file)) {
      zip_error_set(&error, ZIP_ER_READ, errno);
      return std::nullopt;
    }
    return n;
  }

  ~FileSource() {
    if (file != nullptr) std::fclose(file);
    zip_error_fini(&error);
  }
};

zip_int64_t file_source(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<FileSource*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      std::optional<std::size_t> n = source->copy(source->position, static_cast<char*>(data),
                                                  static_cast<std::size_t>(length));
      if (!n) return -1;
      source->position += *n;
      return static_cast<zip_int64_t>(*n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = source->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      delete source;
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t target = zip_source_seek_compute_offset(source->position, source->size, data,
                                                          length, &source->error);
      if (target < 0) return -1;
      source->position = static_cast<std::uint64_t>(target);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(source->position);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}
std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kFlagLzmaEndMarker = 0x0002;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;

// The data of the ZIP64 extra field in `extra`, or nothing.
std::span<const std::uint8_t> zip64_extra(std::span<const std::uint8_t> extra) {
  while (extra.size() >= 4) {
    std::uint16_t id = le16(extra.data());
    std::size_t length = le16(extra.data() + 2);
    if (length > extra.size() - 4) break;
    if (id == kZip64Extra) return extra.subspan(4, length);
    extra = extra.subspan(4 + length);
  }
  return {};
}

}  // namespace

// What the archive's central directory stores for an entry, read here because
// libzip hands out neither a name's raw bytes nor where the entry begins.
struct CentralEntry {
  std::string raw_name;
  std::uint16_t flags = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;
};

struct Archive::Listing {
  FileSource* file = nullptr;  // owned by libzip's source, alive as long as the archive
  std::vector<CentralEntry> entries;
  bool sparse = false;
};

namespace {

// Parses `count` central-directory records from `data`; nothing when they do not fit.
std::optional<std::vector<CentralEntry>> parse_central_directory(std::span<const std::uint8_t> data,
                                                                 std::uint64_t count) {
  std::vector<CentralEntry> entries;
  entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, data.size() / 46)));
  for (std::uint64_t i = 0; i < count; ++i) {
    if (data.size() < 46 || le32(data.data()) != kCentralSignature) return std::nullopt;
    const std::uint8_t* record = data.data();
    std::size_t name_length = le16(record + 28);
    std::size_t extra_length = le16(record + 30);
    std::size_t comment_length = le16(record + 32);
    if (data.size() - 46 < name_length + extra_length + comment_length) return std::nullopt;
    CentralEntry entry;
    entry.raw_name.assign(reinterpret_cast<const char*>(record + 46), name_length);
    entry.flags = le16(record + 8);
    entry.compressed_size = le32(record + 20);
    entry.size = le32(record + 24);
    entry.local_offset = le32(record + 42);
    // A ZIP64 field holds, in this order, each of these that is saturated above.
    std::span<const std::uint8_t> wide = zip64_extra(data.subspan(46 + name_length, extra_length));
    for (std::uint64_t* field : {&entry.size, &entry.compressed_size, &entry.local_offset}) {
      if (*field != kMax32) continue;
      if (wide.size() < 8) return std::nullopt;
      *field = le64(wide.data());
      wide = wide.subspan(8);
    }
    entries.push_back(std::move(entry));
    data = data.subspan(46 + name_length + extra_length + comment_length);
  }
  return entries;
}

// Whether `entries` are the ones libzip lists, index by index.
bool same_as_libzip(::zip* archive, const std::vector<CentralEntry>& entries) {
  for (std::uint64_t i = 0; i < entries.size(); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    if (zip_stat_index(archive, i, 0, &st) != 0 || name == nullptr) return false;
    std::string blanked = entries[i].raw_name;
    std::replace(blanked.begin(), blanked.end(), '\0', ' ');
    if (blanked != name || st.size != entries[i].size ||
        st.comp_size != entries[i].compressed_size) {
      return false;
    }
  }
  return true;
}

// The central directory that libzip read: the end record nearest the end of
// the file whose directory lists the same entries as libzip.
std::optional<std::vector<CentralEntry>> read_central_directory(FileSource& file, ::zip* archive,
                                                                std::uint64_t count) {
  constexpr std::size_t kEndSize = 22, kLocatorSize = 20, kEnd64Size = 56;
  std::size_t tail_size = static_cast<std::size_t>(
      std::min<std::uint64_t>(file.size, 0xFFFF + kEndSize + kLocatorSize));
  std::vector<std::uint8_t> tail(tail_size);
  if (tail_size < kEndSize || !file.read_at(file.size - tail_size, tail.data(), tail_size)) {
    return std::nullopt;
  }
  for (std::size_t pos = tail_size - kEndSize + 1; pos-- > 0;) {
    const std::uint8_t* end = tail.data() + pos;
    if (le32(end) != kEndSignature) continue;
    std::uint64_t entries = le16(end + 10);
    std::uint64_t directory_size = le32(end + 12);
    std::uint64_t directory_offset = le32(end + 16);
    if (pos >= kLocatorSize && le32(end - kLocatorSize) == kEnd64LocatorSignature) {
      std::uint8_t end64[kEnd64Size];
      if (!file.read_at(le64(end - kLocatorSize + 8), end64, sizeof end64) ||
          le32(end64) != kEnd64Signature) {
        continue;
      }
      entries = le64(end64 + 32);
      directory_size = le64(end64 + 40);
      directory_offset = le64(end64 + 48);
    }
    if (entries != count || directory_offset > file.size ||
        directory_size > file.size - directory_offset) {
      continue;
    }
    std::vector<std::uint8_t> directory(static_cast<std::size_t>(directory_size));
    if (!file.read_at(directory_offset, directory.data(), directory.size())) continue;
    std::optional<std::vector<CentralEntry>> parsed = parse_central_directory(directory, count);
    if (parsed && same_as_libzip(archive, *parsed)) return parsed;
  }
  return std::nullopt;
}

// Whether the entry's local header gives the sizes its central record gives.
// An entry with a data descriptor has none there to compare.
bool local_header_agrees(FileSource& file, const CentralEntry& entry) {
  std::uint8_t header[30];
  if (!file.read_at(entry.local_offset, header, sizeof header) || le32(header) != kLocalSignature) {
    return false;
  }
  if (le16(header + 6) & kFlagDataDescriptor) return true;
  std::uint64_t compressed_size = le32(header + 18);
  std::uint64_t size = le32(header + 22);
  if (compressed_size == kMax32 || size == kMax32) {
    std::vector<std::uint8_t> extra(le16(header + 28));
    if (!file.read_at(entry.local_offset + sizeof header + le16(header + 26), extra.data(),
                      extra.size())) {
      return false;
    }
    // In a local header the ZIP64 field holds both sizes, the original first.
    std::span<const std::uint8_t> wide = zip64_extra(extra);
    if (wide.size() < 16) return false;
    if (size == kMax32) size = le64(wide.data());
    if (compressed_size == kMax32) compressed_size = le64(wide.data() + 8);
  }
  return size == entry.size && compressed_size == entry.compressed_size;
}

}  // namespace

Archive::Archive(::zip* archive, std::uint64_t count, std::unique_ptr<Listing> listing)
    : archive_(archive), count_(count), listing_(std::move(listing)) {}

std::expected<Archive, std::string> Archive::open(platform::File file) {
  std::FILE* stream = file.stdio();
  if (fseeko(stream, 0, SEEK_END) != 0) return std::unexpected(libzip_text(ZIP_ER_SEEK));
  off_t size = ftello(stream);
  if (size < 0 || fseeko(stream, 0, SEEK_SET) != 0) {
    return std::unexpected(libzip_text(ZIP_ER_SEEK));
  }
  // libzip would take an empty file for a new, empty archive; read-only, it is none.
  if (size == 0) return std::unexpected(libzip_text(ZIP_ER_NOZIP));
  std::setvbuf(stream, nullptr, _IONBF, 0);

  auto* state = new FileSource;
  zip_error_init(&state->error);
  state->file = file.release();
  state->size = static_cast<std::uint64_t>(size);
  // No larger than the file: a small archive is opened without a megabyte to clear.
  state->window.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(FileSource::kWindow, state->size)));

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&file_source, state, &error);
  if (source == nullptr) {
    delete state;
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  ::zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return std::unexpected(text);
  }
  zip_error_fini(&error);
  zip_int64_t count = zip_get_num_entries(archive, 0);
  std::uint64_t entries = count < 0 ? 0 : static_cast<std::uint64_t>(count);
  auto listing = std::make_unique<Listing>();
  listing->file = state;
  std::optional<std::vector<CentralEntry>> directory =
      read_central_directory(*state, archive, entries);
  if (!directory) {
    zip_discard(archive);
    return std::unexpected(libzip_text(ZIP_ER_INCONS));
  }
  listing->entries = std::move(*directory);
  return Archive(archive, entries, std::move(listing));
}

Archive::Archive(Archive&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      count_(std::exchange(other.count_, 0)),
      listing_(std::move(other.listing_)) {}

Archive& Archive::operator=(Archive&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    count_ = std::exchange(other.count_, 0);
    listing_ = std::move(other.listing_);
  }
  return *this;
}

Archive::~Archive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

void Archive::read_sparsely() { listing_->sparse = true; }

std::expected<EntryReader, std::string> Archive::open_entry(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, 0, &st) != 0) {
    return std::unexpected(std::string(zip_strerror(archive_)));
  }
  const CentralEntry& stored = listing_->entries[index];
  if (listing_->sparse) {
    // The local header, its name, most extra fields and the data; a longer
    // extra field only costs one more read.
    constexpr std::uint64_t kHeaderAndExtra = 30 + 256;
    listing_->file->refill_end =
        stored.local_offset + kHeaderAndExtra + stored.raw_name.size() + stored.compressed_size;
  }
  if (!local_header_agrees(*listing_->file, stored)) {
    return std::unexpected(libzip_text(ZIP_ER_INCONS));
  }
  auto state = std::make_unique<EntryReader::State>();
  if (stored.raw_name.find('\0') != std::string::npos) {
    state->name = text::sanitize_utf8(stored.raw_name);
  } else {
    state->name = st.name != nullptr ? st.name : "";
  }

  std::uint16_t method = st.comp_method;
  bool ours = method == kMethodLzma || method == kMethodXz || method == kMethodZstd;
  if (!ours) {
    state->file = zip_fopen_index(archive_, index, 0);
    if (state->file == nullptr) return std::unexpected(std::string(zip_strerror(archive_)));
    state->expected_size = st.size;
    // An entry that stores no bytes libzip hands out as an empty buffer, past
    // its method and CRC-32 checks (after the password's); it is held to them
    // here, so that it fails as a larger entry with the same fault does.
    if (st.comp_size == 0) {
      if (!zip_compression_method_supported(method, 0)) {
        return std::unexpected(libzip_text(ZIP_ER_COMPNOTSUPP));
      }
      state->expected_crc = st.crc;
      state->crc_unchecked = true;
    }
    return EntryReader(std::move(state));
  }

  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    return std::unexpected(libzip_text(ZIP_ER_NOPASSWD));
  }
  if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC)) {
    return std::unexpected(libzip_text(ZIP_ER_INCONS));
  }
  state->file = zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED);
  if (state->file == nullptr) return std::unexpected(std::string(zip_strerror(archive_)));
  state->expected_size = st.size;
  state->expected_crc = st.crc;
  state->raw.resize(kRawChunk);

  if (method == kMethodZstd) {
    auto decoder = std::make_unique<ZstdDecoder>();
    if (!decoder->ok()) return std::unexpected(libzip_text(ZIP_ER_MEMORY));
    state->decoder = std::move(decoder);
  } else if (method == kMethodXz) {
    auto decoder = std::make_unique<LzmaDecoder>();
    if (!decoder->start_xz()) return std::unexpected(libzip_text(ZIP_ER_MEMORY));
    state->decoder = std::move(decoder);
  } else {
    // The LZMA header: version (2 bytes), properties length (2 bytes), properties.
    std::uint8_t header[9];
    std::size_t got = 0;
    while (got < sizeof header) {
      zip_int64_t n = zip_fread(state->file, header + got, sizeof header - got);
      if (n < 0) return std::unexpected(std::string(zip_file_strerror(state->file)));
      if (n == 0) return std::unexpected(libzip_text(ZIP_ER_COMPRESSED_DATA));
      got += static_cast<std::size_t>(n);
    }
    std::uint16_t properties_size = static_cast<std::uint16_t>(header[2] | (header[3] << 8));
    if (properties_size != 5) return std::unexpected(libzip_text(ZIP_ER_COMPRESSED_DATA));
    // With its end marker the stream says where it ends, and the size is
    // checked against it; without one, the size is all there is to go by.
    std::uint64_t size = (stored.flags & kFlagLzmaEndMarker) ? UINT64_MAX : st.size;
    auto decoder = std::make_unique<LzmaDecoder>();
    if (!decoder->start_alone(std::span<const std::uint8_t>(header + 4, 5), size)) {
      return std::unexpected(libzip_text(ZIP_ER_COMPRESSED_DATA));
    }
    state->decoder = std::move(decoder);
  }
  return EntryReader(std::move(state));
}

}  // namespace brelvix::zip
