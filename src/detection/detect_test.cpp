/*
 * Checks detection end to end. Each test writes a registry export into a sandbox, may create
 * folders under the fixed program folder, then compares the detected records and log lines. The
 * helper functions build export text for each of the four sources. The plain tests pin the text
 * helpers case by case: command parsing, the folder walk, folder keys, year and version mapping,
 * ordering, filtering and JSON output. gtest builds a fresh Sandbox and LogCapture for each
 * fixture test. The loop tests call write_registry once per case and expect only that case's
 * record, so each call must replace the previous contents.
 */
#include "detection/detect.h"

#include <filesystem>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/log_capture.h"
#include "support/sandbox.h"

namespace brelvix::detection {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A text as a quoted value of a registry export.
std::string reg_text(std::string_view text) {
  // Quotes the text and escapes backslashes and double quotes, as export strings need: C:\A
  // becomes "C:\\A".
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The two list roots that detection reads, the 64-bit one first.
constexpr std::string_view kUninstall =
    R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)";
constexpr std::string_view kUninstallWow =
    R"(HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall)";

std::string uninstall_entry(std::string_view list, std::string_view name,
                            std::string_view display_name, std::string_view display_version,
                            std::string_view location) {
  // One export section holding the three values the uninstall source reads.
  return fmt::format(
      "[{}\\{}]\n\"DisplayName\"={}\n\"DisplayVersion\"={}\n\"InstallLocation\"={}\n\n", list, name,
      reg_text(display_name), reg_text(display_version), reg_text(location));
}

std::string prog_id_command(std::string_view prog_id, std::string_view command) {
  // "@=" sets the key's default value, which the ProgID source reads as the open command.
  return fmt::format("[HKEY_CLASSES_ROOT\\{}\\shell\\open\\command]\n@={}\n\n", prog_id,
                     reg_text(command));
}

std::string cur_ver(std::string_view prog_id) {
  // CurVer's default value names the ProgID to use.
  return fmt::format("[HKEY_CLASSES_ROOT\\Adobe.Illustrator\\CurVer]\n@={}\n\n", reg_text(prog_id));
}

std::string adobe_version_key(std::string_view name, std::string_view install_path) {
  return fmt::format(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Adobe\\Illustrator\\{}]\n\"InstallPath\"={}\n\n", name,
      reg_text(install_path));
}

// The form a captured record is compared in: the level in brackets, the target, then the message.
std::string target_line(std::string_view level, std::string_view message) {
  return fmt::format("[{}] {}: {}", level, kLogTarget, message);
}

IllustratorInstallation record(std::string_view year, std::string_view version,
                               std::string_view path) {
  return {std::string(year), std::string(version), std::string(path)};
}

class DetectInstallations : public ::testing::Test {
 protected:
  testing::Sandbox sandbox_;
  testing::LogCapture log_;

  // Records a failure with the error text when detection fails, but still returns a list (an empty
  // one). The caller's matcher then reports a readable mismatch instead of the test ending on an
  // exception.
  std::vector<IllustratorInstallation> detect_ok() {
    auto found = detect_installations();
    EXPECT_TRUE(found.has_value()) << found.error();
    return found.value_or(std::vector<IllustratorInstallation>{});
  }

  // A folder below "C:\Program Files\Adobe", with Illustrator.exe when asked.
  platform::Path program_folder(std::string_view name, bool with_executable) {
    // Uses the same fixed_windows_path call as detection, so both reach the same place in the
    // sandbox.
    platform::Path folder =
        platform::join(platform::fixed_windows_path("C:\\Program Files\\Adobe"), name);
    std::filesystem::create_directories(folder);
    if (with_executable) {
      // Detection only checks that this file exists; its content does not matter.
      testing::write_file(platform::join(folder, "Support Files/Contents/Windows/Illustrator.exe"),
                          "MZ");
    }
    return folder;
  }
};

// With nothing found, only the count line and the warning appear: no Found lines and no
// after-filtering line.
TEST_F(DetectInstallations, NothingFoundFailsWithTheNotInstalledText) {
  sandbox_.write_registry("");
  auto found = detect_installations();
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(),
            "Adobe Illustrator is not installed. Please install it from Adobe Creative Cloud.");
  EXPECT_THAT(
      log_.records_of(kLogTarget),
      ElementsAre(target_line("INFO", "Detected 0 Illustrator installation(s) before filtering"),
                  target_line("WARN", "No Illustrator installations found after filtering")));
}

