/*
 * Tests the log file sink and the log path functions against a sandboxed local application data
 * folder. Most tests call FileLogger::log directly, which bypasses the facade's installed logger
 * and maximum level, and then read the file back to check line format, long lines, concurrent
 * writers and failure texts. Tests that touch the process-wide set-once cells or the installed
 * logger run in a child process under EXPECT_EXIT, because those cells cannot be reset within one
 * process.
 */
#include "logging/file_logger.h"

#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "support/system_texts.h"

namespace brelvix::logging {
namespace {

using brelvix::testing::Sandbox;

// The default path, used while the set-once cell is empty; only the child-process tests fill it,
// so it stays empty here.
platform::Path log_path(const Sandbox& sandbox) {
  return sandbox.local_app_data() / "ZerozovAdidodAdozuziro/logs/installer.log";
}

// The sink does not create the log folder, so tests that expect output must create it first.
void make_log_dir(const Sandbox& sandbox) {
  std::filesystem::create_directories(log_path(sandbox).parent_path());
}

// Goes straight to the sink, so only the sink's own rule of dropping Trace applies.
void write_record(log::Level level, std::string_view target, std::string_view message) {
  FileLogger::log(log::Record{level, target, message});
}

// The fixed piece keeps its forward slash; only the joins take the system's
// separator. Paths are compared as texts: Windows' own comparison takes the
// two separators alike.
TEST(LogDir, IsLocalAppDataJoinedWithTheFixedFolder) {
  // The sandbox sets the local application data folder that log_dir resolves.
  Sandbox sandbox;
  const std::string separator(1, platform::path_separator());
  const std::string folder =
      platform::path_to_text(sandbox.local_app_data()) + separator + "ZerozovAdidodAdozuziro/logs";
  auto dir = log_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(platform::path_to_text(*dir), folder);
  auto file = log_file_path();
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(platform::path_to_text(*file), folder + separator + "installer.log");
}

TEST(FileLoggerTest, WritesOneLinePerRecordInTheFixedFormat) {
  Sandbox sandbox;
  make_log_dir(sandbox);
  write_record(log::Level::Error, "qbauzlc_jqecrj_installer::api", "boom");
  write_record(log::Level::Warn, "qbauzlc_jqecrj_installer", "careful");
  write_record(log::Level::Info, "some_platform_component", "hello ✓");
  write_record(log::Level::Debug, "qbauzlc_jqecrj_installer::installer", "details");
  // Dropped by the sink itself, so exactly four lines are expected.
  write_record(log::Level::Trace, "qbauzlc_jqecrj_installer", "never written");

  std::string text = testing::read_file(log_path(sandbox));
  // The stamp is a date, a time and milliseconds in 23 characters, and the target holds no blanks.
  std::regex line(
      R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[(ERROR|WARN|INFO|DEBUG)\] [^ ]+: .*)");
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << text;
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_TRUE(lines[0].ends_with("] [ERROR] qbauzlc_jqecrj_installer::api: boom"));
  EXPECT_TRUE(lines[1].ends_with("] [WARN] qbauzlc_jqecrj_installer: careful"));
  EXPECT_TRUE(lines[2].ends_with("] [INFO] some_platform_component: hello ✓"));
  EXPECT_TRUE(lines[3].ends_with("] [DEBUG] qbauzlc_jqecrj_installer::installer: details"));
  // Lines end with a bare line feed; no carriage return is added on any platform.
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(FileLoggerTest, PassesEverythingButTrace) {
  EXPECT_TRUE(FileLogger::enabled({log::Level::Error, "x"}));
  EXPECT_TRUE(FileLogger::enabled({log::Level::Debug, "x"}));
  EXPECT_FALSE(FileLogger::enabled({log::Level::Trace, "x"}));
}

TEST(FileLoggerTest, AMessageWithLineFeedsSpansSeveralLines) {
  Sandbox sandbox;
  make_log_dir(sandbox);
  write_record(log::Level::Info, "t", "first\nsecond\n");
  std::string text = testing::read_file(log_path(sandbox));
  // Line feeds in the message are written as they are, and the sink adds its own, so this record
  // ends with two.
  EXPECT_TRUE(text.ends_with("] [INFO] t: first\nsecond\n\n")) << text;
}

// Lines of ordinary length are built in a fixed buffer and longer ones apart:
// both, and the sizes at the border, reach the file whole.
TEST(FileLoggerTest, LinesOfEveryLengthReachTheFileWhole) {
  Sandbox sandbox;
  make_log_dir(sandbox);
  const std::string target = "qbauzlc_jqecrj_installer::installer";
  // "[" stamp "] [" INFO "] " target ": " message "\n"
  const size_t overhead = 1 + 23 + 3 + 4 + 2 + target.size() + 2 + 1;
  std::vector<std::string> messages;
  // 1023, 1024 and 1025 straddle the 1024-byte stack buffer. A 1024-byte line still fits because
  // only sizes above sizeof small move to the heap, while 1025 and 70000 use the heap. The
  // overhead size gives an empty message.
  for (size_t line_size : {overhead, size_t{1023}, size_t{1024}, size_t{1025}, size_t{70000}}) {
    std::string message;
    // Pads the message with a repeating alphabet until the whole line reaches line_size bytes.
    for (size_t i = 0; message.size() < line_size - overhead; ++i) message += char('a' + i % 26);
    messages.push_back(message);
    write_record(log::Level::Info, target, message);
  }
  std::string text = testing::read_file(log_path(sandbox));
  size_t start = 0;
  for (const std::string& message : messages) {
    size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    // The added one counts the line feed that was cut off by the search.
    EXPECT_EQ(line.size() + 1, overhead + message.size());
    EXPECT_TRUE(line.ends_with("] [INFO] " + target + ": " + message)) << line.substr(0, 80);
    start = end + 1;
  }
  // No bytes follow the last expected line.
  EXPECT_EQ(start, text.size());
}

// After the file is deleted, the next record creates it afresh without the old line. After the
// folder is deleted, the record is dropped and the folder is not recreated.
TEST(FileLoggerTest, RecreatesADeletedLogButNotADeletedFolder) {
  Sandbox sandbox;
  make_log_dir(sandbox);
  write_record(log::Level::Info, "t", "one");
  std::filesystem::remove(log_path(sandbox));
  write_record(log::Level::Info, "t", "two");
  std::string text = testing::read_file(log_path(sandbox));
  EXPECT_EQ(text.find("one"), std::string::npos);
  EXPECT_NE(text.find("] [INFO] t: two\n"), std::string::npos);

  std::filesystem::remove_all(log_path(sandbox).parent_path());
  write_record(log::Level::Info, "t", "lost");
  EXPECT_FALSE(std::filesystem::exists(log_path(sandbox).parent_path()));
}

// Each line is built whole and handed to one append call. The test requires every line from eight
// threads to match untorn and each thread and record pair to appear once.
TEST(FileLoggerTest, EightThreadsLoseAndMixNoLines) {
  Sandbox sandbox;
  make_log_dir(sandbox);
  constexpr int kThreads = 8, kRecords = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRecords; ++i) {
        write_record(log::Level::Info, "qbauzlc_jqecrj_installer::commands",
                     fmt::format("thread {} record {} {}", t, i, std::string(40, 'x')));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::string text = testing::read_file(log_path(sandbox));
  std::regex line(
      R"(\[[-0-9 :.]{23}\] \[INFO\] qbauzlc_jqecrj_installer::commands: thread (\d) record (\d+) x{40})");
  // A set of pairs catches duplicated lines that the count alone would miss.
  std::set<std::pair<int, int>> seen;
  size_t start = 0, count = 0;
  std::smatch match;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string l = text.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(l, match, line)) << "torn line: " << l;
    seen.emplace(std::stoi(match[1]), std::stoi(match[2]));
    ++count;
    start = end + 1;
  }
  EXPECT_EQ(count, static_cast<size_t>(kThreads * kRecords));
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kRecords));
}

