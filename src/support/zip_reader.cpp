#include "support/zip_reader.h"

#include <lzma.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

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
  std::uint64_t produced = 0;
  uLong crc = crc32(0L, Z_NULL, 0);

  ~State() {
    if (file != nullptr) zip_fclose(file);
  }

  std::expected<std::size_t, std::string> read_native(std::span<char> buffer) {
    zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(std::string(zip_file_strerror(file)));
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

std::expected<std::size_t, std::string> EntryReader::read(std::span<char> buffer) {
  if (state_->decoder) return state_->read_decoded(buffer);
  return state_->read_native(buffer);
}

namespace {

// The archive file as a libzip source. libzip seeks before every small read,
// mostly to where the stream already is; keeping the position here turns
// those into nothing, so the stream's large buffer serves the reads.
struct FileSource {
  std::FILE* file = nullptr;
  std::uint64_t size = 0;
  std::uint64_t position = 0;         // where libzip reads next
  std::uint64_t stream_position = 0;  // where the stream stands
  zip_error_t error;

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
      if (source->position != source->stream_position) {
        if (fseeko(source->file, static_cast<off_t>(source->position), SEEK_SET) != 0) {
          zip_error_set(&source->error, ZIP_ER_SEEK, errno);
          return -1;
        }
        source->stream_position = source->position;
      }
      std::size_t n = std::fread(data, 1, length, source->file);
      if (n < length && std::ferror(source->file)) {
        zip_error_set(&source->error, ZIP_ER_READ, errno);
        return -1;
      }
      source->position += n;
      source->stream_position += n;
      return static_cast<zip_int64_t>(n);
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

}  // namespace

std::expected<Archive, std::string> Archive::open(platform::File file) {
  std::FILE* stream = file.stdio();
  if (fseeko(stream, 0, SEEK_END) != 0) return std::unexpected(libzip_text(ZIP_ER_SEEK));
  off_t size = ftello(stream);
  if (size < 0 || fseeko(stream, 0, SEEK_SET) != 0) {
    return std::unexpected(libzip_text(ZIP_ER_SEEK));
  }
  // libzip would take an empty file for a new, empty archive; read-only, it is none.
  if (size == 0) return std::unexpected(libzip_text(ZIP_ER_NOZIP));
  std::setvbuf(stream, nullptr, _IOFBF, 1 << 18);

  auto* state = new FileSource;
  zip_error_init(&state->error);
  state->file = file.release();
  state->size = static_cast<std::uint64_t>(size);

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
  return Archive(archive, count < 0 ? 0 : static_cast<std::uint64_t>(count));
}

Archive::Archive(Archive&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), count_(std::exchange(other.count_, 0)) {}

Archive& Archive::operator=(Archive&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

Archive::~Archive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::expected<EntryReader, std::string> Archive::open_entry(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, 0, &st) != 0) {
    return std::unexpected(std::string(zip_strerror(archive_)));
  }
  auto state = std::make_unique<EntryReader::State>();
  state->name = st.name != nullptr ? st.name : "";

  std::uint16_t method = st.comp_method;
  bool ours = method == kMethodLzma || method == kMethodXz || method == kMethodZstd;
  if (!ours) {
    state->file = zip_fopen_index(archive_, index, 0);
    if (state->file == nullptr) return std::unexpected(std::string(zip_strerror(archive_)));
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
    auto decoder = std::make_unique<LzmaDecoder>();
    if (!decoder->start_alone(std::span<const std::uint8_t>(header + 4, 5), st.size)) {
      return std::unexpected(libzip_text(ZIP_ER_COMPRESSED_DATA));
    }
    state->decoder = std::move(decoder);
  }
  return EntryReader(std::move(state));
}

}  // namespace brelvix::zip
