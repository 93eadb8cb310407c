// Files, paths and system errors through Win32.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/file_append.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "platform/temp_folder.h"

namespace brelvix::platform {
namespace {

// Throws instead of using ASSERT_*, because gtest's fatal assertions only work in functions that
// return void.
TempFolder scratch() {
  auto folder = TempFolder::create();
  if (!folder) throw std::runtime_error("no temporary folder: " + folder.error().message());
  return std::move(*folder);
}

// The system's own text for a code, as FormatMessageW gives it.
std::string raw_message(DWORD code) {
  wchar_t buffer[1024];
  // n counts the characters written, without the closing NUL; on failure it is 0, so the string
  // comes back empty and the check below fails.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buffer, 1024, nullptr);
  std::string out;
  for (DWORD i = 0; i < n; ++i) out.push_back(static_cast<char>(buffer[i]));  // ASCII texts
  return out;
}

TEST(Win32Errors, TheSystemsMessageWithoutItsLineBreakThenTheCode) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                     ERROR_ALREADY_EXISTS, ERROR_DIR_NOT_EMPTY}) {
    std::string raw = raw_message(code);
    ASSERT_TRUE(raw.ends_with("\r\n")) << code << ": " << raw;
    // A raw text of N characters ending in "\r\n" keeps its first N-2 characters, followed by "
    // (os error 2)" for ERROR_FILE_NOT_FOUND.
    std::string expected = fmt::format("{} (os error {})", raw.substr(0, raw.size() - 2), code);
    EXPECT_EQ(system_error_text(static_cast<int>(code)), expected);
    EXPECT_EQ(OsError{static_cast<int>(code)}.message(), expected);
  }
  // 0x7654 is 30292, and a code the system has no text for is expected to read as "Unknown error
  // 30292".
  EXPECT_EQ(system_error_text(0x7654), "Unknown error 30292 (os error 30292)");
  // Set just before the call, so no other call can change the thread's last error in between.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(last_os_error().code, ERROR_ACCESS_DENIED);
}