// A missing file gives empty text, not an error. Contents come back byte for byte, including a
// byte-order mark and trailing blanks.
TEST(ReadLogFile, ReturnsTheWholeFileOrTheEmptyTextWhenThereIsNone) {
  Sandbox sandbox;
  auto none = read_log_file();
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, "");

  testing::write_file(log_path(sandbox), "\xEF\xBB\xBFkept as read \n\n");
  auto text = read_log_file();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "\xEF\xBB\xBFkept as read \n\n");
}

TEST(ReadLogFile, FailsOnBytesThatAreNotUtf8) {
  Sandbox sandbox;
  // Bytes that fail UTF-8 validation give the fixed invalid-UTF-8 text after the read-failure
  // prefix.
  testing::write_file(log_path(sandbox), "valid then \xC3\x28 not");
  auto text = read_log_file();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "Failed to read log file: stream did not contain valid UTF-8");
}

TEST(ReadLogFile, FailsWithTheSystemErrorWhenTheLogCannotBeRead) {
  Sandbox sandbox;
  // The path exists, so the existence check passes and the read itself fails.
  std::filesystem::create_directories(log_path(sandbox));  // a folder where the file should be
  auto text = read_log_file();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(),
            "Failed to read log file: " + testing::system_text(testing::SystemError::IsADirectory));
}

