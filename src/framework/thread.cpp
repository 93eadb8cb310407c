/*
 * Runs a callable on a new pthread with a chosen stack size and blocks until it ends. The thread's
 * name and body travel in a Start record on the caller's stack, which stays valid because the
 * caller joins before returning.
 */
#include "framework/thread.h"

#include <pthread.h>

#include "platform/system_error.h"

namespace brelvix::framework {

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* data) {
  Start* start = static_cast<Start*>(data);
  // Thread names are limited to 15 bytes here.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}

}  // namespace

Result<void> run_on_thread(const std::string& name, std::size_t stack_size,
                           std::function<void()> body) {
  // Passing this stack object's address to the thread is valid only because pthread_join below
  // waits for it.
  Start start{name, std::move(body)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  // If the stack size is refused, no thread is created and that code becomes the error.
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  // No thread exists on this path, so there is nothing to join.
  if (rc != 0) return std::unexpected(platform::system_error_text(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace brelvix::framework
