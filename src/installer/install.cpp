#include "installer/install.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "installer/player_debug_mode.h"
#include "installer/read_ahead.h"
#include "logging/log.h"
#include "platform/file.h"
#include "platform/system_error.h"
#include "platform/temp_folder.h"
#include "support/http.h"
#include "support/zip_reader.h"

namespace brelvix::installer {

namespace {

using platform::OsError;
using platform::OsResult;
using platform::Path;
using platform::path_to_text;

std::unexpected<std::string> fail_logged(std::string text) {
  log::error(kLogTarget, "{}", text);
  return std::unexpected(std::move(text));
}

OsResult<void> as_os_result(const std::error_code& ec) {
  if (ec) return std::unexpected(platform::os_error(ec));
  return {};
}

OsResult<void> create_folder_tree(const Path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return as_os_result(ec);
}

OsResult<void> remove_folder_tree(const Path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return as_os_result(ec);
}

OsResult<void> write_new_or_truncated(const Path& path, std::string_view bytes, bool must_be_new) {
  OsResult<platform::File> file =
      must_be_new ? platform::File::create_new(path) : platform::File::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write_all(bytes); !written) return written;
  return file->close();
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What a reading hands the writing: an entry's bytes, cut into pieces of at
// most kPieceBytes, with where the entry goes on its first piece and how
// reading it ended on its last. Kept small: the queue holds many of them.
struct EntryPiece {
  bool first = false;
  bool refused = false;  // on a first piece: the entry stops the unpacking
  bool folder = false;
  bool pooled = false;  // bytes is a block of PieceBlocks
  bool last = false;
  Path target;  // on a first piece
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  // On a refused first piece: why; on a last piece: why reading it failed, if it did.
  std::optional<std::string> error;
};

// The heap memory a path holds: its text and, when it has more than one
// part, the parts that the standard library keeps beside it, each a path of
// its own in one block (a count and a capacity, then each part and where it
// begins).
std::size_t path_heap_bytes(const Path& path) {
  std::size_t bytes = heap_bytes_of(path.native());
  std::size_t parts = 0;
  for (const Path& part : path) {
    bytes += heap_bytes_of(part.native());
    ++parts;
  }
  if (parts > 1) {
    bytes += heap_block_bytes(2 * sizeof(int) + parts * (sizeof(Path) + sizeof(std::size_t)));
  }
  return bytes;
}

// The heap memory a piece holds beside its `bytes` of `capacity`, which the
// read-ahead's budget is charged.
std::size_t held_bytes(const EntryPiece& piece, std::size_t capacity) {
  return path_heap_bytes(piece.target) + (piece.error ? heap_bytes_of(*piece.error) : 0) +
         heap_block_bytes(capacity);
}

// Unpacking is decompression and CRC on one side, file creation and writing
// on the other; the two overlap when threads read ahead while the caller
// writes.
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;
// What reading ahead may hold, all readers together: their queues, and the
// directory that each reading of the archive but the first keeps.
constexpr std::size_t kAheadBytes = std::size_t{1} << 24;
// Decoding one entry after another is the slower half, so two threads share
// it, each taking every other entry from its own reading of the archive.
constexpr unsigned kReaders = 2;
// What a reading of the archive holds: its window on the file and, for each
// entry, its record in libzip's directory and in ours (measured: 430 to 450
// bytes for names of 30 characters).
constexpr std::uint64_t kReadingBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kReadingBytesPerEntry = 512;

// Pieces no larger than this get memory of their own size.
constexpr std::size_t kSmallPiece = std::size_t{1} << 14;

using EntriesAhead = ReadAhead<EntryPiece>;

// Blocks of kPieceBytes that go from the readers to the caller and back:
// reused, they spare the allocator, and the system the fresh pages, of a new
// block for every piece.
class PieceBlocks {
 public:
  std::unique_ptr<char[]> take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<char[]> block = std::move(free_.back());
        free_.pop_back();
        return block;
      }
    }
    return std::make_unique_for_overwrite<char[]>(kPieceBytes);
  }

  void give_back(std::unique_ptr<char[]> block) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(block));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<char[]>> free_;
};

// Hands a piece over: `sink.put(piece, held bytes)`, false when no more is wanted.
template <class Sink>
bool hand_over(Sink& sink, EntryPiece piece, std::size_t capacity = 0) {
  std::size_t held = held_bytes(piece, capacity);
  return sink.put(std::move(piece), held);
}

