/*
 * Exercises the app hooks on a detached app handle: setup_menu's Edit menu, dispatch_command as
 * reached through call and answer_of, and handle_menu_event as seen through the message boxes that
 * ShownMessages records. Each test first builds a Sandbox, through which it writes registry text,
 * sets or forgets environment variables and finds the desktop and temp folders, and a LogCapture
 * where records are checked. call returns a future per command, so one pending command can be
 * watched while others complete. boxes_after_click returns every box shown so far after a click,
 * given the total count expected by then.
 */
#include "app/hooks.h"
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "platform/system_error.h"
#include "support/app_calls.h"
#include "support/local_server.h"
#include "support/log_capture.h"
#include "support/sandbox.h"
#include "support/shown_messages.h"
#include "support/undeletable.h"

namespace brelvix::app {
namespace {

using testing::Answer;
using testing::answer_of;
using testing::boxes_after_click;
using testing::call;
using testing::detached_app;

// The menu must hold exactly one top-level entry, the Edit submenu; its entries are compared in
// order as id and text pairs, and every item must be enabled and carry no accelerator.
TEST(SetupMenu, BuildsTheEditMenu) {
  framework::AppHandle app = detached_app();
  ASSERT_TRUE(setup_menu(app));
  std::optional<framework::Menu> menu = app.menu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->entries.size(), 1u);
  const framework::Submenu* edit = menu->entries[0].submenu();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text, "Edit");
  EXPECT_TRUE(edit->enabled);
  // "" marks a separator.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"", ""},
      {"debug_on", "Turn on Illustrator Debug Mode"},
      {"debug_off", "Turn off Illustrator Debug Mode"},
      {"", ""},
      {"clear_cache", "Clear CEP Browser Cache"},
      {"collect_info", "Collect Diagnostic Information"},
  };
  std::vector<std::pair<std::string, std::string>> actual;
  for (const framework::MenuEntry& entry : edit->entries) {
    if (const framework::MenuItem* item = entry.item()) {
      EXPECT_TRUE(item->enabled);
      EXPECT_FALSE(item->accelerator);
      actual.emplace_back(item->id, item->text);
    } else {
      // Any entry that is not an item must be a separator, so a nested submenu in Edit would fail
      // here.
      EXPECT_TRUE(entry.is_separator());
      actual.emplace_back("", "");
    }
  }
  EXPECT_EQ(actual, expected);
}

// Same text as commands::kLogTarget, the target the command bodies log under.
constexpr std::string_view kCommands = "qbauzlc_jqecrj_installer::commands";

// The registry entry gives one installation, so detect_illustrator answers a one-element array;
// replies are compared as exact strings, so key order and the lack of spaces both count, and
// write_log without `level` is refused with the argument text as a JSON string.
TEST(Dispatch, RepliesAreCompactJsonInDeclaredOrder) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  framework::AppHandle app = detached_app();
  // Backslashes are doubled once for C++ and once for the registry file text, so the path is
  // C:\AI\... and JSON escapes it again as C:\\AI in the expected reply.
  sandbox.write_registry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Adobe\\Illustrator\\29.0]\n"
      "\"InstallPath\"=\"C:\\\\AI\\\\Adobe Illustrator 2025\"\n");
  struct Case {
    std::string command;
    bool ok;
    std::string json;
  } cases[] = {
      {"detect_illustrator", true,
       R"([{"year":"2025","version":"29.0","path":"C:\\AI\\Adobe Illustrator 2025"}])"},
      {"get_plugin_status", true, R"({"installed":false,"version":null})"},
      {"uninstall_plugin", true, "null"},
      {"clear_cep_cache", true, R"("CEP cache directory does not exist. Nothing to clear.")"},
      {"write_log", false,
       "\"invalid args `level` for command `write_log`: command write_log missing required key "
       "level\""},
  };
  for (const Case& c : cases) {
    Answer answer = answer_of(call(app, c.command));
    EXPECT_EQ(answer.ok, c.ok) << c.command;
    EXPECT_EQ(answer.json, c.json) << c.command;
  }

  // An extra key sent to a command that takes none must not matter; the reply is a path string
  // whose folder is the sandbox desktop.
  Answer zip = answer_of(call(app, "collect_diagnostics", {{"unused", 1}}));
  ASSERT_TRUE(zip.ok) << zip.json;
  std::string path = framework::Json::parse(zip.json).get<std::string>();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), sandbox.desktop());
  EXPECT_TRUE(capture.has("INFO", kCommands, "Command: collect_diagnostics"));
}

