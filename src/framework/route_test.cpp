/*
 * Tests command routing on an app built by `test_app` from the shell, dialog, updater and process
 * components, plus an optional command handler. Each test sends a call through `route_command`
 * with a window label and a local flag, then reads the single answer that `call` records. The
 * tests cover exact-name lookup, the ACL grants, the shell open rule, a handler's exception
 * becoming a rejection, closing resources, menus and message boxes without a display, and a
 * restart whose new start fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "config/app_context.h"
#include "framework/acl.h"
#include "framework/app.h"
#include "framework/plugins.h"
#include "framework/runtime.h"
#include "platform/process.h"
#include "support/sandbox.h"
#include "support/shown_messages.h"

namespace brelvix::framework {
namespace {

// Holds what the call's callback last received; `count` shows the call was answered exactly once.
struct Answer {
  bool ok = false;
  Json value;
  int count = 0;
};

// A call whose one answer lands in `answer`.
Invoke call(std::string name, Json args, Answer& answer) {
  // `answer` is captured by reference, so it must outlive the call's reply; the tests read it
  // right after `route_command` returns.
  return Invoke::make(std::move(name), std::move(args), [&answer](bool ok, Json value) {
    answer.ok = ok;
    answer.value = std::move(value);
    ++answer.count;
  });
}

// The resources component is not added here, yet the close test below relies on
// `plugin:resources|close` being answered.
AppHandle test_app(CommandHandler handler = {}) {
  Builder builder;
  builder.plugin(plugins::shell())
      .plugin(plugins::dialog())
      .plugin(plugins::updater())
      .plugin(plugins::process());
  // Only a non-empty handler is installed, so `test_app()` with no argument answers only the
  // components' commands.
  if (handler) builder.invoke_handler(std::move(handler));
  return builder.build_detached(config::build_app_context(config::PAGE_FILES));
}

TEST(Route, UnknownNamesAreNotFound) {
  bool asked = false;
  // Returning false tells the router the handler did not take the call, which then ends as "not
  // found".
  AppHandle app = test_app([&](const Invoke& invoke, const AppHandle&) {
    asked = true;
    if (invoke.command() != "write_log") return false;
    invoke.resolve(nullptr);
    return true;
  });
  // Each name differs from `write_log` by case, a trailing space or truncation, so matching is
  // exact; the empty name gives "Command  not found" with two spaces.
  for (const char* name : {"Write_log", "write_log ", "write_lo", "nope", ""}) {
    Answer answer;
    route_command(app, call(name, Json::object(), answer), "main", true);
    EXPECT_EQ(answer.count, 1);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json(fmt::format("Command {} not found", name)));
  }
  // Shows the handler was consulted at least once before the not-found answers.
  EXPECT_TRUE(asked);
  Answer taken;
  route_command(app, call("write_log", Json::object(), taken), "main", true);
  EXPECT_TRUE(taken.ok);
  EXPECT_EQ(taken.value, Json(nullptr));
}

TEST(Route, FrameworkCommandsAreCheckedAgainstTheGrants) {
  AppHandle app = test_app();
  struct Case {
    const char* command;
    const char* label;
    bool local;
    const char* rejection;
  };
  // The cases cover a command with no grant, a granted command from window "other", the same from
  // a non-local origin, and the updater's download, which has its own refusal text instead of the
  // ACL one.
  const Case cases[] = {
      {"plugin:window|set_title", "main", true,
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:updater|check", "other", true, "Command plugin:updater|check not allowed by ACL"},
      {"plugin:updater|check", "main", false, "Command plugin:updater|check not allowed by ACL"},
      {"plugin:updater|download", "main", true,
       "Command plugin:updater|download is not supported by Brelvix Plugin Installer"},
      {"plugin:shell|execute", "main", true, "Command plugin:shell|execute not allowed by ACL"},
      // Granted, but no component answers it.
      {"plugin:window|title", "main", true, "Command plugin:window|title not found"},
  };
  for (const Case& c : cases) {
    Answer answer;
    route_command(app, call(c.command, Json::object(), answer), c.label, c.local);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.value, Json(c.rejection)) << c.command;
  }
}

// Checks the grant table itself: every grant is for window "main" and local origins only.
TEST(Route, TheGrantsHoldOneHundredCommandsForMain) {
  std::vector<Grant> grants = config::granted_commands();
  EXPECT_EQ(grants.size(), 100u);
  std::map<std::string, int> per_plugin;
  for (const Grant& grant : grants) {
    EXPECT_EQ(grant.window_pattern, "main");
    EXPECT_TRUE(grant.local_only);
    // The 7 skips "plugin:"; for "plugin:shell|open", `find('|')` is 12, so the substring of
    // length 5 is "shell".
    std::string plugin = grant.command.substr(7, grant.command.find('|') - 7);
    ++per_plugin[plugin];
  }
  // The counts add up to the 100 checked above.
  std::map<std::string, int> expected = {
      {"app", 7},     {"dialog", 5},  {"event", 4},     {"image", 5}, {"menu", 22},
      {"path", 8},    {"process", 2}, {"resources", 1}, {"shell", 1}, {"tray", 11},
      {"updater", 4}, {"webview", 4}, {"window", 26}};
  EXPECT_EQ(per_plugin, expected);
  // Checks the grants directly with `check_command`, without routing a call.
  Permissions permissions{.grants = grants};
  for (const char* allowed :
       {"plugin:shell|open", "plugin:updater|check", "plugin:updater|download_and_install",
        "plugin:process|restart", "plugin:dialog|save", "plugin:resources|close"}) {
    EXPECT_TRUE(check_command(permissions, allowed, "main", true)) << allowed;
  }
}

// None of these targets starts with an allowed prefix, so `shell::open` refuses each one with its
// "must match" text.
TEST(Route, ShellOpenRefusesAFileAddress) {
  AppHandle app = test_app();
  for (const char* target :
       {"file:///etc/passwd", "/home/user", "C:\\Users", "javascript:alert(1)"}) {
    Answer answer;
    route_command(app, call("plugin:shell|open", {{"path", target}}, answer), "main", true);
    EXPECT_FALSE(answer.ok) << target;
    ASSERT_TRUE(answer.value.is_string()) << target;
    EXPECT_NE(answer.value.get<std::string>().find("must match"), std::string::npos);
  }
  // Without `path`, argument parsing fails before the open rule is consulted, so the text names
  // the missing key.
  Answer missing;
  route_command(app, call("plugin:shell|open", Json::object(), missing), "main", true);
  EXPECT_EQ(missing.value, Json("invalid args `path` for command `open`: command open missing "
                                "required key path"));
}

// `at` throws on the missing key; only the string type is checked because the text comes from the
// JSON library.
TEST(Route, ExceptionInAHandlerBecomesARejection) {
  AppHandle app = test_app([](const Invoke& invoke, const AppHandle&) {
    (void)invoke.args().at("deep").at("missing").get<int>();
    return true;
  });
  Answer answer;
  route_command(app, call("anything", Json::object(), answer), "main", true);
  EXPECT_EQ(answer.count, 1);
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.value.is_string());
}

// Stores a type-erased pointer under a new rid; the cast recovers the `int`.
TEST(Route, ResourcesCanBeClosedOnce) {
  AppHandle app = test_app();
  std::uint32_t rid = app.add_resource(std::make_shared<int>(7));
  EXPECT_EQ(*std::static_pointer_cast<int>(app.resource(rid)), 7);
  Answer first, second;
  route_command(app, call("plugin:resources|close", {{"rid", rid}}, first), "main", true);
  route_command(app, call("plugin:resources|close", {{"rid", rid}}, second), "main", true);
  EXPECT_TRUE(first.ok);
  // The first close removed the resource, so the second finds nothing to close.
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(app.resource(rid), nullptr);
}

TEST(Menu, ReadsBackWithoutADisplay) {
  AppHandle app = test_app();
  // No menu is set until `set_menu`.
  EXPECT_FALSE(app.menu());
  Menu menu{.entries = {Submenu{
                .text = "File",
                .enabled = true,
                .entries = {
                    MenuItem{.id = "a", .text = "A", .enabled = false, .accelerator = std::nullopt},
                    Separator{}}}}};
  ASSERT_TRUE(app.set_menu(menu));
  std::optional<Menu> back = app.menu();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->entries.size(), 1u);
  const Submenu* file = back->entries[0].submenu();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->text, "File");
  ASSERT_EQ(file->entries.size(), 2u);
  EXPECT_EQ(file->entries[0].item()->id, "a");
  EXPECT_FALSE(file->entries[0].item()->enabled);
  EXPECT_TRUE(file->entries[1].is_separator());
}

// A box from another thread reaches the backend whole and returns once closed;
// with no backend to show it, it returns at once.
TEST(MessageBoxes, AWorkerThreadsBoxReachesTheBackend) {
  AppHandle app = test_app();
  // `app` is copied into the thread, so the box is shown from a thread other than the test's.
  auto show = [app] {
    std::thread([app] {
      app.show_message({.title = "T", .text = "line 1\nline 2", .kind = MessageKind::Error});
    }).join();
  };
  show();
  brelvix::testing::ShownMessages shown(app);
  show();
  // One box shows that the first `show()`, made before `shown` existed, left nothing to record.
  ASSERT_EQ(shown.boxes().size(), 1u);
  EXPECT_EQ(shown.boxes()[0].title, "T");
  EXPECT_EQ(shown.boxes()[0].text, "line 1\nline 2");
  EXPECT_EQ(shown.boxes()[0].kind, MessageKind::Error);
}

// The page restarts the program after an update; when the new start fails it
// gets the failure's text to show, and the program keeps running. The probe
// removes its own program file first, so its start cannot succeed.
TEST(ProcessPlugin, AFailedRestartAnswersWithItsText) {
  brelvix::testing::Sandbox sandbox;
  std::filesystem::path copy = sandbox.root() / "app_probe";
  // The probe runs from a copy in the sandbox because it deletes its own file.
  std::filesystem::copy_file(BRELVIX_APP_PROBE, copy);
  // Sets owner read, write and execute on the copy so it can be run.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  auto run = platform::run_captured(copy.string(), {"restart-unlinked"});
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->standard_output,
            "rejected \"Failed to restart: No such file or directory (os error 2)\"\n");
  // Exit code 0 after the printed rejection shows the program kept running after the failed
  // restart.
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(copy));
}

}  // namespace
}  // namespace brelvix::framework