// Reads every `stride`-th entry from `first` on, in central-directory order,
// and hands each over, up to and including the first that fails; nothing of
// its share after that one is read.
template <class Sink>
void read_entries(const zip::Archive& archive, const Path& dest_dir, std::uint64_t first,
                  std::uint64_t stride, PieceBlocks& blocks, Sink& sink) {
  for (std::uint64_t i = first; i < archive.entry_count(); i += stride) {
    EntryPiece piece;
    piece.first = true;
    std::expected<zip::EntryReader, std::string> entry = archive.open_entry(i);
    if (!entry) {
      piece.refused = true;
      piece.error = fmt::format("Failed to read archive entry {}: {}", i, entry.error());
      hand_over(sink, std::move(piece));
      return;
    }
    std::optional<std::string_view> name = safe_relative_name(entry->name());
    if (!name) {
      piece.refused = true;
      piece.error = fmt::format("Invalid path in archive entry {}", i);
      hand_over(sink, std::move(piece));
      return;
    }
    piece.target = platform::join_windows_relative(dest_dir, *name);
    if (!name->empty() && is_separator(name->back())) {
      piece.folder = true;
      piece.last = true;
      if (!hand_over(sink, std::move(piece))) return;
      continue;
    }
    // Sized by what the archive says; a false size only cuts the pieces
    // differently, since reading checks it. One byte more than is left lets
    // the entry's end, and its checks, come in the same piece.
    std::uint64_t left = entry->size();
    for (;;) {
      std::size_t capacity =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, kPieceBytes - 1)) + 1;
      piece.pooled = capacity > kSmallPiece;
      piece.bytes = piece.pooled ? blocks.take() : std::make_unique_for_overwrite<char[]>(capacity);
      while (!piece.last && piece.size < capacity) {
        std::expected<std::size_t, std::string> n =
            entry->read(std::span<char>(piece.bytes.get() + piece.size, capacity - piece.size));
        if (!n) {
          piece.last = true;
          piece.error = std::move(n.error());
        } else if (*n == 0) {
          piece.last = true;
        } else {
          piece.size += *n;
        }
      }
      left -= std::min<std::uint64_t>(left, piece.size);
      bool last = piece.last;
      bool failed = piece.error.has_value();
      std::size_t held = piece.pooled ? kPieceBytes : capacity;
      if (!hand_over(sink, std::move(piece), held) || failed) return;
      if (last) break;
      piece = EntryPiece{};
    }
  }
}

// Creates folders on the writing thread; a file's folder is mostly the one
// the entry before it needed, made already.
class FolderMaker {
 public:
  OsResult<void> make_parent(const Path& parent) {
    if (parent == last_made_) return {};
    if (auto made = create_folder_tree(parent); !made) return made;
    last_made_ = parent;
    return {};
  }

 private:
  Path last_made_;
};

// Writes the pieces of the entries in central-directory order, and says
// which failure stops the unpacking.
class EntryWriter {
 public:
  explicit EntryWriter(PieceBlocks& blocks) : blocks_(blocks) {}

  // The index of the entry whose pieces come next.
  std::uint64_t entry() const { return entry_; }

  // Writes `piece`; the failure's text when it stops the unpacking.
  std::optional<std::string> write(EntryPiece& piece) {
    if (piece.first) {
      if (piece.refused) return std::move(*piece.error);
      target_ = std::move(piece.target);
      if (piece.folder) {
        if (auto made = create_folder_tree(target_); !made) {
          return fmt::format("Failed to create directory {}: {}", path_to_text(target_),
                             made.error().message());
        }
        ++entry_;
        return std::nullopt;
      }
      Path parent = target_.parent_path();
      if (!parent.empty()) {
        if (auto made = folders_.make_parent(parent); !made) {
          return parent_dir_error(parent, made.error());
        }
      }
      // Whatever the archive says an entry is (a link, say), it becomes a plain
      // file; no stored time, attribute or permission is applied.
      OsResult<platform::File> file = platform::File::create(target_);
      if (!file) {
        return fmt::format("Failed to create file {}: {}", path_to_text(target_),
                           file.error().message());
      }
      // Every write is a whole piece: a stream buffer would only add a copy.
      std::setvbuf(file->stdio(), nullptr, _IONBF, 0);
      out_ = std::move(*file);
    }
    if (piece.size > 0) {
      if (auto written = out_->write_all(std::string_view(piece.bytes.get(), piece.size));
          !written) {
        return write_failure(written.error().message());
      }
    }
    if (piece.pooled) blocks_.give_back(std::move(piece.bytes));
    if (piece.error) return write_failure(*piece.error);
    if (piece.last) {
      OsResult<void> closed = out_->close();
      out_.reset();
      if (!closed) return write_failure(closed.error().message());
      ++entry_;
    }
    return std::nullopt;
  }

