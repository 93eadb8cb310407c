// Processes through CreateProcessW: the command line a child receives, no
// shell in between, and `cmd /C ver` captured through a pipe.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "diagnostics/diagnostics.h"
#include "platform/file_append.h"
#include "platform/known_folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/self_process.h"
#include "platform/temp_folder.h"
#include "platform/win32/command_line.h"
#include "support/win32/fixtures.h"

namespace brelvix::platform {
namespace {

namespace fixtures = brelvix::testing::win32;

// Runs one test of this program in `program`, a copy of it, whichever share of
// the tests this run has.
OsResult<CapturedOutput> run_own_test(const Path& program, const std::string& test) {
  wchar_t total[16] = L"", index[16] = L"";
  bool sharded = GetEnvironmentVariableW(L"GTEST_TOTAL_SHARDS", total, 16) > 0;
  GetEnvironmentVariableW(L"GTEST_SHARD_INDEX", index, 16);
  SetEnvironmentVariableW(L"GTEST_TOTAL_SHARDS", nullptr);
  SetEnvironmentVariableW(L"GTEST_SHARD_INDEX", nullptr);
  auto ran = run_captured(path_to_text(program), {"--gtest_filter=" + test});
  if (sharded) {
    SetEnvironmentVariableW(L"GTEST_TOTAL_SHARDS", total);
    SetEnvironmentVariableW(L"GTEST_SHARD_INDEX", index);
  }
  return ran;
}

struct Recorded {
  std::string line;
  std::vector<std::string> crt, shell;
};

Recorded parse_record(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\0', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  Recorded r;
  std::size_t at = 0;
  auto group = [&](std::string_view name) {
    std::vector<std::string> out;
    int n = std::stoi(lines.at(at++).substr(name.size() + 1));
    for (int i = 0; i < n; ++i) out.push_back(lines.at(at++));
    return out;
  };
  ++at;  // "line"
  r.line = lines.at(at++);
  r.crt = group("crt");
  r.shell = group("shell");
  return r;
}

class Win32Process : public ::testing::Test {
 protected:
  void SetUp() override {
    // A death test's child runs the test afresh in a process of its own: its
    // programs record where the parent waits for them.
    wchar_t inherited[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableW(L"BRELVIX_RECORD_TO", inherited, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH) {
      record_ = Path(std::wstring(inherited, length));
      return;
    }
    auto folder = TempFolder::create();
    ASSERT_TRUE(folder.has_value());
    folder_.emplace(std::move(*folder));
    record_ = join(folder_->path(), "record.txt");
    SetEnvironmentVariableW(L"BRELVIX_RECORD_TO", record_.c_str());
  }
  void TearDown() override { SetEnvironmentVariableW(L"BRELVIX_RECORD_TO", nullptr); }

  Recorded wait_for_record() {
    for (int i = 0; i < 1000 && !path_exists(record_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto text = read_whole_file(record_);
    if (!text) throw std::runtime_error("the child wrote nothing");
    return parse_record(*text);
  }

  std::optional<TempFolder> folder_;
  Path record_;
};

// Each argument reaches the child as it was given, by both parsers that
// Windows programs use, whatever quotes, backslashes and blanks it holds.
TEST_F(Win32Process, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::vector<std::string>> table = {
      {"plain"},
      {""},
      {"a b", "c"},
      {"say \"hi\""},
      {"C:\\Program Files\\Adobe\\"},
      {"\\\\server\\share\\", "x\\\\\"y"},
      {"end\\\\", "\\\"", "\"\"", "\\"},
      {"tab\there", "new\nline"},
      {"%PATH%", "a&b|c<d>e^f", "$HOME;echo x"},
      {"ünïcode ✓", "/P"},
  };
  Path child = fixtures::record_command_line_program();
  for (const auto& args : table) {
    std::filesystem::remove(record_);
    auto ran = run_captured(path_to_text(child), args);
    ASSERT_TRUE(ran.has_value()) << ran.error().message();
    EXPECT_EQ(ran->exit_code, 0);
    Recorded r = wait_for_record();
    EXPECT_EQ(r.crt, args) << r.line;
    EXPECT_EQ(r.shell, args) << r.line;
  }
  // A NUL cannot be passed on a command line.
  auto refused = run_captured(path_to_text(child), {std::string("a\0b", 3)});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ERROR_INVALID_PARAMETER);
}

TEST_F(Win32Process, StartsDetachedWithTheQuotedProgramAndCannotStartWhatIsMissing) {
  // A copy in a folder whose name needs quoting.
  Path folder = join(folder_->path(), "Adobe Illustrator 2025");
  std::filesystem::create_directories(folder);
  Path child = join(folder, "Illustrator.exe");
  std::filesystem::copy_file(fixtures::record_command_line_program(), child);

  ASSERT_TRUE(start_detached(child, {}).has_value());
  Recorded r = wait_for_record();
  EXPECT_EQ(r.line, "\"" + path_to_text(child) + "\"");
  EXPECT_TRUE(r.crt.empty());

  std::filesystem::remove(record_);
  ASSERT_TRUE(start_detached(child, {"/P"}).has_value());
  EXPECT_EQ(wait_for_record().crt, std::vector<std::string>{"/P"});

  auto missing = start_detached(join(folder, "absent.exe"), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing.error().message(), system_error_text(ERROR_FILE_NOT_FOUND));
  auto a_folder = start_detached(folder, {});
  EXPECT_FALSE(a_folder.has_value()) << "a folder is no program";
}

// A restart starts the program afresh with this process's arguments, and this
// process ends with exit code 0.
TEST_F(Win32Process, RestartStartsTheProgramWithTheSameArgumentsAndEnds) {
  Path program = fixtures::record_command_line_program();
  EXPECT_EXIT(restart_as(program), ::testing::ExitedWithCode(0), "");
  Recorded r = wait_for_record();
  EXPECT_TRUE(r.line.starts_with("\"" + path_to_text(program) + "\" ")) << r.line;
  // The death test's child was started with the test framework's own
  // arguments; they reach the new start as they were.
  const std::string filter =
      "--gtest_filter=Win32Process.RestartStartsTheProgramWithTheSameArgumentsAndEnds";
  EXPECT_NE(std::find(r.crt.begin(), r.crt.end(), filter), r.crt.end()) << r.line;
  EXPECT_EQ(r.crt, r.shell);
}

TEST(Win32ProcessCapture, CmdVerNamesWindowsAndNoShellReadsTheArguments) {
  CommandLine command = os_version_command();
  EXPECT_EQ(command.program, fixtures::system_program("cmd.exe"));
  EXPECT_EQ(command.args, (std::vector<std::string>{"/C", "ver"}));
  auto version = run_captured(command.program, command.args);
  ASSERT_TRUE(version.has_value()) << version.error().message();
  EXPECT_EQ(version->exit_code, 0);
  EXPECT_NE(version->standard_output.find("Windows"), std::string::npos)
      << version->standard_output;

  auto missing = run_captured(fixtures::system_program("brelvix-no-such-program.exe"), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  // Only a full path names the program to start.
  for (const char* name : {"cmd", "cmd.exe", ".\\cmd.exe", "\\Windows\\System32\\cmd.exe", ""}) {
    auto refused = run_captured(name, {"/C", "ver"});
    ASSERT_FALSE(refused.has_value()) << name;
    EXPECT_EQ(refused.error().code, ERROR_BAD_PATHNAME) << name;
  }
}

// Also run by the next test, in a copy of this program beside planted files.
TEST(Win32ProcessCapture, TheReportNamesTheSystemsVersion) {
  std::string version = diagnostics::collect_diagnostic_info().os_version;
  EXPECT_TRUE(version.starts_with("Microsoft Windows")) << "os_version: \"" << version << "\"";
}

// A cmd.exe lying beside the program, as in a downloads folder, or in the
// working folder is never started for the report's version text.
TEST_F(Win32Process, APlantedCmdIsNeverStarted) {
  auto self = current_program_file();
  ASSERT_TRUE(self.has_value());
  Path downloads = join(folder_->path(), "Downloads");
  Path working = join(folder_->path(), "Working");
  std::filesystem::create_directories(downloads);
  std::filesystem::create_directories(working);
  Path program = join(downloads, "brelvix-plugin-installer.exe");
  std::filesystem::copy_file(*self, program);
  wchar_t previous[MAX_PATH + 1];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, previous), 0u);
  const std::pair<const char*, Path> plants[] = {{"beside the program", downloads},
                                                 {"in the working folder", working}};
  for (const auto& [where, folder] : plants) {
    Path planted = join(folder, "cmd.exe");
    std::filesystem::copy_file(fixtures::record_command_line_program(), planted);
    std::filesystem::remove(record_);
    // The child works in the folder this process works in.
    ASSERT_TRUE(SetCurrentDirectoryW(working.c_str()));
    auto ran = run_own_test(program, "Win32ProcessCapture.TheReportNamesTheSystemsVersion");
    SetCurrentDirectoryW(previous);
    std::filesystem::remove(planted);
    ASSERT_TRUE(ran.has_value()) << where << ": " << ran.error().message();
    EXPECT_FALSE(path_exists(record_)) << "the cmd.exe " << where << " was started";
    EXPECT_EQ(ran->exit_code, 0) << where << ":\n" << ran->standard_output;
    EXPECT_NE(ran->standard_output.find("[  PASSED  ] 1 test."), std::string::npos)
        << where << ":\n"
        << ran->standard_output;
  }
}

TEST(Win32CommandLine, TheProgramsArgumentsAfterItsName) {
  const std::pair<const wchar_t*, const wchar_t*> table[] = {
      {L"\"C:\\Program Files\\app.exe\" --a \"b c\"", L"--a \"b c\""},
      {L"C:\\app.exe   x", L"x"},
      {L"app.exe", L""},
      {L"\"C:\\app.exe\"", L""},
      {L"\"C:\\un closed", L""},
  };
  for (const auto& [line, rest] : table) {
    EXPECT_EQ(win32::arguments_after_program(line), rest) << std::filesystem::path(line);
  }
  EXPECT_EQ(win32::build_command_line(L"C:\\a\"b.exe", {}), std::nullopt);
}

// Also run by the next test in a copy of this program that a packager marked.
TEST(Win32SelfProcess, NamesItsOwnProgramTheTargetAndTheInstallerKind) {
  auto self = current_program_file();
  ASSERT_TRUE(self.has_value());
  EXPECT_TRUE(path_exists(*self));
  EXPECT_EQ(self->extension(), ".exe");
  EXPECT_EQ(target_os(), "windows");
  EXPECT_EQ(target_arch(), "x86_64");
  const char* marked = std::getenv("BRELVIX_EXPECTED_INSTALLER_KIND");
  EXPECT_EQ(installer_kind(), marked ? std::optional<std::string>(marked) : std::nullopt);
}

// The packager writes the kind into the program file behind the marker's tag.
TEST(Win32SelfProcess, AMarkedProgramFileNamesItsInstallerKind) {
  auto self = current_program_file();
  ASSERT_TRUE(self.has_value());
  auto bytes = read_whole_file(*self);
  ASSERT_TRUE(bytes.has_value());
  // Built at run time, so that this test's own text is not a second tag.
  const std::string tag = std::string("BRELVIX-INSTALLER") + "-KIND:";
  std::size_t at = std::string::npos;
  for (std::size_t found = bytes->find(tag); found != std::string::npos;
       found = bytes->find(tag, found + 1)) {
    if (bytes->compare(found + tag.size(), 16, std::string(16, '\0')) == 0) {
      ASSERT_EQ(at, std::string::npos) << "two empty markers";
      at = found;
    }
  }
  ASSERT_NE(at, std::string::npos);
  bytes->replace(at + tag.size(), 4, "nsis");

  auto folder = TempFolder::create();
  ASSERT_TRUE(folder.has_value());
  Path marked = join(folder->path(), "marked.exe");
  ASSERT_TRUE(append_to_file(marked, *bytes).has_value());
  SetEnvironmentVariableW(L"BRELVIX_EXPECTED_INSTALLER_KIND", L"nsis");
  auto ran =
      run_own_test(marked, "Win32SelfProcess.NamesItsOwnProgramTheTargetAndTheInstallerKind");
  SetEnvironmentVariableW(L"BRELVIX_EXPECTED_INSTALLER_KIND", nullptr);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(ran->exit_code, 0) << ran->standard_output;
  EXPECT_NE(ran->standard_output.find("[  PASSED  ] 1 test."), std::string::npos)
      << ran->standard_output;
}

// A URL goes to the program that the shell associates with its scheme, as
// the one argument that program's command names, and nothing waits for it.
// Registered in HKEY_CLASSES_ROOT itself: Wine 8's shell does not look for
// schemes in the user's own classes.
TEST_F(Win32Process, AUrlGoesToTheHandlerOfItsScheme) {
  const std::wstring scheme = L"brelvix-open-test";
  const std::wstring command =
      L"\"" + fixtures::record_command_line_program().native() + L"\" \"%1\"";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (scheme + L"\\shell\\open\\command").c_str(), 0,
                            nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, scheme.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""),
                 sizeof(wchar_t));
  RegCloseKey(key);

  auto opened = open_with_default_handler("brelvix-open-test:page?a=1&b=\xc3\xa4");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, scheme.c_str());
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  Recorded r = wait_for_record();
  EXPECT_EQ(r.crt, std::vector<std::string>{"brelvix-open-test:page?a=1&b=\xc3\xa4"});
}

// A scheme nothing handles is a failure with the system's text, not silence.
TEST_F(Win32Process, AUrlThatNothingHandlesFails) {
  auto opened = open_with_default_handler("brelvix-no-such-scheme:x");
  ASSERT_FALSE(opened.has_value());
  EXPECT_NE(opened.error().message().find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace brelvix::platform
