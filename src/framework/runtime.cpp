#include "framework/runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace brelvix::framework::runtime {

namespace {

// Workers that found nothing to do for this long end.
constexpr auto kIdleLifetime = std::chrono::seconds(30);

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  std::size_t workers = 0;
  std::size_t idle = 0;
};

// Never destroyed: detached workers may still run while the process exits.
Pool& pool() {
  static Pool* instance = new Pool();
  return *instance;
}

void work(Pool& p) {
  std::unique_lock lock(p.mutex);
  while (true) {
    ++p.idle;
    bool woke = p.wake.wait_for(lock, kIdleLifetime, [&] { return !p.queue.empty(); });
    --p.idle;
    if (!woke) {
      --p.workers;
      return;
    }
    std::function<void()> task = std::move(p.queue.front());
    p.queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // the task's captures go before the worker waits again
    lock.lock();
  }
}

}  // namespace

void spawn(std::function<void()> task) {
  Pool& p = pool();
  std::unique_lock lock(p.mutex);
  p.queue.push_back(std::move(task));
  // Each queued task needs an idle worker of its own; start one when there is none.
  if (p.idle < p.queue.size()) {
    ++p.workers;
    lock.unlock();
    std::thread([&p] { work(p); }).detach();
    return;
  }
  lock.unlock();
  p.wake.notify_one();
}

Stats stats() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  return Stats{p.workers, p.idle};
}

}  // namespace brelvix::framework::runtime