TEST_F(DetectInstallations, SameFolderFromTwoSourcesKeepsTheFirstAsStored) {
  // Source 1 names the folder with a trailing separator; the open command
  // names it in other letter case (non-ASCII letters included) without one.
  sandbox_.write_registry(
      uninstall_entry(kUninstall, "ILST_29", "Adobe Illustrator 2025", "29.3.1",
                      R"(C:\Programme\ÄRGER Illustrator 2025\)") +
      cur_ver("Adobe.Illustrator.29") +
      prog_id_command(
          "Adobe.Illustrator.29",
          R"("c:\programme\ärger illustrator 2025\Support Files\Contents\Windows\Illustrator.exe" "%1")"));
  // The uninstall entry comes first, so its text, with capitals and the trailing separator, is
  // stored. The ProgID candidate's folder, found by walking up from the quoted executable, has the
  // same folder key once lower-cased and trimmed, so it is dropped.
  EXPECT_THAT(detect_ok(),
              ElementsAre(record("2025", "29.3.1", R"(C:\Programme\ÄRGER Illustrator 2025\)")));
  EXPECT_THAT(
      log_.records_of(kLogTarget),
      ElementsAre(
          target_line("INFO", "Detected 1 Illustrator installation(s) before filtering"),
          target_line(
              "DEBUG",
              R"(  Found: Illustrator 2025 (v29.3.1) at C:\Programme\ÄRGER Illustrator 2025\)"),
          target_line("INFO", "1 Illustrator installation(s) after filtering")));
}

TEST_F(DetectInstallations, ShortFoldersMergeToo) {
  // The executable "c:\x" has no named ancestor, so it is its own folder.
  sandbox_.write_registry(
      uninstall_entry(kUninstall, "ILST_1", "Adobe Illustrator 2024", "28.0", R"(C:\X\)") +
      cur_ver("Adobe.Illustrator.28") + prog_id_command("Adobe.Illustrator.28", R"(c:\x)"));
  // "C:\X\" keys to "c:\x", which matches the command's "c:\x", so only the first record remains.
  EXPECT_THAT(detect_ok(), ElementsAre(record("2024", "28.0", R"(C:\X\)")));
}

TEST_F(DetectInstallations, UninstallListsGiveYearVersionAndLocation) {
  sandbox_.write_registry(
      // several years in one name: the latest
      uninstall_entry(kUninstall, "ILST_A", "Adobe Illustrator 2024 (2025 update)", "29.0",
                      R"(C:\A\)") +
      // no year in the name: from the version, whose text stays as given
      uninstall_entry(kUninstall, "ILST_B", "Adobe Illustrator", "27.9.1", R"(C:\B)") +
      // no InstallLocation at all, then an empty one: passed over
      fmt::format("[{}\\ILST_C]\n\"DisplayName\"=\"Adobe Illustrator 2026\"\n\n", kUninstall) +
      uninstall_entry(kUninstall, "ILST_D", "Adobe Illustrator 2026", "30.0", "") +
      // the 32-bit list comes after the 64-bit one
      uninstall_entry(kUninstallWow, "ILST_E", "Adobe Illustrator 2019", "23.0", R"(C:\E)"));
  // A gets 2025, the latest of the two years in its name. B gets 2023 from major 27. E comes from
  // the 32-bit list, which is read last. C and D have no location. Sorting by year keeps this
  // order.
  EXPECT_THAT(detect_ok(),
              ElementsAre(record("2025", "29.0", R"(C:\A\)"), record("2023", "27.9.1", R"(C:\B)"),
                          record("2019", "23.0", R"(C:\E)")));
}

TEST_F(DetectInstallations, OnlySubkeysThatBeginWithTheExactPrefixCount) {
  sandbox_.write_registry(
      uninstall_entry(kUninstall, "ILST_", "Adobe Illustrator 2025", "29.0", R"(C:\Exact)") +
      uninstall_entry(kUninstall, "ilst_x", "Adobe Illustrator 2024", "28.0", R"(C:\Lower)") +
      uninstall_entry(kUninstall, "XILST_1", "Adobe Illustrator 2023", "27.0", R"(C:\Inner)"));
  // The prefix must match exactly and at the start: lower case and an inner match both fail.
  EXPECT_THAT(detect_ok(), ElementsAre(record("2025", "29.0", R"(C:\Exact)")));
}

