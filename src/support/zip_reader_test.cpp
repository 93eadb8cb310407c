#include "support/zip_reader.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <optional>
#include <tuple>

#include "support/made_zip.h"
#include "support/sandbox.h"

namespace brelvix::zip {
namespace {

platform::Path fixture(std::string_view name) {
  return platform::Path(BRELVIX_SOURCE_DIR) / "tests/fixtures/zip" / std::string(name);
}

// The contents make_fixtures.sh writes, one per method.
std::string content(std::string_view method) {
  static const std::map<std::string_view, int> kSeeds = {
      {"stored", 3}, {"deflate", 4}, {"bzip2", 5}, {"lzma", 6}, {"xz", 7}, {"zstd", 8}};
  int seed = kSeeds.at(method);
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += fmt::format("{} line {}: the quick brown fox {} jumps\n", seed, i, i * seed % 977);
  }
  return text;
}

std::expected<Archive, std::string> open_fixture(std::string_view name) {
  auto file = platform::File::open_read(fixture(name));
  if (!file) return std::unexpected(file.error().message());
  return Archive::open(std::move(*file));
}

// The whole entry through a small buffer, so that reads end mid-stream.
std::expected<std::string, std::string> read_all(EntryReader& entry, std::size_t chunk = 777) {
  std::string out;
  std::vector<char> buffer(chunk);
  for (;;) {
    auto n = entry.read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buffer.data(), *n);
  }
}

class EveryMethod : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryMethod, DecodesEachEntryToItsContent) {
  auto archive = open_fixture(GetParam());
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_GT(archive->entry_count(), 0u);
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->open_entry(i);
    ASSERT_TRUE(entry) << entry.error();
    std::string name = entry->name();
    ASSERT_TRUE(name.ends_with(".txt")) << name;
    auto bytes = read_all(*entry);
    ASSERT_TRUE(bytes) << name << ": " << bytes.error();
    EXPECT_EQ(*bytes, content(name.substr(0, name.size() - 4))) << name;
    // Reading past the end stays at the end.
    std::vector<char> more(16);
    auto after = entry->read(more);
    EXPECT_EQ(after.value_or(99), 0u) << name << " " << (after ? "" : after.error());
  }
}

