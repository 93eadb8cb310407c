/*
 * Tests plug-in detection and removal against a sandboxed extensions folder. The PluginFolders
 * fixture builds folders under the sandbox's roaming application data, each with an optional
 * manifest and version file, and captures log records so tests can match exact messages. Most
 * tests run check_plugin_status and remove_plugin_dirs on the same layout, so both are held to the
 * same idea of which folders count. Where two matching folders exist, the tests read the system's
 * listing order first, because the results depend on it. Table-driven tests clear the extensions
 * folder on each round and use a fresh LogCapture, so each case sees only its own records.
 */
#include "installer/status.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/paths.h"
#include "installer/removal.h"
#include "logging/file_logger.h"
#include "support/log_capture.h"
#include "support/sandbox.h"
#include "support/system_texts.h"
#include "support/undeletable.h"

namespace brelvix::installer {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// The installer's log target; records are matched against it literally.
constexpr const char* kTarget = "qbauzlc_jqecrj_installer::installer";

// Spelled out instead of taken from bundle_marker(), so the tests pin the exact text the manifest
// must hold.
const std::string kMarker = R"(ExtensionBundleId="com.brelvix.illustrator.cep")";

// The default version attribute of 9.9.9 differs from every version file used, so a test can tell
// which source the reported version came from.
std::string manifest_with(const std::string& bundle_attribute,
                          const std::string& version_attr = R"(ExtensionBundleVersion="9.9.9")") {
  return "<?xml version=\"1.0\"?>\n<ExtensionManifest " + bundle_attribute + " " + version_attr +
         ">\n</ExtensionManifest>\n";
}

class PluginFolders : public ::testing::Test {
 protected:
  // The location extensions_dir() is expected to resolve to inside the sandbox;
  // ExtensionsDirTextIsThePath checks that the two agree.
  fs::path extensions() const { return sandbox.roaming_app_data() / "Adobe/CEP/extensions"; }

  // With no manifest the folder has no CSXS/manifest.xml. With no version file there is no
  // .brelvix-version, which forces the manifest fallback.
  fs::path add_folder(const std::string& name, const std::optional<std::string>& manifest,
                      const std::optional<std::string>& version_file = std::nullopt) {
    fs::path folder = extensions() / name;
    fs::create_directories(folder);
    if (manifest) write_file(folder / "CSXS/manifest.xml", *manifest);
    if (version_file) write_file(folder / ".brelvix-version", *version_file);
    return folder;
  }

  // The folder names of the extensions folder in the order the system lists them.
  std::vector<std::string> listing_order() const {
    // Lists with the same kind of iterator that extension_entries uses, so the names come in the
    // order the scan sees them.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(extensions())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Declared before the capture, so the sandbox is set up first and torn down last.
  testing::Sandbox sandbox;
  testing::LogCapture capture;
};

// A missing folder is a success with installed false and no version, and removal also succeeds
// with nothing to do.
TEST_F(PluginFolders, NoExtensionsFolderMeansNotInstalledAndNothingToRemove) {
  auto status = check_plugin_status();
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_FALSE(status->installed);
  EXPECT_FALSE(status->version.has_value());
  EXPECT_TRUE(capture.has("INFO", kTarget,
                          "CEP extensions directory does not exist: " + extensions().string()));

  EXPECT_TRUE(remove_plugin_dirs().has_value());
  EXPECT_TRUE(
      capture.has("INFO", kTarget, "Extensions directory does not exist, nothing to uninstall"));
}

// A plain file at the extensions path passes the existence check but cannot be listed. Status and
// removal both pass on the same listing error text.
TEST_F(PluginFolders, ExtensionsFolderThatIsAFileCannotBeListed) {
  write_file(extensions(), "not a folder");
  const std::string expected = "Failed to read extensions directory: " +
                               testing::system_text(testing::SystemError::NotADirectory);
  auto status = check_plugin_status();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), expected);
  auto removed = remove_plugin_dirs();
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), expected);
}

// The missing-APPDATA text reaches all three callers unchanged.
TEST_F(PluginFolders, UndeterminedAppDataIsPassedOn) {
  sandbox.forget("APPDATA");
  EXPECT_EQ(check_plugin_status().error(), "Could not determine APPDATA directory");
  EXPECT_EQ(remove_plugin_dirs().error(), "Could not determine APPDATA directory");
  EXPECT_EQ(extensions_dir_text().error(), "Could not determine APPDATA directory");
}

