// Commands and menu actions when the system refuses threads or memory: each
// case runs in a child process of its own (a death test's), under a limit
// that only a posix system lets a test set, and reports by its exit code.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include <fmt/format.h>

#include "app/hooks.h"
#include "support/app_calls.h"
#include "support/log_capture.h"
#include "support/process_limits.h"
#include "support/sandbox.h"
#include "support/shown_messages.h"
#include "support/system_texts.h"

namespace brelvix::app {
namespace {

using testing::end_child;

constexpr std::size_t kGiB = std::size_t{1} << 30;

// What the system refuses the process.
enum class Limit { NoThreadToSpare, OutOfMemory };

// Arranged before the child starts: for memory, a registry file larger than
// the memory the process may still map; the detection, which reads it whole,
// runs out of it.
void prepare(Limit limit, const testing::Sandbox& sandbox) {
  if (limit != Limit::OutOfMemory) return;
  sandbox.write_registry("");
  std::filesystem::resize_file(sandbox.registry_file(), 4 * kGiB);
}

// In the child: sets the limit.
std::optional<std::string> impose(Limit limit, const testing::Sandbox& sandbox) {
  if (limit == Limit::OutOfMemory) return testing::limit_address_space(kGiB);
  if (auto failed = testing::become_unprivileged_user(sandbox.root())) return failed;
  return testing::allow_threads(0);
}

std::string cause(Limit limit) {
  return testing::system_text(limit == Limit::OutOfMemory ? testing::SystemError::OutOfMemory
                                                          : testing::SystemError::NoThreadToSpare);
}

struct Case {
  const char* label;
  Limit limit;
  const char* name;   // the command, or the menu item
  const char* title;  // a menu action's box
  const char* text;   // before the cause
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

class UnderALimit : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    prepare(GetParam().limit, sandbox);
  }
  testing::Sandbox sandbox;
  testing::LogCapture capture;
};

std::string label(const ::testing::TestParamInfo<Case>& info) { return info.param.label; }

class CommandUnderALimit : public UnderALimit {};

TEST_P(CommandUnderALimit, IsRefusedWithTheCommandAndTheCause) {
  const Case& c = GetParam();
  auto run = [&] {
    framework::AppHandle app = testing::detached_app();
    if (auto failed = impose(c.limit, sandbox)) end_child(failed);
    testing::Answer answer = testing::answer_of(testing::call(app, c.name));
    const std::string text = c.text + cause(c.limit);
    if (answer.ok || answer.json != framework::Json(text).dump()) {
      end_child("the answer was " + answer.json);
    }
    if (!capture.has("ERROR", "brelvix_framework::runtime", text)) end_child("not logged");
    end_child(std::nullopt);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandUnderALimit,
    ::testing::Values(Case{"NoThreadToSpare", Limit::NoThreadToSpare, "get_plugin_status", "",
                           "Command get_plugin_status could not start: "},
                      Case{"OutOfMemory", Limit::OutOfMemory, "detect_illustrator", "",
                           "Command detect_illustrator failed: "}),
    label);

class MenuActionUnderALimit : public UnderALimit {};

TEST_P(MenuActionUnderALimit, ShowsTheCauseInItsBox) {
  const Case& c = GetParam();
  auto run = [&] {
    framework::AppHandle app = testing::detached_app();
    testing::ShownMessages shown(app);
    if (auto failed = impose(c.limit, sandbox)) end_child(failed);
    const std::string text = c.text + cause(c.limit);
    auto boxes = testing::boxes_after_click(app, shown, c.name, 1);
    if (boxes.size() != 1) end_child(fmt::format("{} boxes", boxes.size()));
    if (boxes[0].title != c.title || boxes[0].text != text ||
        boxes[0].kind != framework::MessageKind::Error) {
      end_child(fmt::format("the box \"{}\": \"{}\"", boxes[0].title, boxes[0].text));
    }
    if (!capture.has("ERROR", "qbauzlc_jqecrj_installer", text)) end_child("not logged");
    end_child(std::nullopt);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuActionUnderALimit,
                         ::testing::Values(Case{"OutOfMemory", Limit::OutOfMemory, "debug_on",
                                                "Illustrator Debug Mode",
                                                "Menu action debug_on failed: "}),
                         label);

// A menu action whose thread the system refuses stops the program with the
// system's reason; nothing of the action has been done.
TEST(MenuActionWithoutAThread, StopsTheProgramWithTheCause) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::Sandbox sandbox;
  auto run = [&] {
    framework::AppHandle app = testing::detached_app();
    if (auto failed = impose(Limit::NoThreadToSpare, sandbox)) end_child(failed);
    handle_menu_event(app, "clear_cache");
    end_child("the program went on");
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(101),
              ::testing::HasSubstr("failed to spawn thread: " + cause(Limit::NoThreadToSpare)));
}

}  // namespace
}  // namespace brelvix::app