TEST_F(DetectInstallations, OldReleasesLeaveNoTraceAndUnknownYearsADebugLine) {
  sandbox_.write_registry(
      uninstall_entry(kUninstall, "ILST_1", "Adobe Illustrator CC 2018", "22.1", R"(C:\Old)") +
      uninstall_entry(kUninstall, "ILST_2", "Adobe Illustrator", "", R"(C:\Nameless)") +
      uninstall_entry(kUninstall, "ILST_3", "Adobe Illustrator", "24.0", R"(C:\TwentyFour)") +
      uninstall_entry(kUninstall, "ILST_4", "Adobe Illustrator 2025", "29.0", R"(C:\New)"));
  // 2018 reads but is too old, so it gets no filter line. The empty version gives "unknown" for
  // both year and version, and 24 lies outside majors 25..30; both of these unknown years get a
  // Debug filter line. All four appear in the Found lines, which are logged before filtering.
  EXPECT_THAT(detect_ok(), ElementsAre(record("2025", "29.0", R"(C:\New)")));
  EXPECT_THAT(
      log_.records_of(kLogTarget),
      ElementsAre(
          target_line("INFO", "Detected 4 Illustrator installation(s) before filtering"),
          target_line("DEBUG", R"(  Found: Illustrator 2018 (v22.1) at C:\Old)"),
          target_line("DEBUG", R"(  Found: Illustrator unknown (vunknown) at C:\Nameless)"),
          target_line("DEBUG", R"(  Found: Illustrator unknown (v24.0) at C:\TwentyFour)"),
          target_line("DEBUG", R"(  Found: Illustrator 2025 (v29.0) at C:\New)"),
          target_line("DEBUG", R"(Filtering out Illustrator with unknown year at C:\Nameless)"),
          target_line("DEBUG", R"(Filtering out Illustrator with unknown year at C:\TwentyFour)"),
          target_line("INFO", "1 Illustrator installation(s) after filtering")));
}

// With no CurVer key, only a bare key and its default, every ProgID is scanned. 27 and 28 read.
// The empty suffix, "x30", the 32-bit overflow and the lower-case prefix do not. 28 wins, giving
// version "28.0", and the year 2024 comes from the folder text.
TEST_F(DetectInstallations, WithoutCurVerTheGreatestProgIdNumberWins) {
  sandbox_.write_registry(
      "[HKEY_CLASSES_ROOT\\Adobe.Illustrator]\n@=\"Adobe Illustrator\"\n\n" +
      prog_id_command("Adobe.Illustrator.27", R"(C:\Adobe Illustrator 2023\Illustrator.exe)") +
      prog_id_command("Adobe.Illustrator.28", R"(C:\Adobe Illustrator 2024\Illustrator.exe)") +
      // not numbers, or too large for one: ignored
      prog_id_command("Adobe.Illustrator.", R"(C:\Adobe Illustrator 2030\Illustrator.exe)") +
      prog_id_command("Adobe.Illustrator.x30", R"(C:\Adobe Illustrator 2030\Illustrator.exe)") +
      prog_id_command("Adobe.Illustrator.99999999999",
                      R"(C:\Adobe Illustrator 2030\Illustrator.exe)") +
      prog_id_command("adobe.illustrator.29x", R"(C:\Adobe Illustrator 2025\Illustrator.exe)"));
  EXPECT_THAT(detect_ok(), ElementsAre(record("2024", "28.0", R"(C:\Adobe Illustrator 2024)")));
}

TEST_F(DetectInstallations, WithoutCurVerTheFirstListedOfEqualNumbersWins) {
  // Listed in sorted order: "...028" before "...28".
  sandbox_.write_registry(
      prog_id_command("Adobe.Illustrator.28", R"(C:\Second Illustrator\Illustrator.exe)") +
      prog_id_command("Adobe.Illustrator.028", R"(C:\First Illustrator\Illustrator.exe)"));
  // The suffix text is kept as read, so the version is "028.0". 028 equals 28, and the one listed
  // first wins.
  EXPECT_THAT(detect_ok(), ElementsAre(record("2024", "028.0", R"(C:\First Illustrator)")));
}

