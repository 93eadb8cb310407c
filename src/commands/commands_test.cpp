/*
 * Calls each command body directly in a sandbox and checks the exact reply dump or error text,
 * along with the records written. Registry text, app-data folders, temp and desktop are arranged
 * through the Sandbox, and system error wording comes from system_text, so expected strings follow
 * the running platform.
 */
#include "commands/commands.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/sandbox.h"
#include "support/stand_in_program.h"
#include "support/system_texts.h"

namespace brelvix::commands {
namespace {

using brelvix::testing::LogCapture;
using brelvix::testing::Sandbox;

// value() throws when the reply holds an error, so a refused command fails the test at the
// comparison instead of yielding a dump.
std::string dump(const Reply& reply) { return reply.value().dump(); }

// Registry text for one uninstall entry; the expected reply shows year 2025, version 29.3.1 and
// the install location taken from it.
constexpr std::string_view kOneIllustrator =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ILST_29]\n"
    "\"DisplayName\"=\"Adobe Illustrator 2025\"\n"
    "\"DisplayVersion\"=\"29.3.1\"\n"
    "\"InstallLocation\"=\"C:\\\\Program Files\\\\Adobe\\\\Adobe Illustrator 2025\"\n";

// The first record under kLogTarget must be the command's start line, which the body writes before
// detection runs.
TEST(Commands, DetectIllustratorAnswersTheListAsACompactArray) {
  Sandbox sandbox;
  sandbox.write_registry(kOneIllustrator);
  LogCapture capture;
  EXPECT_EQ(
      dump(detect_illustrator()),
      R"([{"year":"2025","version":"29.3.1","path":"C:\\Program Files\\Adobe\\Adobe Illustrator 2025"}])");
  ASSERT_FALSE(capture.records_of(kLogTarget).empty());
  EXPECT_EQ(capture.records_of(kLogTarget).front(),
            "[INFO] qbauzlc_jqecrj_installer::commands: Command: detect_illustrator");
}

// With no registry entry, the detection text comes back as the error unchanged.
TEST(Commands, DetectIllustratorRefusesWithTheDetectionText) {
  Sandbox sandbox;
  Reply reply = detect_illustrator();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(),
            "Adobe Illustrator is not installed. Please install it from Adobe Creative Cloud.");
}

TEST(Commands, PluginStatusOfAnAbsentPluginHasANullVersion) {
  Sandbox sandbox;
  EXPECT_EQ(dump(get_plugin_status()), R"({"installed":false,"version":null})");
}

// The manifest marks the folder as the plugin, and the reported version is the .brelvix-version
// text without its trailing newline.
TEST(Commands, PluginStatusOfAnInstalledPlugin) {
  Sandbox sandbox;
  auto folder = sandbox.roaming_app_data() / "Adobe/CEP/extensions/com.brelvix.illustrator.cep";
  testing::write_file(folder / "CSXS/manifest.xml",
                      "<ExtensionManifest ExtensionBundleId=\"com.brelvix.illustrator.cep\" "
                      "ExtensionBundleVersion=\"1.0.0\">");
  testing::write_file(folder / ".brelvix-version", "1.2.3\n");
  EXPECT_EQ(dump(get_plugin_status()), R"({"installed":true,"version":"1.2.3"})");
}

// Uninstall removes the whole extension folder; launch is given the folder above the program
// written at Support Files/Contents/Windows/Illustrator.exe, and its start record carries that
// path as given.
TEST(Commands, UninstallAndLaunchAnswerNull) {
  Sandbox sandbox;
  auto folder = sandbox.roaming_app_data() / "Adobe/CEP/extensions/com.brelvix.illustrator.cep";
  testing::write_file(folder / "CSXS/manifest.xml",
                      "<ExtensionManifest ExtensionBundleId=\"com.brelvix.illustrator.cep\">");
  EXPECT_EQ(dump(uninstall_plugin()), "null");
  EXPECT_FALSE(std::filesystem::exists(folder));

  auto program = sandbox.root() / "ai/Support Files/Contents/Windows/Illustrator.exe";
  testing::write_stand_in_program(program);
  LogCapture capture;
  EXPECT_EQ(dump(launch_illustrator((sandbox.root() / "ai").string())), "null");
  EXPECT_EQ(capture.records_of(kLogTarget).front(),
            "[INFO] qbauzlc_jqecrj_installer::commands: Command: launch_illustrator path=" +
                (sandbox.root() / "ai").string());
}

// The path does not exist, so the error is the worker's prefix followed by the system's not-found
// text.
TEST(Commands, LaunchFailureArrivesAsTheWorkersText) {
  Sandbox sandbox;
  Reply reply = launch_illustrator((sandbox.root() / "nothing here").string());
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "Failed to launch Illustrator: " +
                               testing::system_text(testing::SystemError::NotFound));
}

// The first call finds no cache folder and answers the fixed message; once a folder exists it is
// removed completely, and the answer is still a string.
TEST(Commands, ClearCepCacheAnswersTheMessageAsAJsonString) {
  Sandbox sandbox;
  EXPECT_EQ(dump(clear_cep_cache()), R"("CEP cache directory does not exist. Nothing to clear.")");
  std::filesystem::create_directories(sandbox.temp() / "cep_cache/x");
  Reply cleared = clear_cep_cache();
  ASSERT_TRUE(cleared.has_value());
  EXPECT_TRUE(cleared->is_string());
  EXPECT_FALSE(std::filesystem::exists(sandbox.temp() / "cep_cache"));
}

// The zip lands on the sandbox desktop; without XDG_DESKTOP_DIR no desktop is found and that text
// is the error as is.
TEST(Commands, CollectDiagnosticsAnswersTheZipPathAsAJsonString) {
  Sandbox sandbox;
  Reply reply = collect_diagnostics();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  ASSERT_TRUE(reply->is_string());
  std::string path = reply->get<std::string>();
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(std::filesystem::path(path).parent_path(), sandbox.desktop());

  sandbox.forget("XDG_DESKTOP_DIR");
  Reply failed = collect_diagnostics();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Could not determine Desktop directory");
}

// Each case gets its own LogCapture, so exactly one record per call is expected; "WARN" and
// "warning" log at INFO, and an empty message keeps the "[frontend] " prefix.
TEST(Commands, WriteLogMapsTheLevelWordExactly) {
  Sandbox sandbox;
  struct Case {
    std::string level, message, record;
  } cases[] = {
      {"error", "e", "[ERROR] qbauzlc_jqecrj_installer::commands: [frontend] e"},
      {"warn", "w", "[WARN] qbauzlc_jqecrj_installer::commands: [frontend] w"},
      {"WARN", "upper", "[INFO] qbauzlc_jqecrj_installer::commands: [frontend] upper"},
      {"warning", "long", "[INFO] qbauzlc_jqecrj_installer::commands: [frontend] long"},
      {"debug", "d", "[DEBUG] qbauzlc_jqecrj_installer::commands: [frontend] d"},
      {"info", "", "[INFO] qbauzlc_jqecrj_installer::commands: [frontend] "},
      {"", "no level", "[INFO] qbauzlc_jqecrj_installer::commands: [frontend] no level"},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    EXPECT_EQ(dump(write_log(c.level, c.message)), "null");
    EXPECT_EQ(capture.records(), std::vector<std::string>{c.record}) << c.level;
  }
}

}  // namespace
}  // namespace brelvix::commands
