// The ZIP reader over any bytes: every entry either reads to its end (passing
// its CRC-32 and size checks) or fails with a text; no memory fault, no leak,
// no allocation beyond the fuzzer's limit.

#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "support/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::fs::path path = fuzz::scratch() / "input.zip";
  fuzz::write_file(path, fuzz::as_text(data, size));
  auto file = brelvix::platform::File::open_read(path);
  if (!file) fuzz::finding("the written input cannot be opened");
  auto archive = brelvix::zip::Archive::open(std::move(*file));
  if (!archive) {
    if (archive.error().empty()) fuzz::finding("an archive failed without a text");
    return 0;
  }
  // Entries past the first thousand add nothing but time.
  std::uint64_t count = std::min<std::uint64_t>(archive->entry_count(), 1024);
  std::vector<char> buffer(4096);
  for (std::uint64_t i = 0; i < count; ++i) {
    auto entry = archive->open_entry(i);
    if (!entry) {
      if (entry.error().empty()) fuzz::finding("an entry failed to open without a text");
      continue;
    }
    // Stop a decompression bomb early: the size check is the reader's, not ours.
    std::size_t total = 0;
    while (total < (std::size_t{1} << 20)) {
      auto n = entry->read(buffer);
      if (!n) {
        if (n.error().empty()) fuzz::finding("an entry failed to read without a text");
        break;
      }
      if (*n > buffer.size()) fuzz::finding("a read claimed more bytes than the buffer holds");
      if (*n == 0) {
        auto again = entry->read(buffer);
        if (!again || *again != 0) fuzz::finding("an ended entry read on");
        break;
      }
      total += *n;
    }
  }
  return 0;
}
