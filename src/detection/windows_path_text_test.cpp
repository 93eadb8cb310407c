/*
 * Checks windows_parent and windows_file_name side by side on drive, UNC, relative and
 * mixed-separator paths, including roots and dot components that have no final name.
 */
#include "detection/windows_path_text.h"

#include <gtest/gtest.h>

namespace brelvix::detection {
namespace {

TEST(WindowsPathText, ParentAndFinalNameFollowWindowsParsing) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> parent;
    std::optional<std::string_view> name;
  };
  // "C:A" has a prefix but no root, so its parent is the bare "C:"; the trailing separator in
  // "C:/A/B/" adds no empty component.
  const Case cases[] = {
      {R"(C:\A\b.exe)", R"(C:\A)", "b.exe"},
      {R"(C:\A)", R"(C:\)", "A"},
      {R"(C:\)", std::nullopt, std::nullopt},
      {"C:", std::nullopt, std::nullopt},
      {"C:A", "C:", "A"},
      {"C:/A/B/", "C:/A", "B"},
      {R"(C:\A/B\\c.exe)", R"(C:\A/B)", "c.exe"},
      {R"(C:\A\.\b)", R"(C:\A)", "b"},
      {R"(C:\A\..)", R"(C:\A)", std::nullopt},
      {"b.exe", "", "b.exe"},
      {R"(A\b.exe)", "A", "b.exe"},
      {"", std::nullopt, std::nullopt},
      {R"(\A)", R"(\)", "A"},
      {R"(\\server\share\A)", R"(\\server\share\)", "A"},
      {R"(\\server\share)", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_parent(c.path), c.parent) << c.path;
    EXPECT_EQ(windows_file_name(c.path), c.name) << c.path;
  }
}

}  // namespace
}  // namespace brelvix::detection
