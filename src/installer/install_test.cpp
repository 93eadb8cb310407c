/*
 * Tests for the installer's public functions. safe_relative_name gets literal names, extract_zxp
 * gets fixture archives from the source tree and archives built on the fly by write_made_zip, and
 * install_from_url gets a local HTTP server that serves those fixtures. Each test runs in a
 * Sandbox that provides its own root, temp folder, roaming app data and registry view. LogCapture
 * records the lines logged under kTarget, so tests can compare the exact sequence of log messages
 * alongside the exact error strings the functions return. Paths built from entry names go through
 * platform::join_windows_relative, so the same expectations hold on every system.
 */
#include "installer/install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <regex>

#include "platform/process.h"
#include "platform/registry.h"
#include "support/local_server.h"
#include "support/log_capture.h"
#include "support/made_zip.h"
#include "support/sandbox.h"
#include "support/system_texts.h"

namespace brelvix::installer {
namespace {

namespace fs = std::filesystem;
using testing::files_below;
using testing::LocalServer;
using testing::LogCapture;
using testing::MadeEntry;
using testing::read_file;
using testing::Sandbox;
using testing::write_file;
using testing::write_made_zip;

// The log target whose lines LogCapture::lines_of returns. Each captured line carries a "[LEVEL] "
// prefix, and the tests compare these lines exactly.
constexpr const char* kTarget = "qbauzlc_jqecrj_installer::installer";

// Fixture archives live under tests/fixtures/zip in the source tree. PackageServer also uses this
// function, so a URL path names a fixture file directly.
platform::Path fixture(std::string_view name) {
  return platform::Path(BRELVIX_SOURCE_DIR) / "tests/fixtures/zip" / std::string(name);
}

// ---- the safe relative name ----

TEST(SafeRelativeName, AcceptsNamesThatStayInside) {
  // Each name is accepted, including "a/..", which climbs back to the start but never above it,
  // and "..a", "a.." and "...", which are ordinary parts rather than "..".
  for (std::string_view name : {"CSXS/manifest.xml", "./a", "a/../b", "a/..", "sub\\file.txt",
                                "folder\\", "a/./b", "a//b", "a\\b/..\\c", "..a", "a..", "..."}) {
    ASSERT_TRUE(safe_relative_name(name).has_value()) << name;
    // The accepted name comes back exactly as given: "./a" and "a//b" are not normalised.
    EXPECT_EQ(*safe_relative_name(name), name);
  }
}

// Each name is refused. "a/../../b" goes to depth 1, then 0, then -1, and the step below zero
// refuses it. "C:a" and "z:" are refused for their drive prefix even without a root. The
// "\\\\?\\", "\\\\.\\" and UNC forms are refused with either separator.
TEST(SafeRelativeName, RefusesRootsPrefixesAndClimbs) {
  for (std::string_view name :
       {"../a", "..", "a/../../b", "..\\a", "a\\..\\..\\b", "./../a", "/a", "\\a", "C:a", "C:\\a",
        "c:/a", "z:", "\\\\?\\C:\\a", "\\\\?\\UNC\\server\\share\\a", "\\\\.\\COM1", "//./COM1",
        "\\\\server\\share\\a", "//server/share/a", "//?/C:/a"}) {
    EXPECT_FALSE(safe_relative_name(name).has_value()) << name;
  }
  // The length is given explicitly because a plain literal would end at the NUL. A name with an
  // embedded NUL is refused.
  EXPECT_FALSE(safe_relative_name(std::string_view("a\0b", 3)).has_value());
}

// Names that are plain here are devices or streams of another file where the
// system says so (Windows): refused exactly there.
TEST(SafeRelativeName, RefusesThePartsTheSystemReserves) {
  // The expectation follows platform::is_reserved_name for the last part, so it holds where these
  // are devices or streams and also where they are plain names. With no separator, find_last_of
  // returns npos, npos + 1 wraps to 0, and the whole name is checked.
  for (std::string_view name : {"1:a", "CON", "sub/nul.txt", "a\\COM1.log", "x/ok.txt:hidden"}) {
    EXPECT_EQ(safe_relative_name(name).has_value(),
              !platform::is_reserved_name(name.substr(name.find_last_of("/\\") + 1)))
        << name;
  }
  // Asserted accepted on every system: a part that only begins with a reserved word, such as
  // "CONSOLE" or "COM10", is not treated as reserved here.
  EXPECT_TRUE(safe_relative_name("CONSOLE/COM10.txt").has_value());
}

// ---- extract_zxp ----

struct Hostile {
  const char* label;
};

// The parameter is a fixture label; the archive read is hostile_<label>.zip.
class HostileNames : public ::testing::TestWithParam<const char*> {};

// Each fixture holds ok.txt as entry 0 and a hostile name as entry 1. dest sits three folders
// deep, so a name that climbs one or two levels would land inside the sandbox, where files_below
// would report it.
TEST_P(HostileNames, StopTheUnpackingAndWriteNothingOutside) {
  Sandbox sandbox;
  platform::Path dest = sandbox.root() / "a" / "b" / "dest";
  auto result = extract_zxp(fixture(std::string("hostile_") + GetParam() + ".zip"), dest);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Invalid path in archive entry 1");
  // The entry before it is on disk, nothing after it, nothing anywhere else.
  EXPECT_EQ(files_below(sandbox.root()), std::vector<std::string>{"a/b/dest/ok.txt"});
  // These checks cover the filesystem root and the process's working directory, which are where
  // rooted and drive-relative names would point.
  EXPECT_FALSE(fs::exists("/evil.txt"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "evil.txt"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileNames,
                         ::testing::Values("parent", "deep_parent", "backslash_parent",
                                           "slash_root", "backslash_root", "drive_relative",
                                           "drive_root", "verbatim", "device", "unc", "slash_unc",
                                           "nul"));

// Device and stream names: on Windows they stop the unpacking like every
// hostile name; where they are plain names they unpack inside the folder.
class ReservedNames : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// The expected outcome is worked out from the platform: the entry is refused when its first or
// last part is reserved, otherwise it must unpack inside dest.
TEST_P(ReservedNames, WriteNothingOutsideTheFolder) {
  const auto& [label, name] = GetParam();
  Sandbox sandbox;
  platform::Path dest = sandbox.root() / "a" / "b" / "dest";
  auto result = extract_zxp(fixture(std::string("windows_") + label + ".zip"), dest);
  std::string last_part(name);
  last_part = last_part.substr(last_part.find_last_of("/\\") + 1);
  std::string first_part(name);
  // The first part catches a stream on a folder. In "CSXS:evil/manifest.xml" the last part is
  // plain, so only "CSXS:evil" can decide. With no separator, substr(0, npos) keeps the whole
  // name.
  first_part = first_part.substr(0, first_part.find_first_of("/\\"));
  if (platform::is_reserved_name(last_part) || platform::is_reserved_name(first_part)) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Invalid path in archive entry 1");
    EXPECT_EQ(files_below(sandbox.root()), std::vector<std::string>{"a/b/dest/ok.txt"});
    // For "ok.txt:hidden", a write would aim at ok.txt itself, so its unchanged content shows that
    // nothing reached it.
    EXPECT_EQ(read_file(dest / "ok.txt"), "ok") << "no stream was written into it";
  } else {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(files_below(sandbox.root()).size(), 3u);
    // The file is looked up the way the unpacker places names, with backslashes read as folder
    // separators, so "a\\b\\com1.log" is found two folders down.
    EXPECT_EQ(read_file(platform::join_windows_relative(dest, name)), "evil");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReservedNames,
    ::testing::Values(std::pair{"con", "CON"}, std::pair{"nul_extension", "sub/nul.txt"},
                      std::pair{"com1_deep", "a\\b\\com1.log"}, std::pair{"lpt_case", "lPt9"},
                      std::pair{"aux_blank", "AUX .txt"}, std::pair{"stream", "ok.txt:hidden"},
                      std::pair{"folder_stream", "CSXS:evil/manifest.xml"}),
    [](const auto& info) { return std::string(info.param.first); });

// files_below lists only files, so the folder entry "folder\\" appears in the is_directory check
// rather than in the list. A backslash name lands in a subfolder, and entries named "./a" or
// "a/../b" land at their plain place.
TEST(ExtractZxp, AcceptedNamesLandWhereWindowsWouldPutThem) {
  Sandbox sandbox;
  platform::Path dest = sandbox.root() / "dest";
  ASSERT_TRUE(extract_zxp(fixture("names_python.zip"), dest));
  EXPECT_EQ(files_below(dest), (std::vector<std::string>{"CSXS/manifest.xml", "b.txt", "dot.txt",
                                                         "dup.txt", "sub/file.txt"}));
  EXPECT_EQ(read_file(dest / "sub" / "file.txt"), "backslash");
  EXPECT_TRUE(fs::is_directory(dest / "folder"));
  EXPECT_EQ(read_file(dest / "dup.txt"), "second");  // the later entry wins
}

// Each fixture comes from a different zip tool or compression method. Each file's last line is
// derived from its first digit d as 399 * d % 977; for example, a file starting with '3' gives
// 1197 % 977 = 220.
TEST(ExtractZxp, EveryMethodFromEveryToolUnpacksExactly) {
  Sandbox sandbox;
  for (const char* name : {"methods_python.zip", "methods_7z.zip", "methods_infozip.zip",
                           "methods_bsdtar.zip", "methods_xz_zstd.zip"}) {
    platform::Path dest = sandbox.root() / name;
    auto result = extract_zxp(fixture(name), dest);
    ASSERT_TRUE(result) << name << ": " << result.error();
    for (const std::string& file : files_below(dest)) {
      // The packed sizes are what make_fixtures.sh wrote: 400 lines each.
      std::string text = read_file(dest / file);
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 400) << name << " " << file;
      EXPECT_TRUE(text.ends_with("399: the quick brown fox " +
                                 std::to_string(399 * (text[0] - '0') % 977) + " jumps\n"))
          << name << " " << file;
    }
  }
}

// symlink_status does not follow links, so a link entry must arrive as a regular file whose bytes
// are the link's target text.
TEST(ExtractZxp, SymbolicLinksBecomePlainFiles) {
  Sandbox sandbox;
  for (const char* name : {"symlink_infozip.zip", "symlink_bsdtar.zip"}) {
    platform::Path dest = sandbox.root() / name;
    ASSERT_TRUE(extract_zxp(fixture(name), dest)) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest / "link"))) << name;
    EXPECT_EQ(read_file(dest / "link"), "target.txt") << name;
    EXPECT_EQ(read_file(dest / "target.txt"), "the target\n") << name;
  }
}

