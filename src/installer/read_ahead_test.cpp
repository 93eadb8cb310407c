#include "installer/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelvix::installer {
namespace {

using namespace std::chrono_literals;

// Every item, in the order made, whichever side is the slower.
TEST(ReadAhead, HandsOverEveryItemInOrder) {
  struct Pace {
    std::chrono::microseconds maker, taker;
  };
  for (Pace pace : {Pace{0us, 0us}, Pace{0us, 50us}, Pace{50us, 0us}}) {
    constexpr int kItems = 2000;
    ReadAhead<std::string> ahead(64, [&](ReadAhead<std::string>& self) {
      for (int i = 0; i < kItems; ++i) {
        if (i % 100 == 0) std::this_thread::sleep_for(pace.maker);
        if (!self.put(std::to_string(i), 1 + i % 7)) return;
      }
    });
    std::vector<std::string> got;
    while (std::optional<std::string> item = ahead.take()) {
      if (got.size() % 100 == 0) std::this_thread::sleep_for(pace.taker);
      got.push_back(std::move(*item));
    }
    ASSERT_EQ(got.size(), std::size_t{kItems});
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(got[i], std::to_string(i));
    EXPECT_FALSE(ahead.take()) << "the end stays the end";
  }
}

// The maker waits once the budget is queued; an item larger than the whole
// budget still passes alone.
TEST(ReadAhead, RunsNoFurtherAheadThanTheBudget) {
  constexpr std::size_t kBudget = 10;
  std::atomic<int> made = 0;
  ReadAhead<int> ahead(kBudget, [&](ReadAhead<int>& self) {
    if (!self.put(-1, 1000)) return;
    ++made;
    for (int i = 0; i < 100; ++i) {
      if (!self.put(i, 1)) return;
      ++made;
    }
  });
  int taken = 0;
  while (std::optional<int> item = ahead.take()) {
    ++taken;
    // Time for the maker to run as far as it may.
    std::this_thread::sleep_for(2ms);
    EXPECT_LE(made.load(), taken + static_cast<int>(kBudget));
  }
  EXPECT_EQ(taken, 101);
}

// A taker that stops early, with the maker waiting for room or still making:
// the maker is told, and has returned once the queue is gone.
TEST(ReadAhead, ATakerThatStopsEarlyLeavesNoMakerRunning) {
  struct Case {
    std::size_t budget;
    std::chrono::microseconds per_item;
  };
  for (Case c : {Case{4, 0us}, Case{std::size_t{1} << 20, 100us}}) {
    std::atomic<bool> returned = false;
    std::atomic<int> refused = 0;
    {
      ReadAhead<int> ahead(c.budget, [&](ReadAhead<int>& self) {
        struct Mark {
          std::atomic<bool>& returned;
          ~Mark() { returned = true; }
        } mark{returned};
        for (int i = 0;; ++i) {
          std::this_thread::sleep_for(c.per_item);
          if (!self.put(i, 1)) {
            ++refused;
            return;
          }
        }
      });
      ASSERT_EQ(ahead.take(), 0);
      ASSERT_EQ(ahead.take(), 1);
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(returned) << c.budget;
    EXPECT_EQ(refused, 1) << c.budget;
  }
}

// Items that hold no data still take memory in the queue: a taker that
// stops leaves the maker waiting long before a million such items are queued.
TEST(ReadAhead, ATakerThatStopsHoldsBackAMillionEmptyItems) {
  constexpr std::size_t kBudget = std::size_t{8} << 20;
  constexpr int kItems = 1000000;
  std::atomic<int> made = 0;
  ReadAhead<std::string> ahead(kBudget, [&](ReadAhead<std::string>& self) {
    for (int i = 0; i < kItems; ++i) {
      if (!self.put(std::string(), 0)) return;
      ++made;
    }
  });
  ASSERT_EQ(ahead.take(), "");
  // The taker stops here; the maker runs until the budget holds it.
  int seen = -1;
  for (int i = 0; i < 1000 && made.load() != seen; ++i) {
    seen = made.load();
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LT(made.load(), kItems);
  EXPECT_EQ(made.load(), seen) << "the maker did not come to rest";
  // Each queued item is charged at least its record.
  EXPECT_LE(static_cast<std::size_t>(made.load() - 1) * ReadAhead<std::string>::kRecordBytes,
            kBudget);
}

// What the maker throws ends its items after those made before it, and is
// kept for the taker to read, never thrown at it.
TEST(ReadAhead, WhatTheMakerThrowsEndsItsItems) {
  ReadAhead<int> ahead(100, [](ReadAhead<int>& self) {
    self.put(1, 1);
    self.put(2, 1);
    throw std::runtime_error("out of memory, say");
  });
  EXPECT_EQ(ahead.take(), 1);
  EXPECT_EQ(ahead.take(), 2);
  EXPECT_FALSE(ahead.take());
  std::exception_ptr failure = ahead.failure();
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
  EXPECT_FALSE(ahead.take()) << "the end stays the end";
}

TEST(ReadAhead, AMakerThatReturnsLeavesNoFailure) {
  ReadAhead<int> ahead(100, [](ReadAhead<int>& self) { self.put(1, 1); });
  EXPECT_TRUE(ahead.started());
  EXPECT_EQ(ahead.take(), 1);
  EXPECT_FALSE(ahead.take());
  EXPECT_FALSE(ahead.failure());
}

// A string's memory is counted by what it holds on the heap, capacity and
// the allocator's own share; one short enough to live inside holds none.
TEST(ReadAhead, StringsAreChargedTheHeapMemoryTheyHold) {
  EXPECT_EQ(heap_bytes_of(std::string("short")), 0u);
  std::string long_text(1000, 'x');
  EXPECT_GE(heap_bytes_of(long_text), long_text.capacity() + 1);
  EXPECT_LE(heap_bytes_of(long_text), long_text.capacity() + 1 + 4 * sizeof(void*));
  std::wstring wide(100, L'x');
  EXPECT_GE(heap_bytes_of(wide), (wide.capacity() + 1) * sizeof(wchar_t));
  EXPECT_EQ(heap_block_bytes(0), 0u);
  EXPECT_GE(heap_block_bytes(1), 1u + sizeof(void*));
}

}  // namespace
}  // namespace brelvix::installer
