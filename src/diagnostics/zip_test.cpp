/*
 * Runs create_diagnostic_zip end to end in a sandbox whose local time zone is not UTC, and reads
 * each zip back with another tool through inspect_zip. The main test checks the name, the entry
 * order, DOS times in UTC, deflate without ZIP64, the stored bytes and the log records. The rest
 * cover a missing old log or local application data, two runs in one second, a missing desktop, a
 * folder at the zip's name and a file too large for a zip without ZIP64. The fixture sets TZ and
 * rereads it, and ZoneReset rereads it once more after the sandbox restores TZ.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <regex>

#include "diagnostics/diagnostics.h"
#include "logging/file_logger.h"
#include "platform/process.h"
#include "platform/self_process.h"
#include "support/inspect_zip.h"
#include "support/log_capture.h"
#include "support/python.h"
#include "support/sandbox.h"
#include "support/system_facts.h"
#include "support/system_texts.h"

namespace brelvix::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Spelled out rather than taken from kLogTarget, so a change to the target name fails the test.
constexpr const char* kTarget = "qbauzlc_jqecrj_installer::diagnostics";

// Seeded, so each run writes the same bytes, and random bytes do not compress to almost nothing.
std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// Walks the whole tree, so a zip left anywhere below root is found.
std::vector<std::string> zip_files_below(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() == ".zip") found.push_back(entry.path().string());
  }
  return found;
}

class DiagnosticZip : public ::testing::Test {
 protected:
  void SetUp() override {
    // Local time must differ from UTC: UTC+5:30.
    sandbox.set_env("TZ", "XST-5:30");
    ::tzset();
    fs::create_directories(*logging::log_dir());
    log_path = *logging::log_file_path();
    // The folder create_diagnostic_zip archives while LOCALAPPDATA is set.
    temp = sandbox.local_app_data() / "Temp";
  }
  fs::path temp_file(const std::string& name, const std::string& bytes) {
    write_file(temp / name, bytes);
    return temp / name;
  }
  // The regular files directly in Temp, in the order the system lists them.
  std::vector<std::string> temp_files_in_listing_order() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Goes after the sandbox has put TZ back, so that the zone is read again.
  struct ZoneReset {
    ~ZoneReset() { ::tzset(); }
  } zone_reset;
  testing::Sandbox sandbox;
  fs::path log_path;
  fs::path temp;
};

// The old log is written by hand, and LogCapture sends the run's own records into installer.log.
// The 205000-byte Temp log mixes random and repeated bytes. empty.log checks an empty entry, and
// nested/inner.log checks that subfolders are not entered.
TEST_F(DiagnosticZip, HoldsTheReportTheLogsAndTheTempFilesAsAnotherToolReadsThem) {
  write_file(log_path.string() + ".old", "[old] previous run\n");
  testing::LogCapture capture;  // the run's own records go into installer.log
  const std::string big_log = random_bytes(5000, 1) + std::string(200000, 'x');
  temp_file("CEP11-ILST.log", big_log);
  temp_file("b.txt", "bee");
  temp_file("empty.log", "");
  write_file(temp / "nested/inner.log", "not archived");

  // The run may cross a second boundary, so the name must match the local time either before or
  // after it.
  const auto before = timefmt::Clock::now();
  auto result = create_diagnostic_zip();
  const auto after = timefmt::Clock::now();
  ASSERT_TRUE(result.has_value()) << result.error();

  // Named after the local time of the run, on the desktop.
  const std::string before_name =
      "brelvix." + timefmt::format_local(before, "%Y%m%d_%H%M%S") + ".zip";
  const std::string after_name =
      "brelvix." + timefmt::format_local(after, "%Y%m%d_%H%M%S") + ".zip";
  const fs::path zip_path(*result);
  EXPECT_EQ(zip_path.parent_path(), sandbox.desktop());
  EXPECT_TRUE(zip_path.filename() == before_name || zip_path.filename() == after_name) << *result;
  EXPECT_TRUE(
      std::regex_match(zip_path.filename().string(), std::regex(R"(brelvix\.\d{8}_\d{6}\.zip)")));

  nlohmann::json zip = testing::inspect_zip(zip_path);
  EXPECT_TRUE(zip["testzip"].is_null());
  // The archive must not need ZIP64 for any of its records.
  EXPECT_FALSE(zip["zip64_end_record"].get<bool>());

  // The report comes first, then both logs, then the Temp files in the order the system lists
  // them, since create_diagnostic_zip does not sort them.
  std::vector<std::string> expected_names = {
      "diagnostic_report.txt", "installer_logs/installer.log", "installer_logs/installer.log.old"};
  for (const std::string& name : temp_files_in_listing_order()) {
    expected_names.push_back("csxs_logs/" + name);
  }
  std::vector<std::string> names;
  for (const auto& entry : zip["entries"]) names.push_back(entry["name"]);
  EXPECT_EQ(names, expected_names);

  // One modification time for all, the UTC time of the run in DOS fields.
  const timefmt::CivilTime utc_before = timefmt::to_utc(before);
  const timefmt::CivilTime utc_after = timefmt::to_utc(after);
  // An ordering key, not a true count. Seconds are rounded down to even as DOS times store them,
  // so 59 becomes 58. The year, month and day weights keep later dates larger: the latest day of a
  // year scores 415, below the next year's earliest at 433.
  auto dos_seconds = [](const timefmt::CivilTime& t) {
    return ((t.year * 400 + t.month * 32 + t.day) * 24 + t.hour) * 3600 + t.minute * 60 +
           t.second / 2 * 2;
  };
  for (const auto& entry : zip["entries"]) {
    SCOPED_TRACE(entry["name"].get<std::string>());
    // Method 8 is deflate, and header id 1 is the ZIP64 extra field, which no local or central
    // header may carry.
    EXPECT_EQ(entry["method"], 8);
    EXPECT_TRUE(entry["level6_mem9"].get<bool>() || entry["level6_mem8"].get<bool>());
    EXPECT_TRUE(entry["sizes_32bit"].get<bool>());
    for (const auto& id : entry["local_extra_ids"]) EXPECT_NE(id, 1);
    for (const auto& id : entry["central_extra_ids"]) EXPECT_NE(id, 1);
    // Every entry carries the first entry's time. That time must fall between the UTC times before
    // and after the run, not the local ones.
    EXPECT_EQ(entry["date_time"], zip["entries"][0]["date_time"]);
    const auto& dt = entry["date_time"];
    timefmt::CivilTime t{dt[0], dt[1], dt[2], dt[3], dt[4], dt[5], 0};
    EXPECT_GE(dos_seconds(t), dos_seconds(utc_before));
    EXPECT_LE(dos_seconds(t), dos_seconds(utc_after));
  }

  auto data_of = [&](const std::string& name) {
    for (const auto& entry : zip["entries"]) {
      if (entry["name"] == name) return testing::from_hex(entry["data_hex"]);
    }
    return std::string("(missing)");
  };
  EXPECT_EQ(data_of("csxs_logs/CEP11-ILST.log"), big_log);
  EXPECT_EQ(data_of("csxs_logs/b.txt"), "bee");
  EXPECT_EQ(data_of("csxs_logs/empty.log"), "");
  EXPECT_EQ(data_of("installer_logs/installer.log.old"), "[old] previous run\n");
  // The log keeps growing after it is archived, at least by the final record, so the archived copy
  // must be a prefix of the file on disk.
  const std::string archived_log = data_of("installer_logs/installer.log");
  const std::string final_log = read_file(log_path);
  EXPECT_EQ(final_log.substr(0, archived_log.size()), archived_log);
  EXPECT_NE(archived_log.find("[INFO] qbauzlc_jqecrj_installer::diagnostics: Creating diagnostic "
                              "zip at " +
                              *result),
            std::string::npos);

  // The OS line must name the system and every version text from system_facts, with no trailing
  // space or carriage return left from the command's output.
  const std::string report = data_of("diagnostic_report.txt");
  const testing::SystemFacts facts = testing::system_facts();
  EXPECT_TRUE(report.starts_with(
      "=== Brelvix Plugin Installer Diagnostic Report ===\n\nInstaller Version: 0.0.54\nOS: " +
      facts.os + " "))
      << report;
  // The version command's text, which names the system and its version numbers.
  const std::size_t os_line = report.find("\nOS: ") + 1;
  const std::string os_text = report.substr(os_line, report.find('\n', os_line) - os_line);
  for (const std::string& text : facts.version_texts) {
    EXPECT_NE(os_text.find(text), std::string::npos) << os_text << " lacks " << text;
  }
  EXPECT_NE(os_text.back(), ' ');
  EXPECT_EQ(os_text.find('\r'), std::string::npos);
  EXPECT_NE(report.find("\nArchitecture: " + facts.arch + "\n"), std::string::npos);
  EXPECT_TRUE(report.ends_with("\n=== End of Report ===\n"));

  // Exactly these three records, in this order, from the diagnostics target.
  const auto records = capture.records_of(kTarget);
  EXPECT_EQ(records, (std::vector<std::string>{
                         fmt::format("[INFO] {}: Collecting diagnostic information", kTarget),
                         fmt::format("[INFO] {}: Creating diagnostic zip at {}", kTarget, *result),
                         fmt::format("[INFO] {}: Diagnostic zip created: {}", kTarget, *result)}));
  // Nothing but the zip was written to the desktop (no temporary file left).
  EXPECT_EQ(zip_files_below(sandbox.desktop()).size(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.desktop()), fs::directory_iterator()), 1);
}

// At first only installer.log exists, so the zip holds the report and that log. Then, without
// LOCALAPPDATA, there is no log path, Temp falls back to C:\Temp under the sandbox's drive, and
// the report shows "(no logs)".
TEST_F(DiagnosticZip, WithoutTheOldLogOrAnyLogFolderTheLogEntriesGo) {
  write_file(log_path, "one line\n");
  auto result = create_diagnostic_zip();
  ASSERT_TRUE(result.has_value()) << result.error();
  nlohmann::json zip = testing::inspect_zip(*result);
  ASSERT_EQ(zip["entries"].size(), 2u);
  EXPECT_EQ(zip["entries"][1]["name"], "installer_logs/installer.log");
  fs::remove(*result);

  // Without the local application data there is no log, and Temp is "C:\Temp".
  sandbox.forget("LOCALAPPDATA");
  write_file(sandbox.drive_c() / "Temp/from-c-temp.log", "c");
  result = create_diagnostic_zip();
  ASSERT_TRUE(result.has_value()) << result.error();
  zip = testing::inspect_zip(*result);
  std::vector<std::string> names;
  for (const auto& entry : zip["entries"]) names.push_back(entry["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"diagnostic_report.txt", "csxs_logs/from-c-temp.log"}));
  EXPECT_NE(testing::from_hex(zip["entries"][0]["data_hex"])
                .find("--- Installer Logs ---\n  (no logs)\n"),
            std::string::npos);
}

// A real zip written by Python's zipfile is planted at the names of the next five seconds, so
// whichever second the run lands in, its file already holds an archive. The result must be one of
// them and contain none of the old entries.
TEST_F(DiagnosticZip, ASecondZipInTheSameSecondTruncatesTheFirst) {
  // Put a real archive made by another tool at the names the next seconds give.
  const fs::path made = sandbox.root() / "old.zip";
  testing::PythonRun run = testing::run_python(
      {"-c",
       "import sys, zipfile\n"
       "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('old.txt', 'x' * 50000)",
       testing::python_path(made)});
  ASSERT_EQ(run.exit_code, 0);
  const auto now = timefmt::Clock::now();
  std::vector<fs::path> planted;
  for (int s = 0; s < 5; ++s) {
    planted.push_back(sandbox.desktop() /
                      ("brelvix." +
                       timefmt::format_local(now + std::chrono::seconds(s), "%Y%m%d_%H%M%S") +
                       ".zip"));
    fs::copy_file(made, planted.back());
  }
  auto result = create_diagnostic_zip();
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_NE(std::find(planted.begin(), planted.end(), fs::path(*result)), planted.end());
  nlohmann::json zip = testing::inspect_zip(*result);
  for (const auto& entry : zip["entries"]) EXPECT_NE(entry["name"], "old.txt");
  EXPECT_EQ(zip["entries"][0]["name"], "diagnostic_report.txt");
}

// Without a desktop the call fails before any file is created anywhere in the sandbox.
TEST_F(DiagnosticZip, WithoutADesktopNothingIsWritten) {
  sandbox.forget("XDG_DESKTOP_DIR");
  auto result = create_diagnostic_zip();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Could not determine Desktop directory");
  EXPECT_TRUE(zip_files_below(sandbox.root()).empty());
}

// Folders at each possible name make file creation fail with the system's is-a-directory text, and
// the folders are left empty.
TEST_F(DiagnosticZip, AZipNameTakenByAFolderFailsToBeCreated) {
  // Folders at the names the next seconds give.
  const auto now = timefmt::Clock::now();
  for (int s = 0; s < 5; ++s) {
    fs::create_directories(sandbox.desktop() /
                           ("brelvix." +
                            timefmt::format_local(now + std::chrono::seconds(s), "%Y%m%d_%H%M%S") +
                            ".zip"));
  }
  auto result = create_diagnostic_zip();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to create zip file: " +
                                testing::system_text(testing::SystemError::IsADirectory));
  for (const auto& entry : fs::directory_iterator(sandbox.desktop())) {
    EXPECT_TRUE(entry.is_directory() && fs::is_empty(entry.path())) << entry.path();
  }
}

// 5 GiB is more than a zip without ZIP64 can carry, so can_hold rejects the file from its size
// alone. The small file is still archived, and no ZIP64 record is written.
TEST_F(DiagnosticZip, AFileOverWhatAZipWithoutZip64CarriesIsLeftOut) {
  temp_file("small.log", "small");
  // Sparse: takes no disk space and is never read.
  const fs::path huge = temp / "huge.dmp";
  write_file(huge, "");
  fs::resize_file(huge, 5ull << 30);

  auto result = create_diagnostic_zip();
  ASSERT_TRUE(result.has_value()) << result.error();
  nlohmann::json zip = testing::inspect_zip(*result);
  std::vector<std::string> names;
  for (const auto& entry : zip["entries"]) names.push_back(entry["name"]);
  EXPECT_EQ(std::count(names.begin(), names.end(), "csxs_logs/small.log"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "csxs_logs/huge.dmp"), 0);
  EXPECT_FALSE(zip["zip64_end_record"].get<bool>());
}

}  // namespace
}  // namespace brelvix::diagnostics