// All three archives unpack into the same dest. Corrupt compressed data and a CRC mismatch are
// both found while the entry's bytes are being written, so each error names the output file path.
TEST(ExtractZxp, CorruptEntriesFailWhileWriting) {
  Sandbox sandbox;
  platform::Path dest = sandbox.root() / "dest";
  auto deflate = extract_zxp(fixture("corrupt_deflate.zip"), dest);
  ASSERT_FALSE(deflate);
  EXPECT_THAT(deflate.error(), ::testing::StartsWith("Failed to write file " +
                                                     (dest / "deflate.txt").string() + ": "));
  auto zstd = extract_zxp(fixture("corrupt_zstd.zip"), dest);
  ASSERT_FALSE(zstd);
  EXPECT_EQ(zstd.error(),
            "Failed to write file " + (dest / "zstd.txt").string() + ": Compressed data invalid");
  auto crc = extract_zxp(fixture("badcrc_zstd.zip"), dest);
  ASSERT_FALSE(crc);
  EXPECT_EQ(crc.error(), "Failed to write file " + (dest / "zstd.txt").string() + ": CRC error");
}

// An entry that cannot be opened fails before anything is written, with the entry index in the
// message. Because dest does not exist afterwards, the folder is created only when an entry is
// written.
TEST(ExtractZxp, EntriesThatCannotBeOpenedNameTheirIndex) {
  Sandbox sandbox;
  platform::Path dest = sandbox.root() / "dest";
  auto encrypted = extract_zxp(fixture("encrypted_infozip.zip"), dest);
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error(), "Failed to read archive entry 0: No password provided");
  auto ppmd = extract_zxp(fixture("ppmd_7z.zip"), dest);
  ASSERT_FALSE(ppmd);
  EXPECT_EQ(ppmd.error(), "Failed to read archive entry 0: Compression method not supported");
  EXPECT_FALSE(fs::exists(dest));
}

