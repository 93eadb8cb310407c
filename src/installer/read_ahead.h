#pragma once

// Work made on a thread of its own, ahead of the caller who takes it, in the
// order it was made. The maker runs at most a budget of bytes ahead of the
// taker, each item charged its place in the queue and the heap memory it
// says it holds, so memory stays bounded whatever the items and the taker's
// pace. When the taker stops early, the maker's next put() tells it so; the
// destructor waits for the maker to return, so no thread outlives the object.
// A taker that waits is woken for a run of items, or the maker's end, so the
// maker must never itself wait for something the taker does.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace brelvix::installer {

// What the allocator takes for a block of `n` bytes: its header, and the
// rounding to its alignment and least size.
constexpr std::size_t heap_block_bytes(std::size_t n) {
  if (n == 0) return 0;
  constexpr std::size_t kWord = sizeof(void*);
  constexpr std::size_t kAlign = 2 * kWord;
  return std::max(4 * kWord, (n + kWord + kAlign - 1) / kAlign * kAlign);
}

// The heap memory a string holds beyond itself: none while it fits inside.
template <class String>
std::size_t heap_bytes_of(const String& text) {
  static const std::size_t inside = String().capacity();
  if (text.capacity() <= inside) return 0;
  return heap_block_bytes((text.capacity() + 1) * sizeof(typename String::value_type));
}

template <class Item>
class ReadAhead {
  struct Queued {
    Item item;
    std::size_t bytes;
  };

 public:
  // What an item costs in the queue beside the heap memory it holds: its
  // record, and its share of the queue's own blocks.
  static constexpr std::size_t kRecordBytes = heap_block_bytes(sizeof(Queued)) + sizeof(void*);

  // Starts `make` on its own thread; it hands its items over with put() and
  // returns when it has no more, or as soon as put() says false. When no
  // thread can be started, nothing is made: started() says so.
  ReadAhead(std::size_t budget, std::function<void(ReadAhead&)> make) : budget_(budget) {
    try {
      thread_ = std::thread([this, make = std::move(make)] {
        std::exception_ptr failure;
        try {
          make(*this);
        } catch (...) {
          failure = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        made_all_ = true;
        failure_ = failure;
        if (taker_waits_) ready_.notify_one();
      });
    } catch (...) {
      // The system has no thread to spare (std::system_error, under a
      // process limit say), or no memory for one.
      made_all_ = true;
    }
  }

  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      taker_gone_ = true;
      queue_.clear();
      if (maker_waits_) room_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

  // Whether the maker got a thread of its own.
  bool started() const { return thread_.joinable(); }

  // The maker's side: queues `item`, which holds `held` bytes of heap memory
  // until it is taken, first waiting while the queue is non-empty and the
  // item would overrun the budget. False once the taker has gone; the item
  // is then dropped.
  bool put(Item item, std::size_t held) {
    const std::size_t bytes = kRecordBytes + held;
    std::unique_lock lock(mutex_);
    while (!taker_gone_ && !queue_.empty() && queued_bytes_ + bytes > budget_) {
      if (taker_waits_) ready_.notify_one();
      maker_waits_ = true;
      room_.wait(lock);
      maker_waits_ = false;
    }
    if (taker_gone_) return false;
    queue_.push_back(Queued{std::move(item), bytes});
    queued_bytes_ += bytes;
    // A waiting taker is woken for a run of items rather than each one: a
    // wake-up costs a switch of threads, and far more on a busy machine.
    if (taker_waits_ && (queued_bytes_ >= budget_ / 4 || queue_.size() >= kWakeItems)) {
      ready_.notify_one();
    }
    return true;
  }

  // The taker's side: the next item, waiting for it to be made; nothing once
  // the maker has returned, or thrown, and every item made was taken.
  std::optional<Item> take() {
    std::unique_lock lock(mutex_);
    while (queue_.empty() && !made_all_) {
      taker_waits_ = true;
      ready_.wait(lock);
      taker_waits_ = false;
    }
    if (queue_.empty()) return std::nullopt;
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= next.bytes;
    // Likewise the waiting maker, once half the budget is free.
    if (maker_waits_ && (queued_bytes_ <= budget_ / 2 || queue_.empty())) room_.notify_one();
    return std::move(next.item);
  }

  // Once take() has said nothing is left: what the maker threw, if it threw.
  std::exception_ptr failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  static constexpr std::size_t kWakeItems = 64;

  const std::size_t budget_;
  std::mutex mutex_;
  std::condition_variable room_;   // the maker waits on it for room in the budget
  std::condition_variable ready_;  // the taker waits on it for an item
  std::deque<Queued> queue_;
  std::size_t queued_bytes_ = 0;
  bool maker_waits_ = false;
  bool taker_waits_ = false;
  bool taker_gone_ = false;
  bool made_all_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace brelvix::installer
