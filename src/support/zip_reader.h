#pragma once

// Reading ZIP archives by central-directory index. Stored, Deflate and bzip2
// entries go through libzip; LZMA (14), xz (95) and zstd (93) entries are read
// raw and decoded with liblzma and libzstd. Whatever the method, an entry whose
// local header gives other sizes than the central directory fails to open
// ("Zip archive inconsistent"), and its bytes are checked against its CRC-32
// and size as it is read, so a corrupt entry is an error, never a short or
// long file.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "platform/file.h"

struct zip;

namespace brelvix::zip {

// ZIP compression method numbers.
inline constexpr std::uint16_t kMethodStore = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;
inline constexpr std::uint16_t kMethodBzip2 = 12;
inline constexpr std::uint16_t kMethodLzma = 14;
inline constexpr std::uint16_t kMethodZstd = 93;
inline constexpr std::uint16_t kMethodXz = 95;

class EntryReader;

class Archive {
 public:
  // Reads the central directory of the archive in `file`, which the archive
  // then owns and closes. The error is the ZIP reader's description.
  static std::expected<Archive, std::string> open(platform::File file);

  Archive(Archive&& other) noexcept;
  Archive& operator=(Archive&& other) noexcept;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive();

  // The number of entries in the central directory.
  std::uint64_t entry_count() const { return count_; }

  // Tells the archive that its entries will be read with others left out
  // between them: the file is then read to the end of each entry opened,
  // not on into the next ones.
  void read_sparsely();

  // Opens entry `index` (zero-based) for reading, with no password. Encrypted
  // entries and unsupported methods fail here.
  std::expected<EntryReader, std::string> open_entry(std::uint64_t index) const;

 private:
  struct Listing;
  Archive(::zip* archive, std::uint64_t count, std::unique_ptr<Listing> listing);
  ::zip* archive_ = nullptr;
  std::uint64_t count_ = 0;
  std::unique_ptr<Listing> listing_;
};

class EntryReader {
 public:
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  // The entry's name, as the archive's names decode to UTF-8 (the UTF-8 flag,
  // else plain ASCII/UTF-8, else code page 437). A name whose stored bytes hold
  // a NUL is those bytes, the NUL kept (invalid UTF-8 made U+FFFD): libzip
  // alone would turn the NUL into a blank and so hide it.
  const std::string& name() const;

  // The entry's size as the central directory gives it, which reading checks.
  std::uint64_t size() const;

  // Fills the front of `buffer` with the entry's next decompressed bytes and
  // returns how many; 0 once the entry has ended and passed its CRC-32 and size check.
  std::expected<std::size_t, std::string> read(std::span<char> buffer);

  struct State;

 private:
  friend class Archive;
  explicit EntryReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace brelvix::zip