// Without LOCALAPPDATA a record is dropped without a trace, and reading passes on the folder error
// text.
TEST(LogWithoutLocalAppData, WritesNothingAndCannotBeRead) {
  Sandbox sandbox;
  sandbox.forget("LOCALAPPDATA");
  EXPECT_EQ(log_dir().error(), "Could not determine LOCALAPPDATA directory");
  write_record(log::Level::Error, "t", "nowhere to go");
  EXPECT_TRUE(std::filesystem::is_empty(sandbox.local_app_data()));
  auto text = read_log_file();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "Could not determine LOCALAPPDATA directory");
}

// The set-once cell and the one-logger rule hold for the whole process, so
// they are checked in a fresh process of their own: "threadsafe" re-runs the
// binary instead of forking this one, whose logger another test may have set.
TEST(ProcessWideCells, AreFilledOnceAndKeepTheirFirstValue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the child, the cell starts empty and the first set wins while the second returns false.
  // log_file_path then prefers the stored value. The facade's maximum level starts at Off, and
  // set_logger succeeds only once.
  EXPECT_EXIT(
      {
        Sandbox sandbox;
        bool ok = stored_log_file_path() == nullptr;
        ok = ok && set_log_file_path("/first/installer.log");
        ok = ok && !set_log_file_path("/second/installer.log");
        ok = ok && *stored_log_file_path() == "/first/installer.log";
        ok = ok && log_file_path().value() == "/first/installer.log";
        ok = ok && log::max_level() == log::LevelFilter::Off;
        ok = ok && log::set_logger(FileLogger::instance());
        ok = ok && !log::set_logger(FileLogger::instance());
        ::_exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Records before a logger is installed, or while the level is Off, are dropped, and Info admits
// info but not debug. At the Trace level the facade passes trace records, but the sink drops them.
TEST(Facade, WritesThroughTheInstalledLoggerUpToTheMaximumLevel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Sandbox sandbox;
        make_log_dir(sandbox);
        log::info("t", "before install {}", 1);
        log::set_logger(FileLogger::instance());
        log::info("t", "while off {}", 2);
        log::set_max_level(log::LevelFilter::Info);
        log::info("t", "admitted {}", 3);
        log::debug("t", "above the maximum {}", 4);
        log::set_max_level(log::LevelFilter::Trace);
        log::trace("t", "trace {}", 5);
        std::string text = testing::read_file(log_path(sandbox));
        bool ok = text.find("admitted 3") != std::string::npos &&
                  text.find("before") == std::string::npos &&
                  text.find("while off") == std::string::npos &&
                  text.find("above the maximum") == std::string::npos &&
                  text.find("trace 5") == std::string::npos;
        ::_exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brelvix::logging
