/*
 * Checks the archives ZipWriter produces and the limits it keeps, plus the DOS date conversion.
 * Each ZipWriter test works in a fresh sandbox, calls begin, start_entry, write and finish in that
 * order, and reads the result back through inspect_zip's JSON report of names, methods, header
 * fields and data.
 */
#include "support/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/inspect_zip.h"
#include "support/sandbox.h"
#include "support/system_texts.h"

namespace brelvix::zip {
namespace {

namespace fs = std::filesystem;

// Word text from a fixed seed, so every run compresses the same bytes; resize cuts it to the exact
// length.
std::string text_of(size_t size) {
  std::string out;
  std::mt19937 random(7);
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "CSXS ", "log "};
  while (out.size() < size) out += words[random() % 6];
  out.resize(size);
  return out;
}

TEST(ZipWriter, EntriesReadBackByPythonInOrderDeflatedAtLevelSixWithoutZip64) {
  testing::Sandbox sandbox;
  const fs::path path = sandbox.desktop() / "out.zip";
  const EntryOptions options{6, to_dos_date_time({2024, 3, 9, 17, 45, 31, 0})};
  const std::string big = text_of(300000);
  {
    auto writer = ZipWriter::begin(path);
    ASSERT_TRUE(writer.has_value()) << writer.error();
    ASSERT_TRUE(writer->start_entry("b_first.txt", options).has_value());
    ASSERT_TRUE(writer->write(big).has_value());
    ASSERT_TRUE(writer->start_entry("installer_logs/a.log", options).has_value());
    // An empty entry still goes through write(), so it too must come out Deflate-compressed with
    // the given time.
    ASSERT_TRUE(writer->write("").has_value());
    ASSERT_TRUE(writer->start_entry("csxs_logs/\xC3\xA9t\xC3\xA9.log", options).has_value());
    ASSERT_TRUE(writer->write("short").has_value());
    ASSERT_TRUE(writer->finish().has_value());
  }

  nlohmann::json zip = testing::inspect_zip(path);
  EXPECT_TRUE(zip["testzip"].is_null());
  EXPECT_FALSE(zip["zip64_end_record"].get<bool>());
  ASSERT_EQ(zip["entries"].size(), 3u);
  const std::vector<std::string> names = {"b_first.txt", "installer_logs/a.log",
                                          "csxs_logs/\xC3\xA9t\xC3\xA9.log"};
  const std::vector<std::string> contents = {big, "", "short"};
  for (size_t i = 0; i < 3; ++i) {
    const nlohmann::json& entry = zip["entries"][i];
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(entry["name"], names[i]);
    EXPECT_EQ(entry["method"], 8);
    EXPECT_EQ(entry["local_method"], 8);
    // DOS time keeps seconds in two-second steps: 31 is stored as 15 and reads back as 30.
    EXPECT_EQ(entry["date_time"], nlohmann::json({2024, 3, 9, 17, 45, 30}));
    EXPECT_EQ(entry["local_dos_time"], options.modified.time);
    EXPECT_EQ(entry["local_dos_date"], options.modified.date);
    // Extra-field id 1 is the ZIP64 extended information record; neither header may carry one.
    for (const auto& id : entry["local_extra_ids"]) EXPECT_NE(id, 1);
    for (const auto& id : entry["central_extra_ids"]) EXPECT_NE(id, 1);
    EXPECT_TRUE(entry["sizes_32bit"].get<bool>());
    EXPECT_EQ(testing::from_hex(entry["data_hex"]), contents[i]);
  }
  // Compressed bytes as zlib's raw Deflate makes them at level 6 (with either
  // memory level: libzip may ask zlib for 9, Python defaults to 8).
  EXPECT_TRUE(zip["entries"][0]["level6_mem9"].get<bool>() ||
              zip["entries"][0]["level6_mem8"].get<bool>());
  // Level 9 here would mean the options' level 6 never reached zip_set_file_compression.
  EXPECT_FALSE(zip["entries"][0]["level9_mem8"].get<bool>());
}

// A writer dropped without finish() runs zip_discard, so the empty file made beforehand must still
// be there with zero bytes.
TEST(ZipWriter, AbandonedArchiveLeavesTheFileAsItWas) {
  testing::Sandbox sandbox;
  const fs::path path = sandbox.desktop() / "out.zip";
  testing::write_file(path, "");
  {
    auto writer = ZipWriter::begin(path);
    ASSERT_TRUE(writer.has_value()) << writer.error();
    ASSERT_TRUE(writer->start_entry("a.txt", EntryOptions{}).has_value());
    ASSERT_TRUE(writer->write("data").has_value());
  }
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

// libzip refuses the second a.txt in start_entry with its own text, which error_text leaves
// unchanged because it is not a system error; a.txt stays and b.txt becomes the second entry.
TEST(ZipWriter, ADuplicateNameIsRefusedAndTheArchiveGoesOn) {
  testing::Sandbox sandbox;
  const fs::path path = sandbox.desktop() / "out.zip";
  auto writer = ZipWriter::begin(path);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->start_entry("a.txt", EntryOptions{}).has_value());
  ASSERT_TRUE(writer->write("one").has_value());
  auto again = writer->start_entry("a.txt", EntryOptions{});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "File already exists");
  ASSERT_TRUE(writer->start_entry("b.txt", EntryOptions{}).has_value());
  ASSERT_TRUE(writer->write("two").has_value());
  ASSERT_TRUE(writer->finish().has_value());
  nlohmann::json zip = testing::inspect_zip(path);
  ASSERT_EQ(zip["entries"].size(), 2u);
  EXPECT_EQ(zip["entries"][1]["name"], "b.txt");
}