// Read sparsely, every other entry and backwards, so that each entry's
// reading starts where the last one's window does not reach.
TEST_P(EveryMethod, ReadSparselyEachEntryDecodesTheSame) {
  auto archive = open_fixture(GetParam());
  ASSERT_TRUE(archive) << archive.error();
  archive->read_sparsely();
  for (std::uint64_t first : {1, 0}) {
    for (std::uint64_t i = archive->entry_count(); i-- > 0;) {
      if (i % 2 != first) continue;
      auto entry = archive->open_entry(i);
      ASSERT_TRUE(entry) << entry.error();
      std::string name = entry->name();
      auto bytes = read_all(*entry);
      ASSERT_TRUE(bytes) << name << ": " << bytes.error();
      EXPECT_EQ(*bytes, content(name.substr(0, name.size() - 4))) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryMethod,
                         ::testing::Values("methods_python.zip", "methods_7z.zip",
                                           "methods_infozip.zip", "methods_bsdtar.zip",
                                           "methods_xz_zstd.zip", "methods_zip64_infozip.zip",
                                           "methods_zip64_python.zip"));

TEST(ZipReader, OneByteBuffersDecodeTheSame) {
  // The methods decoded outside libzip, a byte at a time.
  for (auto [name, index, method] :
       {std::tuple{"methods_xz_zstd.zip", 0, "xz"}, std::tuple{"methods_xz_zstd.zip", 1, "zstd"},
        std::tuple{"methods_python.zip", 3, "lzma"}}) {
    auto archive = open_fixture(name);
    ASSERT_TRUE(archive);
    auto entry = archive->open_entry(index);
    ASSERT_TRUE(entry) << entry.error();
    auto bytes = read_all(*entry, 1);
    ASSERT_TRUE(bytes) << method << ": " << bytes.error();
    EXPECT_EQ(*bytes, content(method));
  }
}

struct BadEntry {
  const char* fixture;
  const char* error;
};

class CorruptEntries : public ::testing::TestWithParam<BadEntry> {};

TEST_P(CorruptEntries, FailWhileReadingNeverEndShortOrLong) {
  auto archive = open_fixture(GetParam().fixture);
  ASSERT_TRUE(archive) << archive.error();
  auto entry = archive->open_entry(0);
  ASSERT_TRUE(entry) << entry.error();
  auto bytes = read_all(*entry);
  ASSERT_FALSE(bytes) << "read " << bytes->size() << " bytes";
  EXPECT_EQ(bytes.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CorruptEntries,
                         ::testing::Values(BadEntry{"corrupt_zstd.zip", "Compressed data invalid"},
                                           BadEntry{"badcrc_zstd.zip", "CRC error"},
                                           BadEntry{"truncated_zstd.zip",
                                                    "Compressed data invalid"}));

// The decoders' memory limit: the dictionary of the strongest presets is
// read, one a header asks 4 GiB for is refused before anything is allocated.
TEST(ZipReader, DictionaryAboveTheMemoryLimitIsRefused) {
  auto archive = open_fixture("dictionary_sizes.zip");
  ASSERT_TRUE(archive) << archive.error();
  const std::map<std::string, std::string> expected = {{"lzma_64MiB.txt", ""},
                                                       {"lzma_4GiB.txt", "Malloc failure"},
                                                       {"xz_64MiB.txt", ""},
                                                       {"xz_4GiB.txt", "Malloc failure"}};
  ASSERT_EQ(archive->entry_count(), expected.size());
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->open_entry(i);
    ASSERT_TRUE(entry) << entry.error();
    const std::string& error = expected.at(entry->name());
    auto bytes = read_all(*entry);
    if (error.empty()) {
      ASSERT_TRUE(bytes) << entry->name() << ": " << bytes.error();
      EXPECT_EQ(*bytes, "a small text under a large dictionary\n");
    } else {
      ASSERT_FALSE(bytes) << entry->name() << " read " << bytes->size() << " bytes";
      EXPECT_EQ(bytes.error(), error) << entry->name();
    }
  }
}

// The first error entry `index` gives, when it is opened or read to its end;
// nothing when it reads cleanly.
std::optional<std::string> entry_error(const Archive& archive, std::uint64_t index) {
  auto entry = archive.open_entry(index);
  if (!entry) return entry.error();
  auto bytes = read_all(*entry);
  if (!bytes) return bytes.error();
  return std::nullopt;
}

// make_fixtures.sh writes one archive per lie: sizes_{local,central,both}_{short,long}.zip,
// each with these entries in this order (the data-descriptor entry, whose local
// header holds no sizes, is left out where only the local header lies).
class SizeLies : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(SizeLies, FailEveryMethodAsInconsistent) {
  auto [where, lie] = GetParam();
  std::string name = fmt::format("sizes_{}_{}.zip", where, lie);
  auto archive = open_fixture(name);
  ASSERT_TRUE(archive) << archive.error();
  std::vector<std::string> methods = {"stored", "deflate", "bzip2", "lzma", "xz", "zstd"};
  if (std::string_view(where) != "local") methods.push_back("deflate_descriptor");
  ASSERT_EQ(archive->entry_count(), methods.size());
  for (std::uint64_t i = 0; i < methods.size(); ++i) {
    // A stored entry's size is where its data ends: when both headers agree on
    // a wrong one, the bytes read are not the entry's, and its CRC-32 says so.
    std::string expected = methods[i] == "stored" && std::string_view(where) == "both"
                               ? "CRC error"
                               : "Zip archive inconsistent";
    EXPECT_EQ(entry_error(*archive, i), expected) << name << " " << methods[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SizeLies,
                         ::testing::Combine(::testing::Values("local", "central", "both"),
                                            ::testing::Values("short", "long")));

// An entry that stores no bytes is checked like any other: an unknown method
// fails it when it is opened, a CRC-32 other than 0 when it ends, with the
// texts a larger entry gets for the same fault (ppmd_7z.zip, badcrc_zstd.zip).
// Each fixture is [ok.txt, <empty entry>, after.txt].
struct EmptyEntryFault {
  const char* fixture;
  bool fails_to_open;
  const char* error;
};

class EmptyEntryFaults : public ::testing::TestWithParam<EmptyEntryFault> {};

TEST_P(EmptyEntryFaults, FailAsTheSameFaultInALargerEntry) {
  const EmptyEntryFault& fault = GetParam();
  auto archive = open_fixture(fault.fixture);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entry_count(), 3u);
  auto entry = archive->open_entry(1);
  ASSERT_EQ(entry.has_value(), !fault.fails_to_open) << (entry ? "opened" : entry.error());
  if (entry) {
    EXPECT_EQ(entry->size(), 0u);
    auto bytes = read_all(*entry);
    ASSERT_FALSE(bytes) << "read " << bytes->size() << " bytes";
    EXPECT_EQ(bytes.error(), fault.error);
  } else {
    EXPECT_EQ(entry.error(), fault.error);
  }
  EXPECT_EQ(entry_error(*archive, 0), std::nullopt);
  EXPECT_EQ(entry_error(*archive, 2), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EmptyEntryFaults,
                         ::testing::Values(EmptyEntryFault{"empty_ppmd_method.zip", true,
                                                           "Compression method not supported"},
                                           EmptyEntryFault{"empty_wrong_crc.zip", false,
                                                           "CRC error"}),
                         [](const auto& info) {
                           std::string name = info.param.fixture;
                           return name.substr(0, name.find('.'));
                         });

TEST(ZipReader, NamesKeepANulByteStoredInTheArchive) {
  auto archive = open_fixture("hostile_nul.zip");
  ASSERT_TRUE(archive) << archive.error();
  auto entry = archive->open_entry(1);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->name(), std::string("a\0b.txt", 7));
  auto before = archive->open_entry(0);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->name(), "ok.txt");
}

TEST(ZipReader, FlippedDeflateByteFails) {
  auto archive = open_fixture("corrupt_deflate.zip");
  ASSERT_TRUE(archive);
  auto entry = archive->open_entry(0);
  ASSERT_TRUE(entry);
  auto bytes = read_all(*entry);
  ASSERT_FALSE(bytes);
  EXPECT_FALSE(bytes.error().empty());
}

TEST(ZipReader, EncryptedAndUnsupportedEntriesFailToOpen) {
  auto encrypted = open_fixture("encrypted_infozip.zip");
  ASSERT_TRUE(encrypted);
  auto entry = encrypted->open_entry(0);
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error(), "No password provided");

  auto ppmd = open_fixture("ppmd_7z.zip");
  ASSERT_TRUE(ppmd);
  auto unsupported = ppmd->open_entry(0);
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error(), "Compression method not supported");
}

