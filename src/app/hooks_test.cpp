#include "app/hooks.h"

#include <gtest/gtest.h>

#include "config/app_context.h"

namespace brelvix::app {
namespace {

framework::AppHandle detached_app() {
  framework::Builder builder;
  builder.setup(setup_menu).on_menu_event(handle_menu_event).invoke_handler(dispatch_command);
  return builder.build_detached(config::build_app_context(config::PAGE_FILES));
}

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
      EXPECT_TRUE(entry.is_separator());
      actual.emplace_back("", "");
    }
  }
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace brelvix::app
