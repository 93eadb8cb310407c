/*
 * Checks the argument refusal texts, that an Invoke answers exactly once even when answers race,
 * and that channel arguments parse and deliver messages with indices in hand-over order.
 */
#include "framework/invoke.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace brelvix::framework {
namespace {

// Builds a call whose answers are ignored and which has no channel sink.
Invoke with_args(Json args, const char* command = "launch_illustrator") {
  return Invoke::make(command, std::move(args), [](bool, Json) {});
}

TEST(Invoke, StringArgumentRefusals) {
  struct Case {
    Json args;
    const char* error;
  };
  // Key lookup is case-sensitive, so "Path" counts as missing. A non-object args value gives the
  // same missing-key text as an empty object.
  const Case cases[] = {
      {Json::object(),
       "invalid args `path` for command `launch_illustrator`: command launch_illustrator missing "
       "required key path"},
      {Json::array(),
       "invalid args `path` for command `launch_illustrator`: command launch_illustrator missing "
       "required key path"},
      {{{"Path", "x"}},
       "invalid args `path` for command `launch_illustrator`: command launch_illustrator missing "
       "required key path"},
      {{{"path", nullptr}},
       "invalid args `path` for command `launch_illustrator`: invalid type: null, expected a "
       "string"},
      {{{"path", 5}},
       "invalid args `path` for command `launch_illustrator`: invalid type: integer `5`, expected "
       "a "
       "string"},
      {{{"path", true}},
       "invalid args `path` for command `launch_illustrator`: invalid type: boolean `true`, "
       "expected a string"},
      {{{"path", Json::array()}},
       "invalid args `path` for command `launch_illustrator`: invalid type: sequence, expected a "
       "string"},
  };
  for (const Case& c : cases) {
    Result<std::string> path = with_args(c.args).string_arg("path");
    ASSERT_FALSE(path) << c.args.dump();
    EXPECT_EQ(path.error(), c.error) << c.args.dump();
  }
  // Extra keys are ignored, and the string comes back unchanged, backslash included.
  EXPECT_EQ(with_args({{"path", "C:\\x"}, {"extra", 1}}).string_arg("path").value(), "C:\\x");
}

TEST(Invoke, AnswersOnce) {
  int answers = 0;
  Json last;
  Invoke invoke = Invoke::make("x", Json::object(), [&](bool ok, Json value) {
    ++answers;
    last = Json{{"ok", ok}, {"value", value}};
  });
  // The first reject counts. The later resolve and reject return false and never reach the
  // callback, so last keeps the first value.
  EXPECT_TRUE(invoke.reject("first"));
  EXPECT_FALSE(invoke.resolve(1));
  EXPECT_FALSE(invoke.reject("second"));
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last, (Json{{"ok", false}, {"value", "first"}}));
  EXPECT_TRUE(invoke.answered());
}

TEST(Invoke, ConcurrentAnswersStillCountOnce) {
  std::atomic<int> answers = 0;
  Invoke invoke = Invoke::make("x", Json::object(), [&](bool, Json) { ++answers; });
  std::vector<std::thread> threads;
  // Eight threads race to resolve, and the atomic exchange lets exactly one of them reach the
  // callback.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&invoke, i] { invoke.resolve(i); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(answers.load(), 1);
}

TEST(Channel, ArgumentsAndOrderedMessages) {
  std::mutex mutex;
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> seen;
  // The sink guards seen with its own mutex, although Channel::send already calls it under the
  // channel lock.
  Invoke invoke = Invoke::make(
      "plugin:updater|download_and_install",
      {{"onEvent", "__CHANNEL__:42"}, {"bad", "__CHANNEL__:x"}}, [](bool, Json) {},
      [&](std::uint64_t id, std::uint64_t index, std::string json) {
        std::lock_guard lock(mutex);
        seen.emplace_back(id, index, std::move(json));
      });
  Result<Channel> channel = invoke.channel_arg("onEvent");
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->id(), 42u);
  // A non-digit id and an absent key are both refused.
  EXPECT_FALSE(invoke.channel_arg("bad"));
  EXPECT_FALSE(invoke.channel_arg("missing"));

  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) channel->send(Json{{"t", t}, {"i", i}});
    });
  }
  for (auto& s : senders) s.join();
  // Four senders times 100 messages each.
  ASSERT_EQ(seen.size(), 400u);
  std::map<int, int> next_per_sender;
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(std::get<0>(seen[i]), 42u);
    // The index is taken and the sink called under one lock, so the i-th message seen carries
    // index i.
    EXPECT_EQ(std::get<1>(seen[i]), i);  // indices in hand-over order
    Json message = Json::parse(std::get<2>(seen[i]));
    int t = message["t"];
    // Messages from one thread keep their send order, counted per sender in next_per_sender.
    EXPECT_EQ(message["i"].get<int>(), next_per_sender[t]++);  // each sender's order kept
  }
}

}  // namespace
}  // namespace brelvix::framework