// Worker failures come back with ok false and the worker's text as a JSON string: the bare sandbox
// has no installation, forgetting XDG_DESKTOP_DIR leaves no desktop, and a missing path fails to
// launch with the system's text.
TEST(Dispatch, WorkerFailuresArriveAsTheirTextUnchanged) {
  testing::Sandbox sandbox;
  framework::AppHandle app = detached_app();
  Answer detect = answer_of(call(app, "detect_illustrator"));
  EXPECT_FALSE(detect.ok);
  EXPECT_EQ(
      detect.json,
      R"("Adobe Illustrator is not installed. Please install it from Adobe Creative Cloud.")");

  sandbox.forget("XDG_DESKTOP_DIR");
  Answer zip = answer_of(call(app, "collect_diagnostics"));
  EXPECT_FALSE(zip.ok);
  EXPECT_EQ(zip.json, R"("Could not determine Desktop directory")");

  Answer launch = answer_of(call(app, "launch_illustrator", {{"path", "/nowhere/at/all"}}));
  EXPECT_FALSE(launch.ok);
  EXPECT_EQ(launch.json,
            R"x("Failed to launch Illustrator: No such file or directory (os error 2)")x");
}

// Names are matched exactly: a changed case, trailing whitespace or newline, a prefix and the
// empty name are all refused with "Command <name> not found", and not even the names close to
// write_log write a record.
TEST(Dispatch, OtherNamesAreRefusedAndNothingIsLogged) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  framework::AppHandle app = detached_app();
  for (std::string name :
       {"Detect_illustrator", "detect_illustrator ", "detect", "WRITE_LOG", "write_log\n", ""}) {
    Answer answer = answer_of(call(app, name, {{"level", "info"}, {"message", "m"}}));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, framework::Json("Command " + name + " not found").dump());
  }
  EXPECT_EQ(capture.records(), std::vector<std::string>{});
}

// Each case leaves a key out, sets it to null, gives it the wrong type, or sends an array instead
// of an object; the refusal names both the key and the command in backquotes, and the empty record
// list shows that no command body started.
TEST(Dispatch, ArgumentsAreReadBeforeAnythingRuns) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  framework::AppHandle app = detached_app();
  struct Case {
    std::string command;
    framework::Json args;
    std::string key;
  } cases[] = {
      {"launch_illustrator", framework::Json::object(), "path"},
      {"launch_illustrator", {{"path", nullptr}}, "path"},
      {"launch_illustrator", {{"path", 7}}, "path"},
      {"write_log", {{"level", "info"}}, "message"},
      {"write_log", {{"level", 3}, {"message", "m"}}, "level"},
      {"write_log", framework::Json::array(), "level"},
  };
  for (const Case& c : cases) {
    Answer answer = answer_of(call(app, c.command, c.args));
    EXPECT_FALSE(answer.ok) << c.command << " " << c.args.dump();
    std::string text = framework::Json::parse(answer.json).get<std::string>();
    EXPECT_NE(text.find("`" + c.key + "`"), std::string::npos) << text;
    EXPECT_NE(text.find("`" + c.command + "`"), std::string::npos) << text;
  }
  EXPECT_EQ(capture.records(), std::vector<std::string>{});

  // Extra keys do not matter.
  Answer logged =
      answer_of(call(app, "write_log", {{"level", "warn"}, {"message", ""}, {"extra", true}}));
  EXPECT_TRUE(logged.ok);
  EXPECT_EQ(logged.json, "null");
  // An empty message still gives a record, ending right after the "[frontend] " prefix.
  EXPECT_EQ(capture.records(),
            std::vector<std::string>{"[WARN] qbauzlc_jqecrj_installer::commands: [frontend] "});
}