// A missing file and a non-zip file are each logged at ERROR with exactly the text returned, in
// the order they happened.
TEST(ExtractZxp, OpeningAndReadingFailuresAreLogged) {
  Sandbox sandbox;
  platform::Path dest = sandbox.root() / "dest";
  LogCapture log;
  auto missing = extract_zxp(sandbox.root() / "none.zxp", dest);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Failed to open ZXP file: " + testing::system_text(testing::SystemError::NotFound));
  write_file(sandbox.root() / "text.zxp", "this is not a zip archive");
  auto not_zip = extract_zxp(sandbox.root() / "text.zxp", dest);
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error(), "Failed to read ZXP archive: Not a zip archive");
  EXPECT_EQ(log.lines_of(kTarget),
            (std::vector<std::string>{"[ERROR] " + missing.error(), "[ERROR] " + not_zip.error()}));
}

// An archive with no entries succeeds without creating dest, and its only log line is the entry
// count.
TEST(ExtractZxp, EmptyArchiveUnpacksNothing) {
  Sandbox sandbox;
  platform::Path dest = sandbox.root() / "dest";
  LogCapture log;
  ASSERT_TRUE(extract_zxp(fixture("empty_python.zip"), dest));
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(log.lines_of(kTarget),
            std::vector<std::string>{"[INFO] ZXP archive contains 0 entries"});
}

