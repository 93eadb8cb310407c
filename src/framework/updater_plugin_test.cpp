/*
 * Drives the updater plugin's commands through route_command on a detached app. call wraps each
 * command in an Invoke whose reply callback fills a shared Answer and wakes any waiter, because
 * the answer may come from a worker thread. wait_for_rejection waits up to 30 seconds and expects
 * a rejection. The configured endpoint is plain http, so the check fails before any connection is
 * made.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "config/app_context.h"
#include "framework/app.h"
#include "framework/plugins.h"

namespace brelvix::framework {
namespace {

// The one answer of a call, which may come from a worker thread.
struct Answer {
  std::mutex mutex;
  std::condition_variable cv;
  // The waiter's predicate reads done, so an answer that arrives before the wait starts is not
  // missed and spurious wakeups are ignored.
  bool done = false;
  bool ok = false;
  Json value;

  Json wait_for_rejection() {
    std::unique_lock lock(mutex);
    // A timeout fails the test but still returns whatever value is stored.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [this] { return done; }));
    EXPECT_FALSE(ok) << value.dump();
    return value;
  }
};

// The Answer is shared with the reply callback, so it outlives this function even if the reply
// comes later.
std::shared_ptr<Answer> call(const AppHandle& app, std::string name, Json args) {
  auto answer = std::make_shared<Answer>();
  Invoke invoke = Invoke::make(
      std::move(name), std::move(args),
      [answer](bool ok, Json value) {
        std::lock_guard lock(answer->mutex);
        answer->ok = ok;
        answer->value = std::move(value);
        answer->done = true;
        answer->cv.notify_all();
      },
      [](std::uint64_t, std::uint64_t, std::string) {});
  route_command(app, invoke, "main", true);
  return answer;
}

AppHandle updater_app() {
  Context context = config::build_app_context(config::PAGE_FILES);
  // Refused before any connection is made: nothing leaves the machine.
  context.config.plugins["updater"]["endpoints"] = {"http://127.0.0.1:9/latest.json"};
  Builder builder;
  builder.plugin(plugins::updater());
  return builder.build_detached(std::move(context));
}

TEST(UpdaterPlugin, TheCheckAnswersWithTheUpdatersError) {
  AppHandle app = updater_app();
  EXPECT_EQ(call(app, "plugin:updater|check", Json::object())->wait_for_rejection(),
            Json("Failed to fetch the update manifest: the address "
                 "http://127.0.0.1:9/latest.json does not use https"));
}

TEST(UpdaterPlugin, DownloadTakesOnlyTheRidOfACheckedUpdate) {
  AppHandle app = updater_app();
  // This rid is valid but holds an int, so it must not be accepted as an update.
  std::uint32_t other = app.add_resource(std::make_shared<int>(7));
  // These are a rid of another resource, a rid that no check produced, and one beyond 32 bits;
  // each gets the same message.
  for (std::uint64_t rid : {std::uint64_t{other}, std::uint64_t{99}, std::uint64_t{1} << 40}) {
    Json rejection = call(app, "plugin:updater|download_and_install",
                          {{"onEvent", "__CHANNEL__:1"}, {"rid", rid}})
                         ->wait_for_rejection();
    EXPECT_EQ(rejection, Json(fmt::format(
                             "Failed to download the update: no pending update with rid {}", rid)));
  }
  // Without onEvent the call is rejected before the rid is looked up, and the message names the
  // missing argument.
  Json no_channel =
      call(app, "plugin:updater|download_and_install", {{"rid", 1}})->wait_for_rejection();
  ASSERT_TRUE(no_channel.is_string());
  EXPECT_NE(no_channel.get<std::string>().find("onEvent"), std::string::npos) << no_channel;
}

TEST(UpdaterPlugin, TheOtherUpdaterCommandsSayTheyAreNotSupported) {
  AppHandle app = updater_app();
  for (const char* name : {"download", "install"}) {
    std::string full = fmt::format("plugin:updater|{}", name);
    // Each command's rejection must carry its full prefixed name.
    EXPECT_EQ(call(app, full, Json::object())->wait_for_rejection(),
              Json(fmt::format("Command {} is not supported by Brelvix Plugin Installer", full)));
  }
}

}  // namespace
}  // namespace brelvix::framework
