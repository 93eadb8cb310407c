/*
 * Runs set_debug_mode against a sandboxed registry and checks what it leaves behind. Each fixture
 * test writes uninstall entries, which detection turns into installations. It then calls
 * set_debug_mode, reads back PlayerDebugMode under each CSXS.N key of HKEY_CURRENT_USER, and
 * compares the records logged under the debug-mode target in order. gtest builds the fixture anew
 * for each test, so each test gets its own Sandbox and LogCapture. The plain tests at the end pin
 * csxs_for_major, major_version and debug_form case by case, including the 32-bit bounds.
 */
#include "debug_mode/debug_mode.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "detection/detect.h"
#include "platform/registry.h"
#include "support/log_capture.h"
#include "support/sandbox.h"

namespace brelvix::debug_mode {
namespace {

namespace registry = platform::registry;
using ::testing::ElementsAre;

// One uninstall entry's inputs: the name feeds detection's year, and the version feeds the major
// that maps to a CSXS version.
struct Installed {
  std::string_view name;  // its DisplayName, which gives the year
  std::string_view version;
};

// One uninstall entry per installation, each in a folder of its own.
std::string uninstall_list(std::initializer_list<Installed> installed) {
  std::string body;
  // Numbers each entry's key ILST_n and its folder C:\Ai{n}, so no two entries share a folder and
  // detection's merge of equal folders drops none.
  int n = 0;
  for (const Installed& i : installed) {
    // {0} is used twice, once in the key name and once in the folder. The folder's backslash is
    // doubled because quoted export strings escape it, while section headers take single ones.
    body += fmt::format(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ILST_{0}]\n"
        "\"DisplayName\"=\"{1}\"\n\"DisplayVersion\"=\"{2}\"\n\"InstallLocation\"=\"C:\\\\Ai{0}"
        "\"\n\n",
        n++, i.name, i.version);
  }
  return body;
}

// PlayerDebugMode of one CSXS version: its type and text, or nothing when the
// key or the value is missing.
std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> player_debug_mode(int csxs) {
  // A missing CSXS.N key gives nothing here, which the tests use to show that a version was never
  // written.
  auto key = registry::open_key(registry::Root::CurrentUser,
                                fmt::format("SOFTWARE\\Adobe\\CSXS.{}", csxs));
  if (!key) return std::nullopt;
  auto value = key->query_value("PlayerDebugMode");
  if (!value) return std::nullopt;
  return std::pair(value->type, value->data);
}

// "1" or "0" as Windows stores a REG_SZ: UTF-16 with its NUL, 4 bytes.
std::pair<std::uint32_t, std::vector<std::uint8_t>> sz(char digit) {
  // The ASCII digit, then three zero bytes: the digit's high byte and the two-byte terminator.
  // Comparing the type and the raw bytes checks that the value was stored as REG_SZ, not only that
  // it reads as text.
  return {registry::type::kSz, {static_cast<std::uint8_t>(digit), 0, 0, 0}};
}

// The form a captured record is compared in: the level in brackets, the target, a colon, then the
// message.
std::string line(std::string_view level, std::string_view message) {
  return fmt::format("[{}] {}: {}", level, kLogTarget, message);
}

class SetDebugMode : public ::testing::Test {
 protected:
  testing::Sandbox sandbox_;
  testing::LogCapture log_;
};

// Version 29.3.1 has major 29, which maps to CSXS 11. CSXS.12 is checked to stay absent, so only
// the mapped version is written.
TEST_F(SetDebugMode, OneInstallationTurnsOnItsCsxsVersion) {
  sandbox_.write_registry(uninstall_list({{"Adobe Illustrator 2025", "29.3.1"}}));
  auto result = set_debug_mode(true);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "Debug mode enabled for: CSXS.11");
  EXPECT_EQ(player_debug_mode(11), sz('1'));
  EXPECT_EQ(player_debug_mode(12), std::nullopt);
  EXPECT_THAT(log_.records_of(kLogTarget),
              ElementsAre(line("INFO", "Setting debug mode: enable=true"),
                          line("INFO", "Detected CSXS versions: {11}"),
                          line("INFO", "Debug mode result: Debug mode enabled for: CSXS.11")));
}