  // The text of a failure thrown while the current entry was read or
  // written (no memory for its bytes, say): a failure to write its file once
  // that was created, else to read the entry.
  std::string failure_text(const std::exception_ptr& failure) const {
    std::string cause = platform::exception_text(failure);
    if (out_) return write_failure(cause);
    return fmt::format("Failed to read archive entry {}: {}", entry_, cause);
  }

 private:
  std::string write_failure(const std::string& error) const {
    return fmt::format("Failed to write file {}: {}", path_to_text(target_), error);
  }

  PieceBlocks& blocks_;
  FolderMaker folders_;
  std::uint64_t entry_ = 0;
  Path target_;
  std::optional<platform::File> out_;
};

// The sink of a reading on the writing thread itself: each piece is written
// as soon as it is read.
struct OnThisThread {
  EntryWriter& writer;
  std::optional<std::string> stop;

  bool put(EntryPiece piece, std::size_t) {
    stop = writer.write(piece);
    return !stop;
  }
};

}  // namespace

std::optional<std::string_view> safe_relative_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  // A root ("\a"), and every UNC, device and verbatim prefix ("\\server\share",
  // "\\.\dev", "\\?\C:\"), begins with a separator.
  if (!name.empty() && is_separator(name.front())) return std::nullopt;
  // A drive, with or without a root after it ("C:a", "C:\a").
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return std::nullopt;
  int depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (!part.empty() && part != ".") {
      // A device or a stream of another file, where the system has them.
      if (platform::is_reserved_name(part)) return std::nullopt;
      ++depth;
    }
    start = end + 1;
  }
  return name;
}

std::string parent_dir_error(const Path& folder, const OsError& error) {
  return fmt::format("Failed to create parent directory {}: {}", path_to_text(folder),
                     error.message());
}

std::expected<void, std::string> remove_old_plugin_dir_error(const OsResult<void>& result) {
  if (result) return {};
  return fail_logged(
      fmt::format("Failed to remove old plugin directory: {}", result.error().message()));
}

std::expected<void, std::string> create_extensions_dir_error(const OsResult<void>& result) {
  if (result) return {};
  return std::unexpected(
      fmt::format("Failed to create extensions directory: {}", result.error().message()));
}

std::expected<void, std::string> write_version_file_error(const OsResult<void>& result) {
  if (result) return {};
  return std::unexpected(fmt::format("Failed to write version file: {}", result.error().message()));
}

std::expected<void, std::string> extract_zxp(const Path& zxp_path, const Path& dest_dir) {
  OsResult<platform::File> file = platform::File::open_read(zxp_path);
  if (!file) return fail_logged(fmt::format("Failed to open ZXP file: {}", file.error().message()));
  std::expected<zip::Archive, std::string> archive = zip::Archive::open(std::move(*file));
  if (!archive) return fail_logged(fmt::format("Failed to read ZXP archive: {}", archive.error()));

  std::uint64_t count = archive->entry_count();
  log::info(kLogTarget, "ZXP archive contains {} entries", count);

  std::vector<zip::Archive> archives;
  archives.push_back(std::move(*archive));
  // Without processors to spare, when the file does not open again, or when
  // a reading's directory would take more than half of what may be held
  // ahead, one thread reads every entry.
  const std::uint64_t reading_bytes =
      kReadingBytes + std::min(count, std::uint64_t{kAheadBytes}) * kReadingBytesPerEntry;
  std::size_t budget = kAheadBytes;
  while (archives.size() < kReaders && count > archives.size() &&
         std::thread::hardware_concurrency() > kReaders &&
         reading_bytes + kAheadBytes / 2 <= budget) {
    OsResult<platform::File> again = platform::File::open_read(zxp_path);
    if (!again) break;
    std::expected<zip::Archive, std::string> reading = zip::Archive::open(std::move(*again));
    if (!reading || reading->entry_count() != count) break;
    archives.push_back(std::move(*reading));
    budget -= static_cast<std::size_t>(reading_bytes);
  }
  const std::uint64_t stride = archives.size();
  if (stride > 1) {
    for (zip::Archive& reading : archives) reading.read_sparsely();
  }
  PieceBlocks blocks;
  std::vector<std::unique_ptr<EntriesAhead>> readers;
  for (std::uint64_t first = 0; first < stride; ++first) {
    readers.push_back(
        std::make_unique<EntriesAhead>(budget / stride, [&, first](EntriesAhead& self) {
          read_entries(archives[first], dest_dir, first, stride, blocks, self);
        }));
    if (!readers.back()->started()) {
      // The system has no thread to spare: the caller reads every entry
      // itself, after the readers that did start have stopped.
      readers.clear();
      break;
    }
  }

  EntryWriter writer(blocks);
  if (readers.empty()) {
    OnThisThread direct{writer, std::nullopt};
    try {
      read_entries(archives.front(), dest_dir, 0, 1, blocks, direct);
    } catch (...) {
      return std::unexpected(writer.failure_text(std::current_exception()));
    }
    if (direct.stop) return std::unexpected(std::move(*direct.stop));
    return {};
  }
  // The entries come back in central-directory order, each from its reader.
  while (writer.entry() < count) {
    EntriesAhead& reader = *readers[writer.entry() % stride];
    std::optional<EntryPiece> piece = reader.take();
    if (!piece) {
      // A reader ends early only when it failed: the entry it was reading.
      if (std::exception_ptr failure = reader.failure()) {
        return std::unexpected(writer.failure_text(failure));
      }
      break;
    }
    try {
      if (auto stop = writer.write(*piece)) return std::unexpected(std::move(*stop));
    } catch (...) {
      return std::unexpected(writer.failure_text(std::current_exception()));
    }
  }
  return {};
}