// Two separate collisions are tested. First, a file already at dest/CSXS blocks the folder entry
// "CSXS/", and the error keeps the entry's trailing slash in the path. Second, dest itself is a
// file, so creating the first entry's parent fails, and that parent is reported as dest/"."; only
// the prefix is checked because the system text varies.
TEST(ExtractZxp, AFileInTheWayOfAFolder) {
  Sandbox sandbox;
  platform::Path dest = sandbox.root() / "dest";
  write_file(dest / "CSXS", "a file, not a folder");
  auto result = extract_zxp(fixture("package_v1.zxp"), dest);
  ASSERT_FALSE(result);
  // Info-ZIP stores the folder entry "CSXS/" first.
  EXPECT_EQ(result.error(), "Failed to create directory " + platform::path_to_text(dest / "CSXS/") +
                                ": " +
                                testing::system_text(testing::SystemError::FileInTheWayOfAFolder));
  write_file(sandbox.root() / "dest2", "a file");
  auto parent = extract_zxp(fixture("names_python.zip"), sandbox.root() / "dest2");
  ASSERT_FALSE(parent);
  EXPECT_THAT(parent.error(),
              ::testing::StartsWith("Failed to create parent directory " +
                                    platform::path_to_text(sandbox.root() / "dest2" / ".") + ": "));
}

// ---- many entries, read ahead while they are written ----

// The files of `entries` before `end` by their names, and each one's content.
void expect_exactly_the_files_before(const platform::Path& dest,
                                     const std::vector<MadeEntry>& entries, std::size_t end) {
  // unpacked_difference describes what differs from the first `end` entries, or returns nothing
  // when the files on disk match exactly.
  EXPECT_EQ(testing::unpacked_difference(dest, entries, end), std::nullopt);
}

// One case of a 200-entry archive where entry `at` is spoiled before the archive is written.
struct FailingEntry {
  const char* label;
  std::size_t at;
  // This function changes the entry (CRC, method or name) before write_made_zip packs it.
  void (*spoil)(MadeEntry&);
  // The error, from the folder unpacked into and the failing entry's name.
  std::string (*error)(const platform::Path&, std::size_t at, const std::string& name);
  bool written;  // whether the failing entry's file is on disk, its bytes whole
};

class FailingEntryAmongMany : public ::testing::TestWithParam<FailingEntry> {};

// The expected files are the entries before `at`, plus the failing one when `written` is set. For
// example, wrong_crc_midway at 100 expects entries 0..100 whole, while unknown_method_midway at
// 101 expects 0..100 and nothing from 101 on.
TEST_P(FailingEntryAmongMany, LeavesTheEntriesBeforeItAndNoneAfter) {
  const FailingEntry& failing = GetParam();
  Sandbox sandbox;
  std::vector<MadeEntry> entries = testing::many_made_entries(200);
  failing.spoil(entries[failing.at]);
  platform::Path zip = sandbox.root() / "many.zip";
  write_made_zip(zip, entries);
  platform::Path dest = sandbox.root() / "dest";

  auto result = extract_zxp(zip, dest);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), failing.error(dest, failing.at, entries[failing.at].name));
  expect_exactly_the_files_before(dest, entries, failing.at + (failing.written ? 1 : 0));
  // Nothing holds the archive open any more.
  EXPECT_TRUE(fs::remove(zip));
}

// A CRC mismatch shows up only after the bytes are on disk, so the error names the joined output
// path and the file stays whole.
std::string write_failure(const platform::Path& dest, std::size_t, const std::string& name) {
  return "Failed to write file " +
         platform::path_to_text(platform::join_windows_relative(dest, name)) + ": CRC error";
}
// An unsupported method is reported when the entry is opened for reading, with its index, and
// before its file is created.
std::string unsupported(const platform::Path&, std::size_t at, const std::string&) {
  return fmt::format("Failed to read archive entry {}: Compression method not supported", at);
}
std::string invalid_path(const platform::Path&, std::size_t at, const std::string&) {
  return fmt::format("Invalid path in archive entry {}", at);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingEntryAmongMany,
    ::testing::Values(FailingEntry{"wrong_crc_midway", 100,
                                   [](MadeEntry& e) { e.wrong_crc = true; }, write_failure, true},
                      FailingEntry{"wrong_crc_of_a_large_stored_entry", 150,
                                   [](MadeEntry& e) { e.wrong_crc = true; }, write_failure, true},
                      FailingEntry{"wrong_crc_first_file", 2,
                                   [](MadeEntry& e) { e.wrong_crc = true; }, write_failure, true},
                      FailingEntry{"unknown_method_midway", 101,
                                   [](MadeEntry& e) { e.method = 98; }, unsupported, false},
                      FailingEntry{"unknown_method_last", 199, [](MadeEntry& e) { e.method = 98; },
                                   unsupported, false},
                      FailingEntry{"climbing_name_midway", 102,
                                   [](MadeEntry& e) { e.name = "../evil.txt"; }, invalid_path,
                                   false}),
    [](const auto& info) { return std::string(info.param.label); });