// LARGE FILES (sparse, a few kilobytes on disk): archives whose last entries
// and central directory lie behind a gap that no entry holds: past 2 GiB,
// where a signed 32-bit file offset ends, and past 4 GiB, where the ZIP64
// records take over. Only the entries and the directory are read, so each
// takes no longer than a small archive; read backwards, so that every offset
// is sought.
class LargeArchive : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(LargeArchive, ReadsEntriesAndDirectoryPastTheGap) {
  testing::Sandbox sandbox;
  std::vector<testing::MadeEntry> entries = {
      {"first.txt", "at the start\n"}, {"far/", ""}, {"far/away.txt", "far away\n", false}};
  entries[1].gap_before = GetParam();
  const platform::Path path = sandbox.root() / "large.zip";
  testing::write_made_zip(path, entries);
  ASSERT_GT(std::filesystem::file_size(path), GetParam());

  auto file = platform::File::open_read(path);
  ASSERT_TRUE(file) << file.error().message();
  auto archive = Archive::open(std::move(*file));
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entry_count(), entries.size());
  for (std::uint64_t i = entries.size(); i-- > 0;) {
    auto entry = archive->open_entry(i);
    ASSERT_TRUE(entry) << i << ": " << entry.error();
    EXPECT_EQ(entry->name(), entries[i].name);
    auto bytes = read_all(*entry);
    ASSERT_TRUE(bytes) << entries[i].name << ": " << bytes.error();
    EXPECT_EQ(*bytes, entries[i].data) << entries[i].name;
  }
}

INSTANTIATE_TEST_SUITE_P(Gaps, LargeArchive,
                         ::testing::Values(std::uint64_t{5} << 29, std::uint64_t{9} << 29),
                         [](const auto& info) { return fmt::format("{}MiB", info.param >> 20); });

TEST(ZipReader, EmptyArchiveAndNonArchive) {
  auto empty = open_fixture("empty_python.zip");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->entry_count(), 0u);

  auto not_zip = open_fixture("make_fixtures.sh");
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error(), "Not a zip archive");
}

}  // namespace
}  // namespace brelvix::zip