std::expected<InstallResult, std::string> install_from_url(std::string_view version,
                                                           std::string_view url) {
  log::info(kLogTarget, "Starting plugin installation: version={}, url={}", version, url);
  log::info(kLogTarget, "Downloading plugin from {}", url);

  std::expected<http::Response, http::Failure> response = http::get(url);
  if (!response) {
    if (response.error().kind == http::FailureKind::Decode) {
      // The head was a success; only the body fell short while it was read.
      log::info(kLogTarget, "Download response received, reading body");
      return fail_logged(
          fmt::format("Failed to read download body: {}", response.error().description()));
    }
    return fail_logged(
        fmt::format("Failed to download plugin: {}", response.error().description()));
  }
  if (!http::is_success(response->status)) {
    return fail_logged(
        fmt::format("Download failed with HTTP status {}", http::status_text(response->status)));
  }
  log::info(kLogTarget, "Download response received, reading body");
  std::string body = std::move(response->body);
  log::info(kLogTarget, "Downloaded {} bytes", body.size());

  OsResult<platform::TempFolder> temp = platform::TempFolder::create();
  if (!temp) {
    return std::unexpected(fmt::format("Failed to create temp dir: {}", temp.error().message()));
  }
  Path zxp_path = platform::join(temp->path(), kPackageFileName);
  if (auto written = write_new_or_truncated(zxp_path, body, /*must_be_new=*/true); !written) {
    return std::unexpected(fmt::format("Failed to write temp file: {}", written.error().message()));
  }
  // The package now lives in the file; the memory is not needed any more.
  std::string().swap(body);
  log::info(kLogTarget, "ZXP saved to temporary file: {}", path_to_text(zxp_path));

  std::expected<Path, std::string> target = plugin_dir();
  if (!target) return std::unexpected(target.error());
  log::info(kLogTarget, "Target plugin directory: {}", path_to_text(*target));

  if (platform::path_exists(*target)) {
    log::info(kLogTarget, "Removing old plugin directory");
    if (auto removed = remove_old_plugin_dir_error(remove_folder_tree(*target)); !removed) {
      return std::unexpected(removed.error());
    }
  }

  std::expected<Path, std::string> extensions = extensions_dir();
  if (!extensions) return std::unexpected(extensions.error());
  log::info(kLogTarget, "CEP extensions directory: {}", path_to_text(*extensions));
  if (auto made = create_extensions_dir_error(create_folder_tree(*extensions)); !made) {
    return std::unexpected(made.error());
  }

  log::info(kLogTarget, "Extracting ZXP archive to {}", path_to_text(*target));
  if (auto extracted = extract_zxp(zxp_path, *target); !extracted) {
    return std::unexpected(extracted.error());
  }
  log::info(kLogTarget, "ZXP extraction complete");

  Path version_file = platform::join(*target, kVersionFileName);
  if (auto written = write_version_file_error(
          write_new_or_truncated(version_file, version, /*must_be_new=*/false));
      !written) {
    return std::unexpected(written.error());
  }
  log::info(kLogTarget, "Version file written: {}", version);

  log::info(kLogTarget, "Enabling Illustrator debug mode (unsigned CEP extensions)");
  enable_player_debug_mode();
  log::info(kLogTarget, "Debug mode enabled successfully");
  log::info(kLogTarget, "Plugin installation completed successfully: version={}", version);
  return InstallResult{std::string(version)};
}

}  // namespace brelvix::installer
