#include "framework/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "logging/log.h"
#include "platform/system_error.h"

namespace brelvix::framework::runtime {

namespace {

constexpr std::string_view kLogTarget = "brelvix_framework::runtime";

// Workers that found nothing to do for this long end.
constexpr auto kIdleLifetime = std::chrono::seconds(30);

struct Task {
  std::uint64_t id = 0;
  Invoke invoke;
  std::function<void()> body;
};

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> queue;
  std::uint64_t last_id = 0;
  std::size_t workers = 0;
  std::size_t idle = 0;
};

// Never destroyed: detached workers may still run while the process exits.
Pool& pool() {
  static Pool* instance = new Pool();
  return *instance;
}

// Rejects the call with `form` filled with the command and the cause of `failure`.
void reject(const Invoke& invoke, fmt::format_string<const std::string&, std::string> form,
            const std::exception_ptr& failure) noexcept {
  try {
    std::string text = fmt::format(form, invoke.command(), platform::exception_text(failure));
    log::error(kLogTarget, "{}", text);
    invoke.reject(Json(std::move(text)));
  } catch (...) {
    // No memory left even for the text: the call is still answered.
    try {
      invoke.reject(Json("Command failed: out of memory"));
    } catch (...) {
    }
  }
}

void run(const Task& task) noexcept {
  try {
    task.body();
  } catch (...) {
    reject(task.invoke, "Command {} failed: {}", std::current_exception());
  }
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
    {
      Task task = std::move(p.queue.front());
      p.queue.pop_front();
      lock.unlock();
      run(task);
    }  // the task's captures go before the worker waits again
    lock.lock();
  }
}

}  // namespace

void spawn(const Invoke& invoke, std::function<void()> task) noexcept {
  Pool& p = pool();
  std::uint64_t id = 0;
  try {
    std::unique_lock lock(p.mutex);
    id = ++p.last_id;
    p.queue.push_back(Task{id, invoke, std::move(task)});
    // Each queued task needs an idle worker of its own; start one when there is none.
    if (p.idle >= p.queue.size()) {
      lock.unlock();
      p.wake.notify_one();
      return;
    }
    ++p.workers;
  } catch (...) {
    reject(invoke, "Command {} could not start: {}", std::current_exception());
    return;
  }
  try {
    std::thread([&p] { work(p); }).detach();
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    std::optional<Task> left;
    {
      std::lock_guard lock(p.mutex);
      --p.workers;
      auto it = std::find_if(p.queue.begin(), p.queue.end(),
                             [id](const Task& queued) { return queued.id == id; });
      // Gone when a worker that finished meanwhile took it: it runs after all.
      if (it != p.queue.end()) {
        left.emplace(std::move(*it));
        p.queue.erase(it);
      }
    }
    if (left) reject(invoke, "Command {} could not start: {}", failure);
  }
}

Stats stats() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  return Stats{p.workers, p.idle};
}

}  // namespace brelvix::framework::runtime
