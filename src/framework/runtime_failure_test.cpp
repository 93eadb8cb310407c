// Whatever happens to a task, its call is answered.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "framework/runtime.h"
#include "support/log_capture.h"
#include "support/sandbox.h"
#include "support/system_texts.h"

namespace brelvix::framework {
namespace {

using namespace std::chrono_literals;

// Holds the call's success flag and its value serialized with `dump()`, so tests compare JSON
// text.
struct Answer {
  bool ok = false;
  std::string json;
};

// Runs `body` as the task of a call named `command` and waits for the call's answer.
Answer answer_of(std::string command, std::function<void(const Invoke&)> body) {
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future = promise->get_future();
  // The callback owns the promise through the shared pointer, so it stays valid after `answer_of`
  // returns.
  Invoke invoke = Invoke::make(std::move(command), Json::object(), [promise](bool ok, Json value) {
    promise->set_value({ok, value.dump()});
  });
  // The task captures `invoke` by value, so it can still answer after this frame ends.
  runtime::spawn(invoke, [invoke, body] { body(invoke); });
  // The 20 s bound turns a lost answer into a test failure instead of a hang.
  if (future.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within 20 s";
    return {};
  }
  return future.get();
}

constexpr std::string_view kRuntime = "brelvix_framework::runtime";

TEST(RuntimeFailures, WhatATaskThrowsRejectsItsCall) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  struct Case {
    const char* label;
    void (*raise)();
    std::string cause;
  } cases[] = {
      {"an error of its own", [] { throw std::runtime_error("the index is gone"); },
       "the index is gone"},
      {"no memory", [] { throw std::bad_alloc(); },
       testing::system_text(testing::SystemError::OutOfMemory)},
      {"a system error",
       [] {
         // An EAGAIN system error is expected to read the same as the runtime's no-thread text.
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       },
       testing::system_text(testing::SystemError::NoThreadToSpare)},
      {"no exception at all", [] { throw 42; }, "unknown error"},
  };
  for (const Case& c : cases) {
    Answer answer = answer_of("install_plugin", [&c](const Invoke&) { c.raise(); });
    const std::string text = "Command install_plugin failed: " + c.cause;
    EXPECT_FALSE(answer.ok) << c.label;
    EXPECT_EQ(answer.json, Json(text).dump()) << c.label;
    EXPECT_TRUE(capture.has("ERROR", kRuntime, text)) << c.label;
  }
}

TEST(RuntimeFailures, AnAnswerGivenBeforeTheThrowStands) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  Answer answer = answer_of("fetch_latest_version", [](const Invoke& invoke) {
    // The call is answered before the throw, so the later rejection does not replace this answer.
    invoke.resolve(7);
    throw std::runtime_error("after the answer");
  });
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "7");
  // The record comes after the answer.
  const std::string text = "Command fetch_latest_version failed: after the answer";
  // Polls up to 500 times 10 ms, 5 s in all, because the error is logged after the answer arrives.
  for (int i = 0; i < 500 && !capture.has("ERROR", kRuntime, text); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(capture.has("ERROR", kRuntime, text));
}

TEST(RuntimeFailures, TheWorkerGoesOnAfterItsTaskThrew) {
  answer_of("first", [](const Invoke&) { throw std::runtime_error("lost"); });
  // Waits up to 1 s for the worker that ran the throwing task to go idle again.
  for (int i = 0; i < 100 && runtime::stats().idle == 0; ++i) std::this_thread::sleep_for(10ms);
  const std::size_t workers = runtime::stats().workers;
  Answer answer = answer_of("second", [](const Invoke& invoke) { invoke.resolve("ran"); });
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "\"ran\"");
  EXPECT_EQ(runtime::stats().workers, workers) << "the worker that ran the first task ended";
}

}  // namespace
}  // namespace brelvix::framework
