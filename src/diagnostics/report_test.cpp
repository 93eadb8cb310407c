/*
 * Checks gathering and the report text against a sandboxed machine. FixtureMachine loads a
 * registry, a plug-in folder with a manifest and a version file, extra entries in the extensions
 * folder and an installer log from testdata. The tests then compare collect_diagnostic_info's
 * fields and build_report's output with a golden file. Other tests fill DiagnosticInfo by hand to
 * reach single report sections, walk each PlayerDebugMode value form, and pin describe_dir_entry
 * and finalize_zip_error. LoggingOff keeps gathering's own records out of the fixture log, so
 * log_text can be compared byte for byte.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "diagnostics/diagnostics.h"
#include "logging/file_logger.h"
#include "logging/log.h"
#include "platform/process.h"
#include "platform/self_process.h"
#include "support/sandbox.h"
#include "support/text.h"

namespace brelvix::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Fixture files are read from the source tree through the BRELVIX_SOURCE_DIR macro.
const fs::path kTestData = fs::path(BRELVIX_SOURCE_DIR) / "src/diagnostics/testdata";

// Searching resumes after the inserted text, so a replacement that contains `from` is not replaced
// again. Replacing "a" with "aa" in "a" gives "aa" and stops, since the next search starts at 2.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Gathering writes log records of its own; keep them out of the log under test.
class LoggingOff {
 public:
  // Saves the current level and restores it on destruction, so one test's setting does not reach
  // the next.
  LoggingOff() : saved_(log::max_level()) { log::set_max_level(log::LevelFilter::Off); }
  ~LoggingOff() { log::set_max_level(saved_); }

 private:
  log::LevelFilter saved_;
};

class FixtureMachine : public ::testing::Test {
 protected:
  // The entries Zeta.txt, alpha, alpha.txt and com.x exercise the byte-order sort of the listing.
  // Capitals sort first, and a folder name sorts before a longer file name with the same start.
  void SetUp() override {
    sandbox.write_registry(read_file(kTestData / "fixture_machine.reg"));
    const fs::path plugin = extensions() / "com.brelvix.illustrator.cep";
    write_file(plugin / "CSXS/manifest.xml", read_file(kTestData / "manifest.xml"));
    write_file(plugin / ".brelvix-version", "1.2.3\n");
    write_file(extensions() / "Zeta.txt", "z");
    fs::create_directories(extensions() / "alpha");
    write_file(extensions() / "alpha.txt", "a");
    fs::create_directories(extensions() / "com.x");
    write_file(*logging::log_file_path(), read_file(kTestData / "installer.log"));
  }
  fs::path extensions() const { return sandbox.roaming_app_data() / "Adobe/CEP/extensions"; }

  // Declared before logging_off, so logging is turned off after the sandbox is set up and restored
  // before the sandbox is torn down.
  testing::Sandbox sandbox;
  LoggingOff logging_off;
};

TEST_F(FixtureMachine, ReportMatchesTheGoldenText) {
  DiagnosticInfo info = collect_diagnostic_info();
  // The version command's real output varies by machine, so it is replaced with a fixed text for
  // the golden comparison.
  info.os_version = "Microsoft Windows [Version 10.0.22631.4317]";
  const auto when = timefmt::Clock::from_time_t(1714979289);  // 2024-05-06 07:08:09 UTC

  std::string expected = read_file(kTestData / "report_golden.txt");
  // The golden file holds placeholders for everything that depends on the sandbox path, the build
  // target or the local time zone.
  expected = replace_all(expected, "{extensions}", extensions().string());
  expected = replace_all(expected, "{os}", std::string(platform::target_os()));
  expected = replace_all(expected, "{arch}", std::string(platform::target_arch()));
  expected = replace_all(expected, "{timestamp}", timefmt::format_local(when, "%Y-%m-%d %H:%M:%S"));
  EXPECT_EQ(build_report(info, when), expected);
}

TEST_F(FixtureMachine, GatheringReadsTheMachine) {
  DiagnosticInfo info = collect_diagnostic_info();
  EXPECT_EQ(info.installer_version, "0.0.54");
  // The system the program was built for, as the start banner names it.
  EXPECT_EQ(info.os, platform::target_os());
  EXPECT_EQ(info.arch, platform::target_arch());

  // The expected text is obtained the same way read_os_version gets it, by running the command
  // again and trimming, so the test holds on any machine that can run the command.
  platform::CommandLine command = platform::os_version_command();
  auto run = platform::run_captured(command.program, command.args);
  ASSERT_TRUE(run.has_value()) << "cannot run " << command.program;
  EXPECT_EQ(info.os_version, std::string(text::trim(run->standard_output)));
  EXPECT_FALSE(info.os_version.empty());
  EXPECT_NE(info.os_version.back(), '\n');

  // The fixture registry yields two installations; only the first one's year is checked.
  ASSERT_EQ(info.illustrator_installations.size(), 2u);
  EXPECT_EQ(info.illustrator_installations[0].year, "2025");
  EXPECT_TRUE(info.plugin_installed);
  EXPECT_EQ(info.plugin_version, "1.2.3");
  EXPECT_EQ(info.cep_extensions_dir, extensions().string());
  EXPECT_EQ(info.plugin_install_dir, extensions().string() + "/com.brelvix.illustrator.cep");
  // Equal only because LoggingOff stops collect_diagnostic_info from appending its own record to
  // the fixture log.
  EXPECT_EQ(info.log_text, read_file(kTestData / "installer.log"));
}

// With APPDATA, LOCALAPPDATA and the registry gone, every fact takes its fallback, and the report
// must print each placeholder in its place.
TEST_F(FixtureMachine, UnreadableFactsFallBack) {
  sandbox.forget("APPDATA");
  sandbox.forget("LOCALAPPDATA");
  sandbox.write_registry("");

  DiagnosticInfo info = collect_diagnostic_info();
  EXPECT_TRUE(info.illustrator_installations.empty());
  EXPECT_FALSE(info.plugin_installed);
  EXPECT_FALSE(info.plugin_version.has_value());
  EXPECT_FALSE(info.plugin_install_dir.has_value());
  EXPECT_EQ(info.cep_extensions_dir, "unknown");
  EXPECT_EQ(info.log_text, "");
  ASSERT_EQ(info.debug_modes.size(), 5u);
  for (const DebugModeEntry& entry : info.debug_modes) EXPECT_FALSE(entry.on) << entry.csxs_name;

  const std::string report = build_report(info, timefmt::Clock::now());
  EXPECT_NE(report.find("--- Illustrator Installations ---\n  (none detected)\n\n"),
            std::string::npos);
  // With nothing installed, the Version and Install Directory lines are absent, so Installed is
  // followed directly by the extensions folder line.
  EXPECT_NE(
      report.find("\n--- Plugin Status ---\n  Installed: false\n  CEP Extensions Directory: "
                  "unknown\n\n--- CEP Extensions Directory Contents ---\n  (empty or does not "
                  "exist)\n\n--- Debug Mode"),
      std::string::npos);
  EXPECT_NE(report.find("--- Installer Logs ---\n  (no logs)\n\n=== End of Report ===\n"),
            std::string::npos);
}

struct DebugModeCase {
  const char* value;  // the registry text after "PlayerDebugMode"=, or nullptr for no key
  bool on;
};

// Only CSXS.10 is written, so only index 2 may be on. A text value counts when it decodes to
// exactly "1". A DWORD 1, binary data, "0", empty text and "1 " do not, and of the two
// multi-string cases only the first does.
TEST(DebugModes, OnlyATextValueOfOneIsOn) {
  const std::vector<DebugModeCase> cases = {
      {"\"1\"", true},
      {"dword:00000001", false},
      {"\"0\"", false},
      {"\"\"", false},
      {"\"1 \"", false},
      {"hex(2):31,00,00,00", true},
      {"hex(7):31,00,00,00,00,00", true},
      {"hex(7):31,00,00,00,31,00,00,00,00,00", false},
      {"hex:31,00,00,00", false},
      {nullptr, false},
  };
  for (const DebugModeCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "no key");
    testing::Sandbox sandbox;
    LoggingOff logging_off;
    // Each case gets a fresh sandbox; nullptr writes an empty registry, so the CSXS.10 key is
    // absent.
    sandbox.write_registry(c.value ? std::string("[HKEY_CURRENT_USER\\SOFTWARE\\Adobe\\CSXS.10]\n"
                                                 "\"PlayerDebugMode\"=") +
                                         c.value + "\n"
                                   : std::string());
    DiagnosticInfo info = collect_diagnostic_info();
    ASSERT_EQ(info.debug_modes.size(), 5u);
    const std::vector<std::string> names = {"CSXS.12", "CSXS.11", "CSXS.10", "CSXS.9", "CSXS.8"};
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(info.debug_modes[i].csxs_name, names[i]);
      EXPECT_EQ(info.debug_modes[i].on, i == 2 && c.on);
    }
  }
}

// The least an info needs for build_report: "unknown" as the extensions folder and no plug-in, so
// no manifest is read and the listing prints its placeholder.
DiagnosticInfo plain_info() {
  DiagnosticInfo info;
  info.installer_version = "0.0.54";
  info.os = "windows";
  info.os_version = "v";
  info.arch = "x86_64";
  info.cep_extensions_dir = "unknown";
  return info;
}

// plugin_install_dir is taken as given, so a manifest in another folder is not shown, and an empty
// but present plugin_version still prints a Version line. The second manifest is bytes that are
// not valid UTF-8, so the section prints the reader's error in place of the text.
TEST(Report, ManifestSectionFollowsTheDerivedInstallDirectory) {
  testing::Sandbox sandbox;
  const fs::path extensions = sandbox.roaming_app_data() / "Adobe/CEP/extensions";
  DiagnosticInfo info = plain_info();
  info.plugin_installed = true;
  info.plugin_version = "";
  info.cep_extensions_dir = extensions.string();
  info.plugin_install_dir = extensions.string() + "/com.brelvix.illustrator.cep";

  // The extension lives in a folder of another name: nothing at the derived path.
  write_file(extensions / "elsewhere/CSXS/manifest.xml", "<m/>");
  std::string report = build_report(info, timefmt::Clock::now());
  EXPECT_EQ(report.find("--- Plugin manifest.xml ---"), std::string::npos);
  EXPECT_NE(report.find("  Installed: true\n  Version: \n  Install Directory: "),
            std::string::npos);

  write_file(extensions / "com.brelvix.illustrator.cep/CSXS/manifest.xml", "\xFF\xFE<\0m\0/\0>\0");
  report = build_report(info, timefmt::Clock::now());
  EXPECT_NE(report.find("  elsewhere (dir)\n\n--- Plugin manifest.xml ---\n  (failed to read: "
                        "stream did not contain valid UTF-8)\n\n--- Debug Mode"),
            std::string::npos)
      << report;
}

// The missing folder and the same folder created empty must print the same placeholder.
TEST(Report, MissingAndEmptyExtensionsFoldersBothReadAsEmpty) {
  testing::Sandbox sandbox;
  DiagnosticInfo info = plain_info();
  info.cep_extensions_dir = (sandbox.root() / "missing").string();
  const std::string empty_listing =
      "--- CEP Extensions Directory Contents ---\n  (empty or does not exist)\n";
  EXPECT_NE(build_report(info, timefmt::Clock::now()).find(empty_listing), std::string::npos);
  fs::create_directories(sandbox.root() / "missing");
  EXPECT_NE(build_report(info, timefmt::Clock::now()).find(empty_listing), std::string::npos);
}

// Symbolic links are followed: a link to a folder is "dir" and a dangling link is "file". An
// invalid byte in a name becomes U+FFFD, which is EF BF BD in UTF-8, and an entry that failed
// gives nothing.
TEST(DescribeDirEntry, NamesFoldersAndCallsEverythingElseAFile) {
  testing::Sandbox sandbox;
  const fs::path root = sandbox.root();
  fs::create_directories(root / "folder");
  write_file(root / "file.txt", "x");
  fs::create_directory_symlink(root / "folder", root / "link-to-folder");
  fs::create_symlink(root / "nowhere", root / "dangling");

  EXPECT_EQ(describe_dir_entry(root / "folder"), "folder (dir)");
  EXPECT_EQ(describe_dir_entry(root / "file.txt"), "file.txt (file)");
  EXPECT_EQ(describe_dir_entry(root / "link-to-folder"), "link-to-folder (dir)");
  EXPECT_EQ(describe_dir_entry(root / "dangling"), "dangling (file)");
  EXPECT_EQ(describe_dir_entry(root / "bad\xFFname"), "bad\xEF\xBF\xBDname (file)");
  EXPECT_EQ(describe_dir_entry(std::unexpected(platform::OsError{5})), std::nullopt);
}

// The writer's text is kept whole after the fixed prefix.
TEST(FinalizeZipError, WrapsTheWritersText) {
  EXPECT_EQ(finalize_zip_error("Write error: No space left on device"),
            "Failed to finalize zip: Write error: No space left on device");
}

}  // namespace
}  // namespace brelvix::diagnostics