TEST_F(PluginFolders, ExtensionsDirTextIsThePath) {
  EXPECT_EQ(extensions_dir_text().value(), extensions().string());
}

// The marker in the manifest decides, not the folder name. The version file's trailing line feed
// is trimmed. Removal takes only the matching folder, and a later check then reports not
// installed.
TEST_F(PluginFolders, FolderOfAnotherNameWithTheMarkerCountsAndIsRemoved) {
  add_folder("Brelvix Panel (copy)", manifest_with(kMarker), "2.4.0\n");
  add_folder("com.other.panel", manifest_with(R"(ExtensionBundleId="com.other.panel")"));

  auto status = check_plugin_status();
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_TRUE(status->installed);
  EXPECT_EQ(status->version, "2.4.0");
  EXPECT_TRUE(capture.has(
      "INFO", kTarget,
      R"(Plugin found in Brelvix Panel (copy): installed=true, version=Some("2.4.0"))"));

  ASSERT_TRUE(remove_plugin_dirs().has_value());
  EXPECT_FALSE(fs::exists(extensions() / "Brelvix Panel (copy)"));
  EXPECT_TRUE(fs::exists(extensions() / "com.other.panel/CSXS/manifest.xml"));
  EXPECT_TRUE(capture.has(
      "INFO", kTarget,
      "Removing plugin directory: " + (extensions() / "Brelvix Panel (copy)").string()));
  EXPECT_TRUE(capture.has("INFO", kTarget, "Plugin uninstallation completed"));

  auto after = check_plugin_status();
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->installed);
  EXPECT_TRUE(
      capture.has("INFO", kTarget, "Plugin not found in any subdirectory: installed=false"));
}

// Both folders match, so status reports one of them but removal takes both.
TEST_F(PluginFolders, OfTwoMatchesTheFirstListedIsReportedAndBothAreRemoved) {
  add_folder("first", manifest_with(kMarker), "1.0.0");
  add_folder("second", manifest_with(kMarker), "2.0.0");
  const std::vector<std::string> order = listing_order();
  ASSERT_EQ(order.size(), 2u);

  auto status = check_plugin_status();
  ASSERT_TRUE(status.has_value());
  // The scan returns its first match, so the expected version follows the listing order rather
  // than the names.
  EXPECT_EQ(status->version, order[0] == "first" ? "1.0.0" : "2.0.0");

  ASSERT_TRUE(remove_plugin_dirs().has_value());
  // Removal keeps going after the first match, so the folder ends up empty.
  EXPECT_TRUE(fs::is_empty(extensions()));
}

// A folder named like the bundle id but without a manifest is skipped with a debug record. A loose
// file holding the marker is skipped silently as NotFolder.
TEST_F(PluginFolders, BundleNamedFolderWithoutManifestIsIgnored) {
  fs::path folder = add_folder("com.brelvix.illustrator.cep", std::nullopt, "1.0.0");
  write_file(extensions() / "loose-file.xml", manifest_with(kMarker));

  auto status = check_plugin_status();
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->installed);
  EXPECT_TRUE(
      capture.has("DEBUG", kTarget, "Skipping com.brelvix.illustrator.cep: no CSXS/manifest.xml"));
  // No record at all may name the loose file, because NotFolder entries are skipped without
  // logging.
  for (const std::string& record : capture.records()) {
    EXPECT_EQ(record.find("loose-file"), std::string::npos) << record;
  }

  ASSERT_TRUE(remove_plugin_dirs().has_value());
  EXPECT_TRUE(fs::exists(folder / ".brelvix-version"));
  EXPECT_TRUE(fs::exists(extensions() / "loose-file.xml"));
}