// The two network commands start first and are still pending after the two local commands have
// answered, so commands do not wait for one another.
TEST(Dispatch, AStalledServiceHoldsUpNoOtherCommand) {
  testing::Sandbox sandbox;
  framework::AppHandle app = detached_app();
  // Every request goes to a proxy that nobody serves, so it waits forever,
  // whatever the built-in host is. The socket stays open until the process ends.
  std::string proxy = fmt::format("http://127.0.0.1:{}", testing::listen_on_loopback(16).port);
  sandbox.set_env("https_proxy", proxy.c_str());
  sandbox.set_env("http_proxy", proxy.c_str());
  // Clearing no_proxy in both spellings leaves no host exempt from the proxy.
  sandbox.set_env("no_proxy", nullptr);
  sandbox.set_env("NO_PROXY", nullptr);

  std::future<Answer> stalled = call(app, "fetch_latest_version");
  std::future<Answer> also_stalled = call(app, "install_plugin");
  Answer status = answer_of(call(app, "get_plugin_status"));
  Answer cache = answer_of(call(app, "clear_cep_cache"));
  EXPECT_TRUE(status.ok);
  EXPECT_TRUE(cache.ok);
  // The first wait gives the stalled call 200 ms; the second can use zero because that time has
  // already passed for both calls.
  EXPECT_EQ(stalled.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(also_stalled.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
}

// Each click adds one box, so the newest is at index count minus one. Clearing an absent cache is
// Info, debug_on with no installation is Error, and a successful collect_info puts the zip path
// between fixed texts; its failure is titled "Error" and also writes an ERROR record under the
// target without the ::commands suffix.
TEST(MenuActions, ShowTheirOutcomeInAMessageBox) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  framework::AppHandle app = detached_app();
  testing::ShownMessages shown(app);

  auto boxes = boxes_after_click(app, shown, "clear_cache", 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Clear CEP Cache");
  EXPECT_EQ(boxes[0].text, "CEP cache directory does not exist. Nothing to clear.");
  EXPECT_EQ(boxes[0].kind, framework::MessageKind::Info);

  boxes = boxes_after_click(app, shown, "debug_on", 2);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].title, "Illustrator Debug Mode");
  EXPECT_EQ(boxes[1].text,
            "Adobe Illustrator is not installed. Please install it from Adobe Creative Cloud.");
  EXPECT_EQ(boxes[1].kind, framework::MessageKind::Error);

  boxes = boxes_after_click(app, shown, "collect_info", 3);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].title, "Diagnostic Information Collected");
  EXPECT_TRUE(boxes[2].text.starts_with("Diagnostic zip file has been saved to:\n\n" +
                                        sandbox.desktop().string() + "/brelvix."))
      << boxes[2].text;
  EXPECT_TRUE(
      boxes[2].text.ends_with(".zip\n\nPlease send this file to the Brelvix support team."));

  sandbox.forget("XDG_DESKTOP_DIR");
  boxes = boxes_after_click(app, shown, "collect_info", 4);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[3].title, "Error");
  EXPECT_EQ(boxes[3].text,
            "Failed to collect diagnostic information: Could not determine Desktop directory");
  EXPECT_EQ(boxes[3].kind, framework::MessageKind::Error);
  EXPECT_TRUE(capture.has("ERROR", "qbauzlc_jqecrj_installer",
                          "Failed to collect diagnostics: Could not determine Desktop directory"));
}

// A file inside the temp cep_cache folder is made undeletable, so clearing fails; the expected
// text is built from the guard's own error code, so it matches whatever wording the platform
// gives.
TEST(MenuActions, AFailedCacheClearShowsAndLogsItsText) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  framework::AppHandle app = detached_app();
  testing::ShownMessages shown(app);
  platform::Path stuck = sandbox.temp() / "cep_cache/stuck";
  testing::write_file(stuck, "x");
  testing::Undeletable guard(stuck);
  ASSERT_TRUE(guard.ready()) << guard.why();

  auto boxes = boxes_after_click(app, shown, "clear_cache", 1);
  ASSERT_EQ(boxes.size(), 1u);
  const std::string text =
      "Failed to clear CEP cache: " + platform::system_error_text(guard.error_code());
  EXPECT_EQ(boxes[0].title, "Clear CEP Cache");
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].kind, framework::MessageKind::Error);
  EXPECT_TRUE(capture.has("ERROR", "qbauzlc_jqecrj_installer", text));
}

// Menu ids are matched exactly, like command names; the 300 ms sleep gives any action that did
// start time to show a box before the empty check.
TEST(MenuActions, OtherIdsStartNothing) {
  testing::Sandbox sandbox;
  framework::AppHandle app = detached_app();
  testing::ShownMessages shown(app);
  for (std::string id : {"Clear_cache", "clear_cache ", "debug", "", "collect_info2"}) {
    handle_menu_event(app, id);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(shown.boxes().empty());
}

}  // namespace
}  // namespace brelvix::app