// An empty CurVer key, a DWORD default, or another value with no default all make the CurVer read
// fail. Detection then gives nothing, although a usable ProgID is present.
TEST_F(DetectInstallations, CurVerWithoutReadableDefaultGivesNothingAndNoFallback) {
  const std::string fallback =
      prog_id_command("Adobe.Illustrator.28", R"(C:\Adobe Illustrator 2024\Illustrator.exe)");
  for (std::string_view cur_ver_key : {
           "[HKEY_CLASSES_ROOT\\Adobe.Illustrator\\CurVer]\n\n",
           "[HKEY_CLASSES_ROOT\\Adobe.Illustrator\\CurVer]\n@=dword:0000001c\n\n",
           "[HKEY_CLASSES_ROOT\\Adobe.Illustrator\\CurVer]\n\"Other\"=\"Adobe.Illustrator.28\"\n\n",
       }) {
    sandbox_.write_registry(std::string(cur_ver_key) + fallback);
    auto found = detect_installations();
    EXPECT_FALSE(found.has_value()) << cur_ver_key;
  }
}

TEST_F(DetectInstallations, CurVerNamesTheProgIdAndItsVersion) {
  struct Case {
    std::string prog_id;
    std::string command;
    IllustratorInstallation expected;
  };
  const Case cases[] = {
      // unquoted, cut before " -" although " /" comes first
      {"Adobe.Illustrator.29", R"(C:\Adobe\Illustrator 2025\bin\ai.exe /s -n "%1")",
       record("2025", "29.0", R"(C:\Adobe\Illustrator 2025)")},
      // the kept " /s" makes "Illustrator.exe " a folder of the path, and it
      // holds the name
      {"Adobe.Illustrator.28", R"(C:\Adobe\Illustrator 2024\bin\Illustrator.exe /s -n)",
       record("2024", "28.0", "C:\\Adobe\\Illustrator 2024\\bin\\Illustrator.exe ")},
      // no year in the folder: from the ProgID's number
      {"Adobe.Illustrator.30", R"("D:\Apps\Illustrator\Support Files\Illustrator.exe" "%1")",
       record("2026", "30.0", R"(D:\Apps\Illustrator)")},
      // an empty command: empty path, kept for its ProgID's year
      {"Adobe.Illustrator.27", "", record("2023", "27.0", "")},
      // no folder with the name: the executable path itself
      {"Adobe.Illustrator.26", R"(D:\Tools\Illustrator.exe %1)",
       record("2022", "26.0", R"(D:\Tools\Illustrator.exe)")},
      // no number after the last ".": version unknown, year from the folder
      {"Adobe.Illustrator.", R"(E:\Illustrator 2024\Illustrator.exe)",
       record("2024", "unknown", R"(E:\Illustrator 2024)")},
  };
  for (const Case& c : cases) {
    // Each case replaces the registry, so each run sees only its own ProgID.
    sandbox_.write_registry(cur_ver(c.prog_id) + prog_id_command(c.prog_id, c.command));
    EXPECT_THAT(detect_ok(), ElementsAre(c.expected)) << c.prog_id;
  }
}

TEST_F(DetectInstallations, CurVerProgIdWithoutCommandGivesNothing) {
  sandbox_.write_registry(cur_ver("Adobe.Illustrator.29") +
                          "[HKEY_CLASSES_ROOT\\Adobe.Illustrator.29\\shell\\open]\n\n");
  // The open key exists without its command subkey, so there is no candidate and detection fails.
  EXPECT_FALSE(detect_installations().has_value());
}

