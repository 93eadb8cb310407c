// The runtime when the system has no thread to spare: a limit on the number
// of processes, which binds a user without privileges, in a child process of
// its own (a death test's).

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "framework/runtime.h"
#include "support/log_capture.h"
#include "support/process_limits.h"
#include "support/sandbox.h"
#include "support/system_texts.h"

namespace brelvix::framework {
namespace {

using namespace std::chrono_literals;
using testing::end_child;

struct Call {
  Invoke invoke;
  std::future<std::pair<bool, std::string>> answer;
};

Call make_call(std::string command) {
  auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto answer = promise->get_future();
  Invoke invoke = Invoke::make(std::move(command), Json::object(), [promise](bool ok, Json value) {
    promise->set_value({ok, value.dump()});
  });
  return Call{invoke, std::move(answer)};
}

// A worker that waits idle still takes a task; one more task, for which no
// thread can be started, is answered with the refusal.
TEST(RuntimePosix, ATaskNoThreadCanBeFoundForIsRejected) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  auto run = [&] {
    Call warm = make_call("warm");
    runtime::spawn(warm.invoke, [invoke = warm.invoke] { invoke.resolve(nullptr); });
    warm.answer.wait();
    for (int i = 0; i < 500 && runtime::stats().idle == 0; ++i) std::this_thread::sleep_for(10ms);
    if (runtime::stats().idle != 1) end_child("no worker waits idle");

    if (auto failed = testing::become_unprivileged_user(sandbox.root())) end_child(failed);
    if (auto failed = testing::allow_threads(0)) end_child(failed);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Call held = make_call("held");
    runtime::spawn(held.invoke, [invoke = held.invoke, released] {
      released.wait();
      invoke.resolve("ran");
    });
    Call refused = make_call("get_plugin_status");
    runtime::spawn(refused.invoke, [invoke = refused.invoke] { invoke.resolve("ran too"); });
    if (refused.answer.wait_for(20s) != std::future_status::ready) end_child("no answer");
    release.set_value();
    if (held.answer.wait_for(20s) != std::future_status::ready) end_child("the held task hangs");
    auto [held_ok, held_json] = held.answer.get();
    if (!held_ok || held_json != "\"ran\"") end_child("the idle worker did not run: " + held_json);

    const std::string text = "Command get_plugin_status could not start: " +
                             testing::system_text(testing::SystemError::NoThreadToSpare);
    auto [ok, json] = refused.answer.get();
    if (ok || json != Json(text).dump()) end_child("the answer was " + json);
    if (!capture.has("ERROR", "brelvix_framework::runtime", text)) end_child("not logged");
    end_child(std::nullopt);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brelvix::framework