// An entry that stores no bytes fails as a larger one with the same fault does.
void empty_of_an_unknown_method(MadeEntry& entry) {
  // The data is cleared and deflate is turned off, so the entry is stored with no bytes; method 98
  // is then reported as not supported, just as it is for the large entries above.
  entry.data.clear();
  entry.deflate = false;
  entry.method = 98;
}
void empty_with_a_wrong_crc(MadeEntry& entry) {
  // With no bytes, the wrong CRC is still checked and still fails as a write error after the empty
  // file exists.
  entry.data.clear();
  entry.deflate = false;
  entry.wrong_crc = true;
}

INSTANTIATE_TEST_SUITE_P(
    EmptyEntries, FailingEntryAmongMany,
    ::testing::Values(FailingEntry{"unknown_method", 103, empty_of_an_unknown_method, unsupported,
                                   false},
                      FailingEntry{"wrong_crc", 104, empty_with_a_wrong_crc, write_failure, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A failure that only writing finds (here a folder where a file goes), while
// reading is far ahead: it stops both, and nothing after it is written.
TEST(ExtractZxp, AWriteFailureStopsTheReadingAheadToo) {
  Sandbox sandbox;
  // The folder entry "sub/" comes before the file entry "sub", so creating the file fails on an
  // existing folder. By then a.txt and b.txt have already been written.
  std::vector<MadeEntry> entries = {{"a.txt", "a"}, {"sub/", ""}, {"b.txt", "b"}, {"sub", "x"}};
  // Far more after it than is ever read ahead.
  for (int i = 0; i < 12; ++i) {
    // Twelve entries of 3 MiB each (36 MiB in all), filled with the letters 'a' through 'l', so
    // the failing entry has plenty of data queued behind it.
    entries.push_back({fmt::format("big{:02}.bin", i), std::string(std::size_t{3} << 20, 'a' + i)});
  }
  platform::Path zip = sandbox.root() / "blocked.zip";
  write_made_zip(zip, entries);
  platform::Path dest = sandbox.root() / "dest";

  auto result = extract_zxp(zip, dest);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::StartsWith("Failed to create file " +
                                                    platform::path_to_text(dest / "sub") + ": "));
  // "sub" is a folder, which files_below does not list, and none of the big entries may appear.
  EXPECT_EQ(files_below(dest), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(fs::remove(zip));
}

TEST(ExtractZxp, ManyEntriesUnpackWhole) {
  Sandbox sandbox;
  std::vector<MadeEntry> entries = testing::many_made_entries(200);
  platform::Path zip = sandbox.root() / "many.zip";
  write_made_zip(zip, entries);
  platform::Path dest = sandbox.root() / "dest";
  auto result = extract_zxp(zip, dest);
  ASSERT_TRUE(result) << result.error();
  expect_exactly_the_files_before(dest, entries, entries.size());
}

// LARGE FILE (sparse, a few kilobytes on disk): a package of 4.5 GiB whose
// later entries and central directory lie past 4 GiB, behind a gap that no
// entry holds, unpacks whole, as fast as a small one.
TEST(ExtractZxp, LargePackageUnpacksEntriesPastFourGiB) {
  Sandbox sandbox;
  std::vector<MadeEntry> entries = testing::many_made_entries(40);
  // 9 << 29 is 9 × 512 MiB = 4.5 GiB of gap before entry 20. Entries 20..39 and the central
  // directory therefore sit at offsets too large for 32 bits.
  entries[20].gap_before = std::uint64_t{9} << 29;
  platform::Path zip = sandbox.root() / "large.zip";
  write_made_zip(zip, entries);
  ASSERT_GT(fs::file_size(zip), std::uint64_t{9} << 29);
  platform::Path dest = sandbox.root() / "dest";
  auto result = extract_zxp(zip, dest);
  ASSERT_TRUE(result) << result.error();
  expect_exactly_the_files_before(dest, entries, entries.size());
}

// ---- install_from_url ----

// Serves the fixtures by name, and a few answers that are not packages.
class PackageServer {
 public:
  // Each route is registered before start(). Handlers run on the server's threads, which is why
  // the request count is atomic.
  PackageServer() {
    local_.server().Get(R"(/pkg/(.+))",
                        [this](const httplib::Request& req, httplib::Response& res) {
                          ++requests_;
                          // The captured text after /pkg/ names the fixture. A name that does not
                          // exist gets a 404 with no body.
                          std::string name = req.matches[1];
                          if (!fs::exists(fixture(name))) {
                            res.status = 404;
                            return;
                          }
                          res.set_content(read_file(fixture(name)), "application/octet-stream");
                        });
    local_.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "application/octet-stream");
    });
    // Promises 100 bytes, sends 5 and drops the connection.
    local_.server().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      // Returning false after 5 of the 100 promised bytes ends the response early. The client has
      // already received the head, so the failure appears while it reads the body.
      res.set_content_provider(100, "application/octet-stream",
                               [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write("hello", 5);
                                 return false;
                               });
    });
    local_.start();
  }
  std::string url(std::string_view path) const { return local_.base_url() + std::string(path); }
  int requests() const { return requests_; }

 private:
  LocalServer local_;
  std::atomic<int> requests_ = 0;
};

