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

TEST(ReadAhead, WhatTheMakerThrowsComesAfterTheItemsBeforeIt) {
  ReadAhead<int> ahead(100, [](ReadAhead<int>& self) {
    self.put(1, 1);
    self.put(2, 1);
    throw std::runtime_error("out of memory, say");
  });
  EXPECT_EQ(ahead.take(), 1);
  EXPECT_EQ(ahead.take(), 2);
  EXPECT_THROW(ahead.take(), std::runtime_error);
  EXPECT_FALSE(ahead.take());
}

}  // namespace
}  // namespace brelvix::installer