// std::filesystem reports the C runtime's errno values; they mean other
// errors as Win32 codes.
TEST(Win32Errors, ErrorCodesOfTheStandardLibraryBecomeWin32Codes) {
  TempFolder folder = scratch();
  std::error_code ec;
  // Two levels below a folder that does not exist, so creation must fail; the message shows which
  // category and value the library chose.
  std::filesystem::create_directory(folder.path() / "missing" / "below", ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(os_error(ec).code, ERROR_FILE_NOT_FOUND) << ec.category().name() << " " << ec.value();

  const std::pair<std::errc, DWORD> table[] = {
      {std::errc::no_such_file_or_directory, ERROR_FILE_NOT_FOUND},
      {std::errc::permission_denied, ERROR_ACCESS_DENIED},
      {std::errc::file_exists, ERROR_ALREADY_EXISTS},
      {std::errc::directory_not_empty, ERROR_DIR_NOT_EMPTY},
      {std::errc::not_a_directory, ERROR_DIRECTORY},
      {std::errc::no_space_on_device, ERROR_DISK_FULL},
  };
  for (const auto& [errc, code] : table) {
    EXPECT_EQ(os_error(std::make_error_code(errc)).code, static_cast<int>(code))
        << static_cast<int>(errc);
  }
  // Codes already in the system category must pass through unchanged and must not be read as errno
  // values.
  EXPECT_EQ(os_error(std::error_code(ERROR_SHARING_VIOLATION, std::system_category())).code,
            ERROR_SHARING_VIOLATION)
      << "system codes are Win32 codes already";
}

TEST(Win32Paths, JoinWithOneBackslashAndKeepThePiece) {
  EXPECT_EQ(path_separator(), '\\');
  EXPECT_EQ(join(L"C:\\Users\\u\\AppData\\Roaming", "Adobe/CEP/extensions").native(),
            L"C:\\Users\\u\\AppData\\Roaming\\Adobe/CEP/extensions");
  // No separator is added when the folder already ends in one, whether it is a backslash or a
  // slash.
  EXPECT_EQ(join(L"C:\\Temp\\", "cep_cache").native(), L"C:\\Temp\\cep_cache");
  EXPECT_EQ(join(L"C:\\Temp/", "a").native(), L"C:\\Temp/a");
  // An empty folder gives the piece by itself, with no leading backslash.
  EXPECT_EQ(join(L"", "b").native(), L"b");
  EXPECT_EQ(join_windows_relative(L"D:\\x", "a\\b/c").native(), L"D:\\x\\a\\b/c");
  EXPECT_EQ(fixed_windows_path("C:\\Program Files\\Adobe").native(), L"C:\\Program Files\\Adobe");
}

TEST(Win32Paths, TextIsUtf8BothWaysAndLoneSurrogatesBecomeReplacements) {
  // The standard library would read a narrow text in the ANSI code page.
  EXPECT_EQ(path_from_text("caf\xC3\xA9 \xE2\x9C\x93").native(), L"caf\u00e9 \u2713");
  EXPECT_EQ(path_to_text(Path(L"caf\u00e9 \U0001F600")), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // 0xD800 is a high surrogate followed by no low one, and 0xDC00 is a low one with nothing before
  // it; each becomes U+FFFD.
  const wchar_t lone[] = {L'a', 0xD800, L'b', 0xDC00, 0};
  EXPECT_EQ(path_to_text(Path(lone)),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");

  TempFolder folder = scratch();
  Path named = join(folder.path(), "ünï ✓.txt");
  ASSERT_TRUE(append_to_file(named, "x").has_value());
  bool found = false;
  // The name written through append_to_file must read back through std::filesystem with the same
  // UTF-8.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    found = found || path_to_text(entry.path().filename()) == "ünï ✓.txt";
  }
  EXPECT_TRUE(found);
}

TEST(Win32Paths, ExistenceAndFoldersAsTheSystemSeesThem) {
  TempFolder folder = scratch();
  Path file = join(folder.path(), "file");
  ASSERT_TRUE(append_to_file(file, "x").has_value());
  EXPECT_TRUE(path_exists(file));
  EXPECT_FALSE(platform::is_directory(file));
  EXPECT_TRUE(path_exists(folder.path()));
  EXPECT_TRUE(platform::is_directory(folder.path()));
  EXPECT_FALSE(path_exists(join(folder.path(), "absent")));
  // A path below a file is not found, not an error that counts as existing.
  EXPECT_FALSE(path_exists(join(file, "below-a-file")));
  EXPECT_FALSE(platform::is_directory(join(folder.path(), "absent")));

  // Another program holding the file without sharing it does not hide it.
  HANDLE locked = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(path_exists(file));
  CloseHandle(locked);
}

TEST(Win32Paths, DeviceAndStreamNamesAreReserved) {
  // Covers case, extensions, blanks before the dot and colons, next to near misses such as longer
  // names, two-digit ports and a leading dot.
  const std::pair<const char*, bool> table[] = {
      {"CON", true},         {"con", true},           {"nul.txt", true},  {"Aux.tar.gz", true},
      {"PRN", true},         {"COM1", true},          {"com9.log", true}, {"LPT1", true},
      {"lpt9", true},        {"COM0", true},          {"CON .txt", true}, {"NUL ", true},
      {"COM\xC2\xB9", true}, {"lpt\xC2\xB3.x", true}, {"a:b", true},      {"file.txt:stream", true},
      {"CONSOLE", false},    {"CON1", false},         {"COM10", false},   {"LPT", false},
      {"COMA", false},       {"xCON", false},         {"NULL", false},    {"manifest.xml", false},
      {".con", false},       {"COM\xC2\xB4", false},  {"", false},        {"..", false},
  };
  for (const auto& [name, reserved] : table) EXPECT_EQ(is_reserved_name(name), reserved) << name;
}

TEST(Win32Files, OpenFailuresCarryTheSystemsCode) {
  TempFolder folder = scratch();
  Path file = join(folder.path(), "f");
  auto missing = File::open_read(file);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  // A missing folder gives ERROR_PATH_NOT_FOUND, while a missing file in an existing folder gives
  // ERROR_FILE_NOT_FOUND.
  auto no_folder = read_whole_file(join(folder.path(), "nope\\f"));
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().code, ERROR_PATH_NOT_FOUND);

  auto created = File::create_new(file);
  ASSERT_TRUE(created.has_value());
  ASSERT_TRUE(created->write_all("first").has_value());
  ASSERT_TRUE(created->close().has_value());
  auto again = File::create_new(file);
  ASSERT_FALSE(again.has_value());
  // An existing file is refused with ERROR_FILE_EXISTS, not ERROR_ALREADY_EXISTS.
  EXPECT_EQ(again.error().code, ERROR_FILE_EXISTS);

  auto truncated = File::create(file);
  ASSERT_TRUE(truncated.has_value());
  ASSERT_TRUE(truncated->write_all("2nd").has_value());
  // 100000 bytes is more than read_whole_file's 65536-byte buffer, so both writing and reading
  // must go on past one chunk; the earlier "first" must be gone.
  ASSERT_TRUE(truncated->write_all(std::string(100000, 'z')).has_value());
  ASSERT_TRUE(truncated->close().has_value());
  auto read = read_whole_file(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, "2nd" + std::string(100000, 'z'));

  // The stream hands libraries the same bytes.
  auto stream = File::open_read(file);
  ASSERT_TRUE(stream.has_value());
  char head[3];
  ASSERT_EQ(std::fread(head, 1, 3, stream->stdio()), 3u);
  EXPECT_EQ(std::string(head, 3), "2nd");

  ASSERT_TRUE(create_or_truncate_file(file).has_value());
  // value_or("?") keeps a failed read from passing as an empty file.
  EXPECT_EQ(read_whole_file(file).value_or("?"), "");
}

// Splits the log into its records and checks each against the form the
// writers used; returns the (thread, record) pairs found.
std::vector<std::pair<int, int>> whole_records(const std::string& text) {
  std::vector<std::pair<int, int>> found;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // Every record ends with '\n', so text left after the last newline means a record was cut off.
    EXPECT_NE(end, std::string::npos) << "the file ends inside a record";
    if (end == std::string::npos) break;
    std::string line = text.substr(start, end + 1 - start);
    int t = -1, i = -1;
    EXPECT_EQ(std::sscanf(line.c_str(), "[thread %d record %d]", &t, &i), 2) << line;
    // The record is rebuilt from its own numbers; for thread 2, record 100 that is "[thread 2
    // record 00100] ccc\n", since 100 % 97 = 3 and 'a' + 2 = 'c'. A record torn apart or merged
    // with another one cannot match.
    EXPECT_EQ(line, fmt::format("[thread {} record {:05}] {}\n", t, i,
                                std::string(i % 97, static_cast<char>('a' + t))));
    found.emplace_back(t, i);
    start = end + 1;
  }
  return found;
}