// The first listed folder is removed before the second fails, which shows that removal stops at
// the failure.
TEST_F(PluginFolders, AFolderThatCannotBeRemovedStopsTheScan) {
  add_folder("first", manifest_with(kMarker), "1.0.0");
  add_folder("second", manifest_with(kMarker), "2.0.0");
  const std::vector<std::string> order = listing_order();
  ASSERT_EQ(order.size(), 2u);
  // The folder listed first removes; the second one fails part-way.
  write_file(extensions() / order[1] / "CSXS/held.dat", "x");
  // Holds the file so it cannot be deleted. The test stops with the reason when the hold cannot be
  // arranged.
  testing::Undeletable held(extensions() / order[1] / "CSXS/held.dat");
  ASSERT_TRUE(held.ready()) << held.why();

  auto removed = remove_plugin_dirs();
  ASSERT_FALSE(removed.has_value());
  const std::string expected =
      "Failed to remove plugin directory: " + platform::system_error_text(held.error_code());
  EXPECT_EQ(removed.error(), expected);
  EXPECT_TRUE(capture.has("ERROR", kTarget, expected));
  EXPECT_FALSE(fs::exists(extensions() / order[0]));
  EXPECT_TRUE(fs::exists(extensions() / order[1] / "CSXS/held.dat"));
  // No completion record is written after a failed removal.
  EXPECT_FALSE(capture.has("INFO", kTarget, "Plugin uninstallation completed"));
}

// When the first listed folder cannot be removed, the later folder stays untouched and is never
// logged as being removed.
TEST_F(PluginFolders, AFailedRemovalEndsTheScanBeforeLaterFolders) {
  add_folder("first", manifest_with(kMarker), "1.0.0");
  add_folder("second", manifest_with(kMarker), "2.0.0");
  const std::vector<std::string> order = listing_order();
  ASSERT_EQ(order.size(), 2u);
  write_file(extensions() / order[0] / "CSXS/held.dat", "x");
  testing::Undeletable held(extensions() / order[0] / "CSXS/held.dat");
  ASSERT_TRUE(held.ready()) << held.why();

  ASSERT_FALSE(remove_plugin_dirs().has_value());
  EXPECT_TRUE(fs::exists(extensions() / order[1] / "CSXS/manifest.xml"));
  EXPECT_TRUE(capture.has("INFO", kTarget,
                          "Removing plugin directory: " + (extensions() / order[0]).string()));
  EXPECT_FALSE(capture.has("INFO", kTarget,
                           "Removing plugin directory: " + (extensions() / order[1]).string()));
}

struct ManifestCase {
  const char* label;
  std::string manifest;
};

// Widens each ASCII character into a character followed by a zero byte, after the two-byte FF FE
// mark. For example, "a" becomes FF FE 'a' 00.
std::string utf16le_with_bom(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// Near misses of the marker fail because the match is exact. The UTF-16 and invalid UTF-8 cases
// keep the marker intact, but the manifest fails validation and reads as empty text. Every case
// counts as no marker and survives removal.
TEST_F(PluginFolders, ManifestsThatDoNotMatch) {
  const std::vector<ManifestCase> cases = {
      {"single quotes", manifest_with("ExtensionBundleId='com.brelvix.illustrator.cep'")},
      {"blanks around equals",
       manifest_with(R"(ExtensionBundleId = "com.brelvix.illustrator.cep")")},
      {"attribute case", manifest_with(R"(extensionBundleId="com.brelvix.illustrator.cep")")},
      {"id case", manifest_with(R"(ExtensionBundleId="com.Brelvix.illustrator.cep")")},
      {"utf-16 with bom", utf16le_with_bom(manifest_with(kMarker))},
      {"invalid utf-8 elsewhere", manifest_with(kMarker) + "\xC3\x28"},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared on each round so only this case's panel folder is scanned.
    fs::remove_all(extensions());
    add_folder("panel", c.manifest, "1.0.0");
    // A fresh capture so the debug record checked below belongs to this case.
    testing::LogCapture local;

    auto status = check_plugin_status();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->installed);
    EXPECT_TRUE(local.has("DEBUG", kTarget, "Skipping panel: manifest does not match bundle ID"));

    ASSERT_TRUE(remove_plugin_dirs().has_value());
    EXPECT_TRUE(fs::exists(extensions() / "panel/CSXS/manifest.xml"));
  }
}

struct VersionCase {
  const char* label;
  std::optional<std::string> version_file;
  std::string manifest_version_attr;
  std::string expected;
  std::string expected_debug;
};