// Writing "0" over an existing "1" must leave the key's other values alone. The message and the
// detected set list 11 before 12, although detection yields the 2026 entry (major 30, CSXS 12)
// first, because the versions are held in a std::set.
TEST_F(SetDebugMode, TurningOffWritesZeroForEveryVersionInAscendingOrder) {
  // Detection lists 2026 first; CSXS.12 exists already with "1".
  sandbox_.write_registry(
      uninstall_list({{"Adobe Illustrator 2025", "29.0"}, {"Adobe Illustrator 2026", "30.1"}}) +
      "[HKEY_CURRENT_USER\\SOFTWARE\\Adobe\\CSXS.12]\n"
      "\"PlayerDebugMode\"=\"1\"\n\"Other\"=\"kept\"\n\n");
  auto result = set_debug_mode(false);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "Debug mode disabled for: CSXS.11, CSXS.12");
  EXPECT_EQ(player_debug_mode(11), sz('0'));
  EXPECT_EQ(player_debug_mode(12), sz('0'));
  auto csxs12 = registry::open_key(registry::Root::CurrentUser, "SOFTWARE\\Adobe\\CSXS.12");
  ASSERT_TRUE(csxs12.has_value());
  EXPECT_EQ(registry::read_text_value(*csxs12, "Other"), "kept");
  EXPECT_THAT(
      log_.records_of(kLogTarget),
      ElementsAre(line("INFO", "Setting debug mode: enable=false"),
                  line("INFO", "Detected CSXS versions: {11, 12}"),
                  line("INFO", "Debug mode result: Debug mode disabled for: CSXS.11, CSXS.12")));
}

// Majors 25 and 28 both map to 11, so the set holds one entry and only one key is written.
TEST_F(SetDebugMode, MajorsSharingAVersionNameItOnce) {
  sandbox_.write_registry(
      uninstall_list({{"Adobe Illustrator 2021", "25.0"}, {"Adobe Illustrator 2024", "28.4"}}));
  EXPECT_EQ(set_debug_mode(true), "Debug mode enabled for: CSXS.11");
  EXPECT_EQ(player_debug_mode(11), sz('1'));
  EXPECT_THAT(log_.records_of(kLogTarget),
              ::testing::Contains(line("INFO", "Detected CSXS versions: {11}")));
}

// "+24.0" and "024" both read as 24 (CSXS 10), and "23" reads without any dot and maps to 9. The
// duplicate 24 collapses, leaving two versions.
TEST_F(SetDebugMode, SignedAndZeroPaddedMajorsMapLikeThePlainOne) {
  sandbox_.write_registry(uninstall_list({{"Adobe Illustrator 2020", "+24.0"},
                                          {"Adobe Illustrator 2020 Beta", "024"},
                                          {"Adobe Illustrator 2019", "23"}}));
  EXPECT_EQ(set_debug_mode(true), "Debug mode enabled for: CSXS.9, CSXS.10");
  EXPECT_EQ(player_debug_mode(9), sz('1'));
  EXPECT_EQ(player_debug_mode(10), sz('1'));
}

// 31 maps to nothing, an empty text and a leading space or minus do not read, and 21 lies below
// the table. With no CSXS version left, the call fails before writing anything, so no key under
// SOFTWARE is created and no "Detected" line is logged.
TEST_F(SetDebugMode, VersionsThatDoNotReadOrMapAddNothing) {
  sandbox_.write_registry(uninstall_list({{"Adobe Illustrator 2027", "31.0"},
                                          {"Adobe Illustrator 2022", ""},
                                          {"Adobe Illustrator 2023", " 27.0"},
                                          {"Adobe Illustrator 2023 Beta", "-27.0"},
                                          {"Adobe Illustrator 2021", "21.0"}}));
  auto result = set_debug_mode(true);
  EXPECT_EQ(result,
            std::unexpected(std::string(
                "Could not determine CSXS versions for the detected Illustrator installations.")));
  EXPECT_FALSE(registry::open_key(registry::Root::CurrentUser, "SOFTWARE\\Adobe").has_value());
  EXPECT_THAT(log_.records_of(kLogTarget),
              ElementsAre(line("INFO", "Setting debug mode: enable=true")));
}

// The unreadable entry is skipped rather than failing the call; 28 alone gives 11.
TEST_F(SetDebugMode, AnUnreadableVersionBesideAGoodOneIsPassedOver) {
  sandbox_.write_registry(
      uninstall_list({{"Adobe Illustrator 2025", "unknown"}, {"Adobe Illustrator 2024", "28.0"}}));
  EXPECT_EQ(set_debug_mode(true), "Debug mode enabled for: CSXS.11");
}

