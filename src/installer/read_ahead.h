#pragma once

// Work made on a thread of its own, ahead of the caller who takes it, in the
// order it was made. The maker runs at most a budget of bytes ahead of the
// taker, so memory stays bounded whatever the taker's pace. When the taker
// stops early, the maker's next put() tells it so; the destructor waits for
// the maker to return, so no thread outlives the object. A taker that waits
// is woken for a run of items, or the maker's end, so the maker must never
// itself wait for something the taker does.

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

template <class Item>
class ReadAhead {
 public:
  // Starts `make` on its own thread; it hands its items over with put() and
  // returns when it has no more, or as soon as put() says false.
  ReadAhead(std::size_t budget, std::function<void(ReadAhead&)> make) : budget_(budget) {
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
    thread_.join();
  }

  // The maker's side: queues `item`, which holds `bytes` of the budget until
  // it is taken, first waiting while the queue is non-empty and the item
  // would overrun the budget. False once the taker has gone; the item is
  // then dropped.
  bool put(Item item, std::size_t bytes) {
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
  // the maker has returned and every item was taken. What the maker threw
  // is thrown here instead, after the items made before it.
  std::optional<Item> take() {
    std::unique_lock lock(mutex_);
    while (queue_.empty() && !made_all_) {
      taker_waits_ = true;
      ready_.wait(lock);
      taker_waits_ = false;
    }
    if (queue_.empty()) {
      if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
      return std::nullopt;
    }
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= next.bytes;
    // Likewise the waiting maker, once half the budget is free.
    if (maker_waits_ && (queued_bytes_ <= budget_ / 2 || queue_.empty())) room_.notify_one();
    return std::move(next.item);
  }

 private:
  struct Queued {
    Item item;
    std::size_t bytes;
  };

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