TEST_F(PluginFolders, VersionFromTheVersionFileOrTheManifest) {
  const std::vector<VersionCase> cases = {
      {"trimmed file", " \t1.2.3\r\n", R"(ExtensionBundleVersion="9.9.9")", "1.2.3", R"("1.2.3")"},
      {"white space only", " \n\t\u00A0\u3000 ", R"(ExtensionBundleVersion="9.9.9")", "", R"("")"},
      {"byte-order mark kept",
       "\xEF\xBB\xBF"
       "1.0.0\n",
       R"(ExtensionBundleVersion="9.9.9")",
       "\xEF\xBB\xBF"
       "1.0.0",
       "\"\\u{feff}1.0.0\""},
      {"escapes in debug form", "a\"b\\c\td", "", "a\"b\\c\td", R"("a\"b\\c\td")"},
      {"manifest version", std::nullopt, R"(ExtensionBundleVersion=" 3.0 ")", " 3.0 ",
       R"(" 3.0 ")"},
      {"empty manifest version", std::nullopt, R"(ExtensionBundleVersion="")", "", R"("")"},
      {"no closing quote", std::nullopt, R"(ExtensionBundleVersion="3.0)", "unknown",
       R"("unknown")"},
      {"no version attribute", std::nullopt, R"(Version="3.0")", "unknown", R"("unknown")"},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(extensions());
    // The manifest ends right after the attribute so that "no closing quote" has none at all.
    add_folder("panel", "<ExtensionManifest " + kMarker + " " + c.manifest_version_attr,
               c.version_file);
    // A local capture so the fallback record counted below comes only from this case.
    testing::LogCapture local;

    auto status = check_plugin_status();
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_TRUE(status->installed);
    EXPECT_EQ(status->version, c.expected);
    EXPECT_TRUE(
        local.has("INFO", kTarget,
                  "Plugin found in panel: installed=true, version=Some(" + c.expected_debug + ")"));
    // The fallback debug record appears exactly when there is no version file.
    EXPECT_EQ(
        local.has("DEBUG", kTarget, "No .brelvix-version file, reading version from manifest"),
        !c.version_file.has_value());
  }
}

// Two kinds of unreadable version file, invalid bytes and a folder at that name, both fail the
// check instead of falling back to the manifest.
TEST_F(PluginFolders, UnreadableVersionFileFailsTheCheck) {
  add_folder("bad-bytes", manifest_with(kMarker), "1.0\xFF");
  auto status = check_plugin_status();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "Failed to read version file: stream did not contain valid UTF-8");

  fs::remove_all(extensions());
  fs::path folder = add_folder("panel", manifest_with(kMarker));
  // The folder at the version file's path passes the existence check, so the read itself fails
  // with the system's is-a-directory text.
  fs::create_directories(folder / ".brelvix-version");
  status = check_plugin_status();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "Failed to read version file: " +
                                testing::system_text(testing::SystemError::IsADirectory));
}

// The first occurrence wins and entities are not decoded. An empty value is a result; an unclosed,
// single-quoted or lower-case attribute gives nullopt.
TEST(ManifestVersion, TextBetweenThePrefixAndTheNextQuote) {
  EXPECT_EQ(manifest_version(R"(<a ExtensionBundleVersion="1.2.3" Version="4"/>)"), "1.2.3");
  EXPECT_EQ(manifest_version(R"(ExtensionBundleVersion="a" ExtensionBundleVersion="b")"), "a");
  EXPECT_EQ(manifest_version(R"(ExtensionBundleVersion="&quot;x")"), "&quot;x");
  EXPECT_EQ(manifest_version(R"(ExtensionBundleVersion="")"), "");
  EXPECT_EQ(manifest_version(R"(ExtensionBundleVersion="1.0)"), std::nullopt);
  EXPECT_EQ(manifest_version(R"(ExtensionBundleVersion='1.0')"), std::nullopt);
  EXPECT_EQ(manifest_version(R"(extensionbundleversion="1.0")"), std::nullopt);
}

// remove_plugin_dir_error writes an ERROR record as it builds its text. The sandbox comes first so
// the capture sees records under it.
TEST(RemovePluginDirError, IsLoggedAtErrorAndReturned) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  const std::string text = remove_plugin_dir_error(
      platform::OsError{testing::system_code(testing::SystemError::AccessDenied)});
  EXPECT_EQ(text, "Failed to remove plugin directory: " +
                      testing::system_text(testing::SystemError::AccessDenied));
  EXPECT_TRUE(capture.has("ERROR", kTarget, text));
  // Unlike the removal error, this only formats the text.
  EXPECT_EQ(read_version_file_error("x"), "Failed to read version file: x");
}

}  // namespace
}  // namespace brelvix::installer