// Returns the PlayerDebugMode value under the current user's key, or nothing if the key or the
// value is absent.
std::optional<platform::registry::Value> debug_mode_value(std::string_view key) {
  auto opened = platform::registry::open_key(platform::registry::Root::CurrentUser, key);
  if (!opened) return std::nullopt;
  auto value = opened->query_value("PlayerDebugMode");
  if (!value) return std::nullopt;
  return *value;
}

class Install : public ::testing::Test {
 protected:
  // Both folders sit inside the sandbox's roaming app data. The install creates the extensions
  // folder and replaces the plugin folder inside it.
  platform::Path extensions() const { return sandbox_.roaming_app_data() / "Adobe/CEP/extensions"; }
  platform::Path plugin() const { return extensions() / "com.brelvix.illustrator.cep"; }
  Sandbox sandbox_;
  PackageServer packages_;
};

TEST_F(Install, WholeInstallLogsEachStepAndLeavesTheExtension) {
  LogCapture log;
  std::string url = packages_.url("/pkg/package_v1.zxp");
  auto result = install_from_url("1.2.3", url);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->version, "1.2.3");

  std::vector<std::string> lines = log.lines_of(kTarget);
  ASSERT_EQ(lines.size(), 19u) << ::testing::PrintToString(lines);
  std::string zxp_line = lines[4];
  lines[4] = "(saved)";
  std::vector<std::string> expected = {
      "[INFO] Starting plugin installation: version=1.2.3, url=" + url,
      "[INFO] Downloading plugin from " + url,
      "[INFO] Download response received, reading body",
      "[INFO] Downloaded " + std::to_string(fs::file_size(fixture("package_v1.zxp"))) + " bytes",
      "(saved)",
      "[INFO] Target plugin directory: " + plugin().string(),
      "[INFO] CEP extensions directory: " + extensions().string(),
      "[INFO] Extracting ZXP archive to " + plugin().string(),
      "[INFO] ZXP archive contains 5 entries",
      "[INFO] ZXP extraction complete",
      "[INFO] Version file written: 1.2.3",
      "[INFO] Enabling Illustrator debug mode (unsigned CEP extensions)",
      "[INFO] Set PlayerDebugMode=1 for SOFTWARE\\Adobe\\CSXS.12",
      "[INFO] Set PlayerDebugMode=1 for SOFTWARE\\Adobe\\CSXS.11",
      "[INFO] Set PlayerDebugMode=1 for SOFTWARE\\Adobe\\CSXS.10",
      "[INFO] Set PlayerDebugMode=1 for SOFTWARE\\Adobe\\CSXS.9",
      "[INFO] Set PlayerDebugMode=1 for SOFTWARE\\Adobe\\CSXS.8",
      "[INFO] Debug mode enabled successfully",
      "[INFO] Plugin installation completed successfully: version=1.2.3",
  };
  EXPECT_EQ(lines, expected);
  const std::string saved_in =
      "[INFO] ZXP saved to temporary file: " + platform::path_to_text(sandbox_.temp()) +
      platform::path_separator();
  ASSERT_TRUE(zxp_line.starts_with(saved_in)) << zxp_line;
  // A backslash separator has to be doubled to match literally in the regex.
  const std::string separator = platform::path_separator() == '\\' ? "\\\\" : "/";
  EXPECT_TRUE(std::regex_match(zxp_line.substr(saved_in.size()),
                               std::regex("\\.tmp[A-Za-z0-9]{6}" + separator + "plugin\\.zxp")))
      << zxp_line;

  EXPECT_EQ(read_file(plugin() / ".brelvix-version"), "1.2.3");
  EXPECT_EQ(files_below(plugin()),
            (std::vector<std::string>{".brelvix-version", "CSXS/manifest.xml", "index.html",
                                      "js/main.js"}));
  for (std::string_view key :
       {"SOFTWARE\\Adobe\\CSXS.12", "SOFTWARE\\Adobe\\CSXS.11", "SOFTWARE\\Adobe\\CSXS.10",
        "SOFTWARE\\Adobe\\CSXS.9", "SOFTWARE\\Adobe\\CSXS.8"}) {
    auto value = debug_mode_value(key);
    ASSERT_TRUE(value) << key;
    EXPECT_EQ(value->type, platform::registry::type::kSz);
    // Each key holds a string value whose bytes are the character '1' and a terminator, two bytes
    // each.
    EXPECT_EQ(value->data, (std::vector<std::uint8_t>{'1', 0, 0, 0})) << key;
  }
  // The downloaded package and its temp folder are gone once the install finishes.
  EXPECT_TRUE(fs::is_empty(sandbox_.temp()));
}