TEST(ExecutableFromCommand, QuotedTextOrCutBeforeTheFirstSeparatorByPriority) {
  struct Case {
    std::string_view command;
    std::string_view executable;
  };
  // Row three shows the priority: " -" wins although " /" comes first. Row four keeps "%1" because
  // " /" ranks above " %".
  const Case cases[] = {
      {R"("C:\A B\Illustrator.exe" "%1")", R"(C:\A B\Illustrator.exe)"},
      {R"(  "C:\A B\Illustrator.exe")", R"(C:\A B\Illustrator.exe)"},
      {R"(C:\A\Illustrator.exe /s -n)", R"(C:\A\Illustrator.exe /s)"},
      {R"(C:\A\Illustrator.exe %1 /s)", R"(C:\A\Illustrator.exe %1)"},
      {R"(C:\A\Illustrator.exe %1)", R"(C:\A\Illustrator.exe)"},
      {R"(C:\A\Illustrator.exe)", R"(C:\A\Illustrator.exe)"},
      {R"(C:\A B\Illustrator.exe)", R"(C:\A B\Illustrator.exe)"},
      // no closing mark: the opening one stays
      {R"("C:\A\Illustrator.exe -n)", R"("C:\A\Illustrator.exe)"},
      // Unicode white space at both ends, and before the cut
      {"\xC2\xA0"
       R"(C:\A\Illustrator.exe)"
       "\xE3\x80\x80 -n",
       R"(C:\A\Illustrator.exe)"},
      {"\xE2\x80\x83\t\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(executable_from_command(c.command), c.executable) << c.command;
  }
}

TEST(InstallationFolderOf, NearestAncestorNamedIllustratorElseTheExecutable) {
  struct Case {
    std::string_view executable;
    std::string_view folder;
  };
  // The nearest matching ancestor wins, so row two stops at "ILLUSTRATOR Beta". Forward slashes
  // walk the same way. A relative path gives its first folder, and a root or empty path gives
  // itself.
  const Case cases[] = {
      {R"(C:\Program Files\Adobe\Adobe Illustrator 2025\Support Files\Contents\Windows\Illustrator.exe)",
       R"(C:\Program Files\Adobe\Adobe Illustrator 2025)"},
      {R"(C:\Illustrator 2024\Sub\ILLUSTRATOR Beta\x.exe)",
       R"(C:\Illustrator 2024\Sub\ILLUSTRATOR Beta)"},
      {"C:/Adobe/Illustrator CC/bin/x.exe", "C:/Adobe/Illustrator CC"},
      {R"(C:\Tools\Illustrator.exe)", R"(C:\Tools\Illustrator.exe)"},
      {R"(Illustrator\x.exe)", "Illustrator"},
      {"x.exe", "x.exe"},
      {R"(C:\)", R"(C:\)"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(installation_folder_of(c.executable), c.folder) << c.executable;
  }
}

TEST_F(DetectInstallations, AdobeKeyTakesTheLastOfTheGreatestMajor) {
  sandbox_.write_registry(adobe_version_key("25.0", R"(C:\Ai25)") +
                          adobe_version_key("26.0", R"(C:\Ai26.0)") +
                          adobe_version_key("26.1", R"(C:\Ai26.1)") +
                          // the newest subkey has no InstallPath: passed over
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Adobe\\Illustrator\\30.0]\n\n");
  // 26.0 and 26.1 share major 26, so the later-listed 26.1 wins. 30.0 has no InstallPath and is
  // never a candidate. Major 26 gives year 2022.
  EXPECT_THAT(detect_ok(), ElementsAre(record("2022", "26.1", R"(C:\Ai26.1)")));
}

TEST_F(DetectInstallations, AdobeKeyWithOnlyNonNumericNamesTakesTheLastListed) {
  sandbox_.write_registry(adobe_version_key("Beta", R"(C:\Beta)") +
                          adobe_version_key("Next", R"(C:\Next)"));
  // Both names read as 0, so the last listed, "Next", is taken. Its year is unknown, so it is
  // filtered out and detection fails, but its Found line shows which one was chosen.
  auto found = detect_installations();
  EXPECT_FALSE(found.has_value());
  EXPECT_THAT(log_.records_of(kLogTarget),
              ::testing::Contains(
                  target_line("DEBUG", R"(  Found: Illustrator unknown (vNext) at C:\Next)")));
}

TEST_F(DetectInstallations, AdobeKeyAcceptsAnEmptyInstallPath) {
  sandbox_.write_registry(adobe_version_key("29.2", ""));
  // Unlike the uninstall lists, this source keeps an empty path.
  EXPECT_THAT(detect_ok(), ElementsAre(record("2025", "29.2", "")));
}

TEST(CompareMajorVersion, ComparesTheFloatingFirstParts) {
  auto cmp = [](std::string_view a, std::string_view b) {
    return compare_major_version({std::string(a), ""}, {std::string(b), ""});
  };
  EXPECT_EQ(cmp("26.0", "26.1"), std::weak_ordering::equivalent);
  EXPECT_EQ(cmp("29.0", "30"), std::weak_ordering::less);
  EXPECT_EQ(cmp("100", "99.9"), std::weak_ordering::greater);
  EXPECT_EQ(cmp("Beta", "0"), std::weak_ordering::equivalent);
  // Only the text before the first dot is read, so "0.5" compares as 0, equal to the empty text.
  EXPECT_EQ(cmp("", "0.5"), std::weak_ordering::equivalent);
  EXPECT_EQ(cmp("-1", "Beta"), std::weak_ordering::less);
  // The part reads as a floating number, so exponents and "inf" count by their value.
  EXPECT_EQ(cmp("1e3", "999"), std::weak_ordering::greater);
  EXPECT_EQ(cmp("inf", "1e308"), std::weak_ordering::greater);
  EXPECT_EQ(cmp("NaN", "30"), std::weak_ordering::equivalent);
  EXPECT_EQ(cmp("30", "nan"), std::weak_ordering::equivalent);
}

// Only the exact-case folder with the executable is found. 2023 lacks the executable, the
// lower-case name fails the case-sensitive check, and "Illustrator Beta" is found but then
// filtered for its unknown year.
TEST_F(DetectInstallations, ProgramFolderNeedsTheExactNameAndTheExecutable) {
  sandbox_.write_registry("");
  program_folder("Adobe Illustrator 2024", true);
  program_folder("Adobe Illustrator 2023", false);
  program_folder("adobe illustrator 2022", true);
  program_folder("Illustrator Beta", true);
  // Recorded by their Windows paths, as the registry's sources record theirs.
  EXPECT_THAT(detect_ok(), ElementsAre(record("2024", "unknown",
                                              R"(C:\Program Files\Adobe\Adobe Illustrator 2024)")));
  EXPECT_THAT(
      log_.records_of(kLogTarget),
      ::testing::Contains(target_line(
          "DEBUG",
          R"(Filtering out Illustrator with unknown year at C:\Program Files\Adobe\Illustrator Beta)")));
}

TEST_F(DetectInstallations, ProgramFolderYearComesFromTheFolderNotFromWhereTheDriveLies) {
  // Here the C: drive is a folder whose own path holds a year; on Windows the
  // text is "C:\Program Files\Adobe\..." and holds none.
  platform::Path drive = sandbox_.root() / "drive 2030";
  // Points the sandbox's C: drive at a folder whose name holds 2030. year_from_text would find
  // that year if detection read the local path.
  sandbox_.set_env("BRELVIX_DRIVE_C", platform::path_to_text(drive).c_str());
  sandbox_.write_registry("");
  platform::Path dated = program_folder("Adobe Illustrator 2024", true);
  program_folder("Illustrator Beta", true);
  // Confirms that the created folder lies under that drive folder, so a year taken from the local
  // path would show up.
  ASSERT_EQ(dated.string().rfind(drive.string(), 0), 0u);
  EXPECT_THAT(detect_ok(), ElementsAre(record("2024", "unknown",
                                              R"(C:\Program Files\Adobe\Adobe Illustrator 2024)")));
  EXPECT_THAT(
      log_.records_of(kLogTarget),
      ::testing::Contains(target_line(
          "DEBUG",
          R"(Filtering out Illustrator with unknown year at C:\Program Files\Adobe\Illustrator Beta)")));
}

// The folder scan and the registry name one installation by the same Windows
// path, so that it is one record, as on Windows.
TEST_F(DetectInstallations, ProgramFolderAndRegistryNamingOneInstallationGiveOneRecord) {
  // Four sources name the 2025 folder in differing text. The uninstall entry comes first, so its
  // trailing backslash and version 29.3.1 are kept. The 2026 folder exists only on disk; it sorts
  // first by year, with an unknown version.
  sandbox_.write_registry(
      uninstall_entry(kUninstall, "ILST_29", "Adobe Illustrator 2025", "29.3.1",
                      R"(C:\Program Files\Adobe\Adobe Illustrator 2025\)") +
      cur_ver("Adobe.Illustrator.29") +
      prog_id_command(
          "Adobe.Illustrator.29",
          R"("C:\Program Files\Adobe\Adobe Illustrator 2025\Support Files\Contents\Windows\Illustrator.exe" "%1")") +
      adobe_version_key("29.0", R"(C:\Program Files\Adobe\Adobe Illustrator 2025\)") +
      uninstall_entry(kUninstall, "ILST_28", "Adobe Illustrator 2024", "28.7.1",
                      R"(C:\Program Files\Adobe\Adobe Illustrator 2024\)"));
  program_folder("Adobe Illustrator 2025", true);
  program_folder("Adobe Illustrator 2024", true);
  program_folder("Adobe Illustrator 2026", true);
  EXPECT_THAT(
      detect_ok(),
      ElementsAre(record("2026", "unknown", R"(C:\Program Files\Adobe\Adobe Illustrator 2026)"),
                  record("2025", "29.3.1", R"(C:\Program Files\Adobe\Adobe Illustrator 2025\)"),
                  record("2024", "28.7.1", R"(C:\Program Files\Adobe\Adobe Illustrator 2024\)")));
}

TEST_F(DetectInstallations, ProgramFolderThatIsNoFolderGivesNothing) {
  sandbox_.write_registry("");
  // A file at the program-folder path exists but cannot be listed, so that source gives nothing.
  testing::write_file(platform::fixed_windows_path("C:\\Program Files\\Adobe"), "");
  EXPECT_FALSE(detect_installations().has_value());
}

TEST_F(DetectInstallations, EqualYearsKeepTheirOrderOfDetection) {
  sandbox_.write_registry(
      uninstall_entry(kUninstall, "ILST_A", "Adobe Illustrator 2024", "28.0", R"(C:\A)") +
      uninstall_entry(kUninstall, "ILST_B", "Adobe Illustrator 2025", "29.0", R"(C:\B)") +
      uninstall_entry(kUninstall, "ILST_C", "Adobe Illustrator 2024", "28.1", R"(C:\C)") +
      adobe_version_key("28.2", R"(C:\D)") + adobe_version_key("unrelated", R"(C:\E)"));
  program_folder("Adobe Illustrator 2024", true);
  // The stable sort puts 2025 first and keeps the four 2024 entries in detection order: A and C
  // from the uninstall list, then 28.2 from the vendor key, then the program folder. "unrelated"
  // reads as 0 and loses to 28.2.
  EXPECT_THAT(
      detect_ok(),
      ElementsAre(record("2025", "29.0", R"(C:\B)"), record("2024", "28.0", R"(C:\A)"),
                  record("2024", "28.1", R"(C:\C)"), record("2024", "28.2", R"(C:\D)"),
                  record("2024", "unknown", R"(C:\Program Files\Adobe\Adobe Illustrator 2024)")));
}

TEST(FolderKey, DropsTrailingBackslashesThenSlashesAndLowerCases) {
  struct Case {
    std::string_view path;
    std::string_view key;
  };
  // Non-ASCII capitals are lower-cased too, Greek included. "C:\X\/" loses only its slash.
  const Case cases[] = {
      {R"(C:\X\)", R"(c:\x)"},      {R"(C:\X\\\)", R"(c:\x)"},
      {"C:/X//", "c:/x"},           {R"(C:\X/\)", R"(c:\x)"},
      {R"(C:\X\/)", R"(c:\x\)"},    {R"(C:\ÄRGER\İ)", "c:\\ärger\\i\xCC\x87"},
      {R"(C:\ΟΔΟΣ)", R"(c:\οδος)"}, {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder_key(c.path), c.key) << c.path;
  }
}

TEST(AddUniqueInstallation, FirstCandidateForAFolderWins) {
  SeenFolders seen;
  std::vector<IllustratorInstallation> list;
  add_unique_installation(seen, list, record("2025", "29.0", R"(C:\X\)"));
  add_unique_installation(seen, list, record("2024", "28.0", R"(c:\x)"));
  add_unique_installation(seen, list, record("2024", "28.0", R"(C:\X\/)"));
  // The second candidate keys to "c:\x" and is dropped; the third keys to "c:\x\" and is kept.
  EXPECT_THAT(list,
              ElementsAre(record("2025", "29.0", R"(C:\X\)"), record("2024", "28.0", R"(C:\X\/)")));
}

TEST(YearFromText, LatestYearFrom2018To2030AnywhereInTheText) {
  struct Case {
    std::string_view text;
    std::optional<std::string> year;
  };
  // The Build120301 row shows that digits inside a longer number still count. 2017 and 2031 lie
  // outside the range.
  const Case cases[] = {
      {"Adobe Illustrator 2024 2025", "2025"}, {"Adobe Illustrator 2025 2024", "2025"},
      {"Adobe Illustrator CC 2018", "2018"},   {R"(C:\Build120301\x)", "2030"},
      {"Illustrator 2017", std::nullopt},      {"Illustrator 2031", std::nullopt},
      {"Illustrator", std::nullopt},           {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(year_from_text(c.text), c.year) << c.text;
  }
}

TEST(YearFromVersion, MapsMajors25To30) {
  struct Case {
    std::string_view version;
    std::string_view year;
  };
  // A leading '+' or zeros read; a leading dot, minus or space do not. 24 and 31 fall outside
  // 25..30.
  const Case cases[] = {
      {"25.0", "2021"},    {"26", "2022"},      {"27.9.1", "2023"},  {"28.0", "2024"},
      {"29.3.1", "2025"},  {"30.0", "2026"},    {"+27.0", "2023"},   {"027", "2023"},
      {"24.0", "unknown"}, {"23.1", "unknown"}, {"31.0", "unknown"}, {"", "unknown"},
      {".29", "unknown"},  {"-29", "unknown"},  {" 29", "unknown"},  {"unknown", "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(year_from_version(c.version), c.year) << c.version;
  }
}

TEST(CompareYearDescending, LaterYearFirstAndUnreadableAsZero) {
  EXPECT_TRUE(compare_year_descending(record("2025", "", ""), record("2024", "", "")));
  EXPECT_FALSE(compare_year_descending(record("2024", "", ""), record("2025", "", "")));
  EXPECT_FALSE(compare_year_descending(record("2024", "", ""), record("2024", "", "")));
  // "unknown" counts as 0. That makes 2019 later, and "unknown" ties with "0", so it is not later.
  EXPECT_TRUE(compare_year_descending(record("2019", "", ""), record("unknown", "", "")));
  EXPECT_FALSE(compare_year_descending(record("unknown", "", ""), record("0", "", "")));
}

TEST(IsSupportedInstallation, KeepsFrom2019AndLogsOnlyUnreadableYears) {
  // Not a fixture test, so it builds its own sandbox and log capture before anything is logged.
  testing::Sandbox sandbox;
  testing::LogCapture log;
  EXPECT_TRUE(is_supported_installation(record("2019", "", R"(C:\A)")));
  EXPECT_TRUE(is_supported_installation(record("2030", "", R"(C:\B)")));
  EXPECT_FALSE(is_supported_installation(record("2018", "", R"(C:\C)")));
  EXPECT_FALSE(is_supported_installation(record("unknown", "", R"(C:\D)")));
  EXPECT_FALSE(is_supported_installation(record("", "", R"(C:\E)")));
  EXPECT_THAT(
      log.records_of(kLogTarget),
      ElementsAre(target_line("DEBUG", R"(Filtering out Illustrator with unknown year at C:\D)"),
                  target_line("DEBUG", R"(Filtering out Illustrator with unknown year at C:\E)")));
}

TEST(SerializeInstallation, WritesYearVersionPathCompactInThisOrder) {
  nlohmann::ordered_json object;
  // Keys appear in the order year, version, path. Backslashes and quotes are JSON-escaped, and the
  // non-ASCII letter stays as it is. A vector serializes as an array of the same objects.
  serialize_installation(record("2025", "29.3.1", R"(C:\Program Files\Adobe\Illustrator "β"\)"),
                         object);
  EXPECT_EQ(
      object.dump(),
      R"({"year":"2025","version":"29.3.1","path":"C:\\Program Files\\Adobe\\Illustrator \"β\"\\"})");

  std::vector<IllustratorInstallation> list{record("2025", "29.0", "A"),
                                            record("2024", "unknown", "B")};
  EXPECT_EQ(
      nlohmann::ordered_json(list).dump(),
      R"([{"year":"2025","version":"29.0","path":"A"},{"year":"2024","version":"unknown","path":"B"}])");
}

}  // namespace
}  // namespace brelvix::detection
