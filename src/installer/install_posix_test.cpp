// Unpacking when the system refuses threads or memory: each case runs in a
// child process of its own (a death test's), under a limit that only a posix
// system lets a test set, and reports what it found by its exit code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "installer/install.h"
#include "installer/read_ahead.h"
#include "support/made_zip.h"
#include "support/process_limits.h"
#include "support/sandbox.h"
#include "support/system_texts.h"

namespace brelvix::installer {
namespace {

using testing::end_child;
using testing::MadeEntry;

// How many threads besides the caller's the system lets the unpacking start.
class NoThreadToSpare : public ::testing::TestWithParam<int> {};

TEST_P(NoThreadToSpare, TheCallersThreadReadsEveryEntry) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::Sandbox sandbox;
  std::vector<MadeEntry> entries = testing::many_made_entries(200);
  platform::Path zip = sandbox.root() / "many.zip";
  testing::write_made_zip(zip, entries);
  platform::Path dest = sandbox.root() / "dest";
  const int spare = GetParam();

  auto unpack = [&] {
    if (auto failed = testing::become_unprivileged_user(sandbox.root())) end_child(failed);
    if (auto failed = testing::allow_threads(spare)) end_child(failed);
    if (int started = testing::startable_threads(spare + 1); started != spare) {
      end_child(fmt::format("{} threads could start, not {}", started, spare));
    }
    auto result = extract_zxp(zip, dest);
    if (!result) end_child("extract_zxp failed: " + result.error());
    end_child(testing::unpacked_difference(dest, entries, entries.size()));
  };
  EXPECT_EXIT(unpack(), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Threads, NoThreadToSpare, ::testing::Values(0, 1),
                         [](const auto& info) { return fmt::format("{}_spare", info.param); });

// A reader that finds no memory for the bytes of a large entry, on a thread
// of its own or on the caller's.
class AReaderWithoutMemory : public ::testing::TestWithParam<bool> {};

TEST_P(AReaderWithoutMemory, StopsTheUnpackingAtItsEntry) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::Sandbox sandbox;
  // The second entry says it holds 4 MiB: the piece read for it is larger
  // than any block the reader can have, while the small ones still can.
  std::vector<MadeEntry> entries = {{"first.txt", "first"},
                                    {"large.bin", std::string(std::size_t{4} << 20, 'x')},
                                    {"after.txt", "after"}};
  platform::Path zip = sandbox.root() / "large.zip";
  testing::write_made_zip(zip, entries);
  platform::Path dest = sandbox.root() / "dest";
  const bool threads = GetParam();
  const std::string expected =
      "Failed to read archive entry 1: " + testing::system_text(testing::SystemError::OutOfMemory);

  auto unpack = [&] {
    // Threads that start later take the stacks these leave behind, since
    // there is no memory for new ones.
    if (threads) testing::keep_thread_stacks(2);
    std::expected<void, std::string> result;
    {
      // No block of 160 KiB: the reader's piece for a large entry is larger;
      // 128 KiB of small ones, for the archive and its decoder.
      testing::MemoryShortage shortage(std::size_t{160} << 10, std::size_t{128} << 10);
      if (shortage.failure()) end_child(shortage.failure());
      if (int started = testing::startable_threads(2); started != (threads ? 2 : 0)) {
        end_child(fmt::format("{} threads could start", started));
      }
      result = extract_zxp(zip, dest);
    }
    if (result) end_child("extract_zxp succeeded");
    if (result.error() != expected) end_child("extract_zxp failed with: " + result.error());
    end_child(testing::unpacked_difference(dest, entries, 1));
  };
  EXPECT_EXIT(unpack(), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Readers, AReaderWithoutMemory, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "OnThreadsOfTheirOwn" : "OnTheCallersThread");
});

// With no thread to spare, a read-ahead makes nothing and says so at once.
TEST(ReadAheadPosix, WithoutAThreadNothingIsMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::Sandbox sandbox;
  auto make = [&] {
    if (auto failed = testing::become_unprivileged_user(sandbox.root())) end_child(failed);
    if (auto failed = testing::allow_threads(0)) end_child(failed);
    bool ran = false;
    ReadAhead<int> ahead(100, [&](ReadAhead<int>&) { ran = true; });
    if (ahead.started()) end_child("a thread started");
    if (ahead.take() || ahead.failure()) end_child("an item or a failure came");
    end_child(ran ? std::optional<std::string>("the maker ran") : std::nullopt);
  };
  EXPECT_EXIT(make(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brelvix::installer