// The second install drops both the user's file and js/main.js from the first package: the folder
// is replaced as a whole, not merged.
TEST_F(Install, SecondInstallReplacesTheFolderWhole) {
  ASSERT_TRUE(install_from_url("1.2.3", packages_.url("/pkg/package_v1.zxp")));
  write_file(plugin() / "user-added.txt", "left over");
  LogCapture log;
  auto second = install_from_url("1.2.4-beta", packages_.url("/pkg/package_v2.zxp"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(files_below(plugin()),
            (std::vector<std::string>{".brelvix-version", "CSXS/manifest.xml", "index.html"}));
  EXPECT_EQ(read_file(plugin() / ".brelvix-version"), "1.2.4-beta");
  EXPECT_EQ(read_file(plugin() / "index.html"), "<html>v2</html>\n");
  EXPECT_THAT(log.lines_of(kTarget), ::testing::Contains("[INFO] Removing old plugin directory"));
  EXPECT_TRUE(fs::is_empty(sandbox_.temp()));
}

// A 404 is detected before the old folder is removed, so version 1.2.3 stays installed, and the
// error is the last line logged.
TEST_F(Install, StatusOutsideSuccessKeepsTheOldExtension) {
  ASSERT_TRUE(install_from_url("1.2.3", packages_.url("/pkg/package_v1.zxp")));
  LogCapture log;
  auto result = install_from_url("2.0.0", packages_.url("/pkg/no-such.zxp"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Download failed with HTTP status 404 Not Found");
  EXPECT_EQ(log.lines_of(kTarget).back(), "[ERROR] " + result.error());
  EXPECT_EQ(read_file(plugin() / ".brelvix-version"), "1.2.3");
  EXPECT_TRUE(fs::is_empty(sandbox_.temp()));
}

// An unparsable URL and a closed port both fail during download. The temp folder stays empty and
// the extensions folder is never created.
TEST_F(Install, DownloadFailuresNameTheirCause) {
  auto not_url = install_from_url("1", "not a url");
  ASSERT_FALSE(not_url);
  EXPECT_EQ(not_url.error(), "Failed to download plugin: builder error");
  std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/p.zxp";
  auto unreachable = install_from_url("1", closed);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(),
            "Failed to download plugin: error sending request for url (" + closed + ")");
  EXPECT_TRUE(fs::is_empty(sandbox_.temp()));
  EXPECT_FALSE(fs::exists(extensions()));
}

// Here the log stops at the response-head line, followed by the error. Nothing after download
// runs, so the old version stays.
TEST_F(Install, BodyCutShortIsLoggedAfterTheResponseHead) {
  ASSERT_TRUE(install_from_url("1.2.3", packages_.url("/pkg/package_v1.zxp")));
  LogCapture log;
  std::string url = packages_.url("/cut");
  auto result = install_from_url("2", url);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to read download body: error decoding response body");
  EXPECT_EQ(log.lines_of(kTarget),
            (std::vector<std::string>{"[INFO] Starting plugin installation: version=2, url=" + url,
                                      "[INFO] Downloading plugin from " + url,
                                      "[INFO] Download response received, reading body",
                                      "[ERROR] " + result.error()}));
  EXPECT_EQ(read_file(plugin() / ".brelvix-version"), "1.2.3");
  EXPECT_TRUE(fs::is_empty(sandbox_.temp()));
}

TEST_F(Install, EmptyOrNonZipBodyFailsAfterTheOldFolderIsGone) {
  ASSERT_TRUE(install_from_url("1.2.3", packages_.url("/pkg/package_v1.zxp")));
  // "/empty" returns no bytes and the fixture script is text, not a zip. Both fail only when the
  // archive is read, which comes after the old plugin folder has been removed.
  for (const char* path : {"/empty", "/pkg/make_fixtures.sh"}) {
    LogCapture log;
    auto result = install_from_url("2", packages_.url(path));
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), "Failed to read ZXP archive: Not a zip archive") << path;
    if (std::string_view(path) == "/empty") {
      EXPECT_THAT(log.lines_of(kTarget), ::testing::Contains("[INFO] Downloaded 0 bytes"));
    }
    EXPECT_FALSE(fs::exists(plugin())) << path;
    EXPECT_TRUE(fs::is_empty(sandbox_.temp())) << path;
  }
}

// With zero entries, extract_zxp succeeds without creating the plugin folder. Writing the version
// file into that missing folder then fails with path-not-found, leaving only the extensions folder
// behind.
TEST_F(Install, ArchiveWithoutEntriesFailsAtTheVersionFile) {
  auto result = install_from_url("1.0", packages_.url("/pkg/empty_python.zip"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to write version file: " +
                                testing::system_text(testing::SystemError::PathNotFound));
  EXPECT_TRUE(fs::is_directory(extensions()));
  EXPECT_FALSE(fs::exists(plugin()));
}

// The package ships its own version file, and it is overwritten with the version given to
// install_from_url.
TEST_F(Install, PackageVersionFileIsReplaced) {
  ASSERT_TRUE(install_from_url("1.2.3", packages_.url("/pkg/version_inside.zxp")));
  EXPECT_EQ(read_file(plugin() / ".brelvix-version"), "1.2.3");
}

TEST_F(Install, UnwritableRegistryKeysAreSkipped) {
  // One denied key is logged at DEBUG and skipped. The install still succeeds, and the keys on
  // either side of it get their value.
  sandbox_.deny_registry_key("HKEY_CURRENT_USER\\SOFTWARE\\Adobe\\CSXS.10");
  LogCapture log;
  ASSERT_TRUE(install_from_url("1.2.3", packages_.url("/pkg/package_v1.zxp")));
  auto lines = log.lines_of(kTarget);
  auto denied = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with(
        "[DEBUG] Failed to create/open registry key SOFTWARE\\Adobe\\CSXS.10: ");
  });
  EXPECT_NE(denied, lines.end()) << ::testing::PrintToString(lines);
  EXPECT_FALSE(debug_mode_value("SOFTWARE\\Adobe\\CSXS.10"));
  EXPECT_TRUE(debug_mode_value("SOFTWARE\\Adobe\\CSXS.9"));
  EXPECT_TRUE(debug_mode_value("SOFTWARE\\Adobe\\CSXS.12"));
}