// An empty registry makes detection fail, and its error text is passed through unchanged; only the
// opening log line appears.
TEST_F(SetDebugMode, NoIllustratorGivesTheDetectionTextAndTouchesNoKey) {
  sandbox_.write_registry("");
  auto result = set_debug_mode(true);
  EXPECT_EQ(result, std::unexpected(std::string(detection::kNotInstalledError)));
  EXPECT_FALSE(registry::open_key(registry::Root::CurrentUser, "SOFTWARE\\Adobe").has_value());
  EXPECT_THAT(log_.records_of(kLogTarget),
              ElementsAre(line("INFO", "Setting debug mode: enable=true")));
}

// A refused CSXS.11 write drops that version from the message without a log line of its own. The
// call still succeeds because CSXS.12 was written.
TEST_F(SetDebugMode, AVersionWhoseKeyIsRefusedIsLeftOutSilently) {
  sandbox_.write_registry(
      uninstall_list({{"Adobe Illustrator 2025", "29.0"}, {"Adobe Illustrator 2026", "30.0"}}));
  sandbox_.deny_registry_key("HKEY_CURRENT_USER\\SOFTWARE\\Adobe\\CSXS.11");
  EXPECT_EQ(set_debug_mode(true), "Debug mode enabled for: CSXS.12");
  EXPECT_EQ(player_debug_mode(11), std::nullopt);
  EXPECT_EQ(player_debug_mode(12), sz('1'));
  EXPECT_THAT(log_.records_of(kLogTarget),
              ElementsAre(line("INFO", "Setting debug mode: enable=true"),
                          line("INFO", "Detected CSXS versions: {11, 12}"),
                          line("INFO", "Debug mode result: Debug mode enabled for: CSXS.12")));
}

// When every write fails, the result is kNothingUpdatedError, and the last record is at ERROR
// level with the prefix "Debug mode error: ".
TEST_F(SetDebugMode, NoVersionWrittenIsAnErrorWithItsLogLine) {
  sandbox_.write_registry(
      uninstall_list({{"Adobe Illustrator 2025", "29.0"}, {"Adobe Illustrator 2026", "30.0"}}));
  sandbox_.deny_registry_key("HKEY_CURRENT_USER\\SOFTWARE\\Adobe\\CSXS.11");
  sandbox_.deny_registry_key("HKEY_CURRENT_USER\\SOFTWARE\\Adobe\\CSXS.12");
  auto result = set_debug_mode(false);
  EXPECT_EQ(result,
            std::unexpected(std::string("Failed to update PlayerDebugMode for any CSXS version.")));
  EXPECT_THAT(
      log_.records_of(kLogTarget),
      ElementsAre(
          line("INFO", "Setting debug mode: enable=false"),
          line("INFO", "Detected CSXS versions: {11, 12}"),
          line("ERROR",
               "Debug mode error: Failed to update PlayerDebugMode for any CSXS version.")));
}

// Majors 22 to 24 map to 8 to 10, 25 through 29 share 11, and 30 gives 12. Every value outside
// that range gives nothing, 0 and the largest 32-bit value included.
TEST(CsxsForMajor, MapsMajors22To30) {
  const std::pair<std::uint32_t, std::optional<std::uint32_t>> cases[] = {
      {0, std::nullopt},
      {21, std::nullopt},
      {22, 8},
      {23, 9},
      {24, 10},
      {25, 11},
      {26, 11},
      {27, 11},
      {28, 11},
      {29, 11},
      {30, 12},
      {31, std::nullopt},
      {4294967295u, std::nullopt},
  };
  for (const auto& [major, csxs] : cases) {
    EXPECT_EQ(csxs_for_major(major), csxs) << major;
  }
}

// A leading '+' or leading zeros are accepted; a leading space or '-' are not. 4294967295 fits in
// 32 bits, while 4294967296 overflows and gives nothing. An empty text before the dot, as in ".24"
// and "", does not read.
TEST(MajorVersion, UnsignedNumberBeforeTheFirstFullStop) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"29.3.1", 29u},
      {"+24.0", 24u},
      {"024", 24u},
      {"24", 24u},
      {"4294967295.1", 4294967295u},
      {"4294967296.0", std::nullopt},
      {" 24.0", std::nullopt},
      {"-24.0", std::nullopt},
      {"unknown", std::nullopt},
      {".24", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [version, major] : cases) {
    EXPECT_EQ(major_version(version), major) << version;
  }
}

// The set orders its numbers, so {11, 9} prints as {9, 11}, and an empty set prints bare braces.
TEST(DebugForm, BracesAroundTheAscendingNumbers) {
  EXPECT_EQ(debug_form({}), "{}");
  EXPECT_EQ(debug_form({11}), "{11}");
  EXPECT_EQ(debug_form({11, 9}), "{9, 11}");
}

}  // namespace
}  // namespace brelvix::debug_mode