// begin() succeeds while the folder exists; only finish(), through zip_close, creates the
// temporary file there. The expected text shows error_text swapping libzip's strerror part for the
// platform's wording of a missing path.
TEST(ZipWriter, FinishingIntoAVanishedFolderFails) {
  testing::Sandbox sandbox;
  const fs::path folder = sandbox.root() / "gone";
  fs::create_directories(folder);
  auto writer = ZipWriter::begin(folder / "out.zip");
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->start_entry("a.txt", EntryOptions{}).has_value());
  ASSERT_TRUE(writer->write("data").has_value());
  fs::remove_all(folder);
  auto finished = writer->finish();
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error(), "Failure to create temporary file: " +
                                  testing::system_text(testing::SystemError::PathNotFound));
}

// For 4000000000, 22 + 30 + 1 + (4000000000 + 976562 + 244140 + 119 + 64) + 46 + 1 = 4001220985
// stays under 4294967295; 4294967295 and 5 GiB both exceed the 4293656963 Deflate limit.
TEST(ZipWriter, RefusesWhatAnArchiveWithoutZip64CannotCarry) {
  testing::Sandbox sandbox;
  auto writer = ZipWriter::begin(sandbox.desktop() / "out.zip");
  ASSERT_TRUE(writer.has_value());
  EXPECT_TRUE(writer->can_hold("a", 100u << 20));
  EXPECT_TRUE(writer->can_hold("a", 4000000000u));
  EXPECT_FALSE(writer->can_hold("a", 4294967295u));
  EXPECT_FALSE(writer->can_hold("a", 5ull << 30));
}

struct DosCase {
  timefmt::CivilTime time;
  std::uint16_t dos_time, dos_date;
};

TEST(DosDateTime, FieldsAndTheEarliestTimeForWhatTheyCannotHold) {
  // 2024 gives year field 44 and seconds 15; 2107 is the largest year the field holds (127), with
  // 59 seconds stored as 29; 1979 and 2108 become 1 January 1980.
  const std::vector<DosCase> cases = {
      {{2024, 3, 9, 17, 45, 31, 0}, (17 << 11) | (45 << 5) | 15, (44 << 9) | (3 << 5) | 9},
      {{1980, 1, 1, 0, 0, 0, 0}, 0, (1 << 5) | 1},
      {{2107, 12, 31, 23, 59, 59, 999}, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
      {{1979, 12, 31, 23, 59, 59, 0}, 0, (1 << 5) | 1},
      {{2108, 1, 1, 0, 0, 0, 0}, 0, (1 << 5) | 1},
  };
  for (const DosCase& c : cases) {
    SCOPED_TRACE(c.time.year);
    DosDateTime dos = to_dos_date_time(c.time);
    EXPECT_EQ(dos.time, c.dos_time);
    EXPECT_EQ(dos.date, c.dos_date);
  }
}

}  // namespace
}  // namespace brelvix::zip