TEST_F(Install, UndeterminedAppDataStopsBeforeAnyChange) {
  // With APPDATA unset, the install fails with its own message and the temp folder stays empty.
  sandbox_.forget("APPDATA");
  auto result = install_from_url("1", packages_.url("/pkg/package_v1.zxp"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not determine APPDATA directory");
  EXPECT_TRUE(fs::is_empty(sandbox_.temp()));
}

TEST(ErrorFormatters, NameTheStepAndTheSystemError) {
  Sandbox sandbox;
  LogCapture log;
  using testing::SystemError;
  platform::OsError denied{testing::system_code(SystemError::AccessDenied)};
  const std::string denied_text = testing::system_text(SystemError::AccessDenied);
  EXPECT_EQ(parent_dir_error("/x/y", denied),
            "Failed to create parent directory /x/y: " + denied_text);
  // An OsResult built from {} holds success, so each formatter returns an empty expected.
  EXPECT_TRUE(remove_old_plugin_dir_error({}));
  EXPECT_EQ(remove_old_plugin_dir_error(std::unexpected(denied)).error(),
            "Failed to remove old plugin directory: " + denied_text);
  EXPECT_TRUE(create_extensions_dir_error({}));
  EXPECT_EQ(create_extensions_dir_error(std::unexpected(denied)).error(),
            "Failed to create extensions directory: " + denied_text);
  EXPECT_TRUE(write_version_file_error({}));
  EXPECT_EQ(write_version_file_error(
                std::unexpected(platform::OsError{testing::system_code(SystemError::DiskFull)}))
                .error(),
            "Failed to write version file: " + testing::system_text(SystemError::DiskFull));
  // Only the removal failure is logged.
  EXPECT_EQ(
      log.lines_of(kTarget),
      std::vector<std::string>{"[ERROR] Failed to remove old plugin directory: " + denied_text});
}

}  // namespace
}  // namespace brelvix::installer