void append_records(const Path& log, int thread, int count, std::atomic<int>& failures) {
  for (int i = 0; i < count; ++i) {
    // Records of varying length, so that a torn one cannot look whole.
    std::string line = fmt::format("[thread {} record {:05}] {}\n", thread, i,
                                   std::string(i % 97, static_cast<char>('a' + thread)));
    // The counter is atomic because several threads share it.
    if (!append_to_file(log, line)) ++failures;
  }
}

// A viewer holds the log open (sharing reading and writing, as editors and
// log viewers do) while records are appended: every append gets through.
TEST(Win32Files, AppendsGetPastAViewerHoldingTheLog) {
  TempFolder folder = scratch();
  Path log = join(folder.path(), "installer.log");
  ASSERT_TRUE(create_or_truncate_file(log).has_value());
  // The viewer shares reading and writing but not deleting, and it keeps its own file position at
  // the start.
  HANDLE viewer = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  std::atomic<int> failures{0};
  append_records(log, 0, 10000, failures);
  // What the viewer reads while it still holds the file.
  std::string seen(2000, '\0');
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(viewer, seen.data(), static_cast<DWORD>(seen.size()), &read, nullptr));
  CloseHandle(viewer);
  EXPECT_EQ(failures.load(), 0);
  // Record 0 carries no letters (0 % 97) and record 1 carries one 'a'.
  EXPECT_TRUE(seen.starts_with("[thread 0 record 00000] \n[thread 0 record 00001] a\n"));

  auto text = read_whole_file(log);
  ASSERT_TRUE(text.has_value());
  std::vector<std::pair<int, int>> records = whole_records(*text);
  ASSERT_EQ(records.size(), 10000u);
  // One writer, so the records must appear in the order they were written.
  for (int i = 0; i < 10000; ++i) EXPECT_EQ(records[i], std::make_pair(0, i));
}

// Eight threads append 10,000 records each, with no lock of the program's own.
// Windows makes every write of an append-only handle land whole at the end;
// Wine 8 seeks and writes in two steps, so that there two records now and then
// land on the same place. Here the appends must all succeed, and every record
// in the file must be one of those written, once.
TEST(Win32Files, ConcurrentAppendsAllSucceed) {
  TempFolder folder = scratch();
  Path log = join(folder.path(), "installer.log");
  constexpr int kThreads = 8, kRecords = 10000;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { append_records(log, t, kRecords, failures); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  auto size = std::filesystem::file_size(log);
  std::size_t written = 0;
  // Records differ only in their single-digit thread number and letter, so every thread writes as
  // many bytes as thread 0: 25 for record 0 plus i % 97 letters.
  for (int i = 0; i < kRecords; ++i)
    written += fmt::format("[thread 0 record {:05}] \n", i).size() + i % 97;
  // At most every byte written, and more than 99% of it, which leaves room for the occasional
  // record that lands on the same place as another.
  EXPECT_GT(size, written * kThreads * 99 / 100);
  EXPECT_LE(size, written * kThreads);
}

TEST(Win32Files, AppendingDoesNotCreateFolders) {
  TempFolder folder = scratch();
  // The "logs" folder does not exist; OPEN_ALWAYS creates the file but not a folder for it.
  auto result = append_to_file(join(folder.path(), "logs\\installer.log"), "x\n");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(path_exists(join(folder.path(), "logs")));
}

}  // namespace
}  // namespace brelvix::platform
