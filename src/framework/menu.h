#pragma once

// The window menu as plain values: items, separators and submenus. A built
// menu is handed to AppHandle::set_menu and can be read back from it.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brelvix::framework {

struct MenuItem {
  std::string id;  // reported to the menu-event handler on a click
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct Separator {};

struct MenuEntry;

struct Submenu {
  std::string text;
  bool enabled = true;
  std::vector<MenuEntry> entries;
};

struct MenuEntry {
  std::variant<MenuItem, Separator, Submenu> value;

  MenuEntry(MenuItem item) : value(std::move(item)) {}
  MenuEntry(Separator separator) : value(separator) {}
  MenuEntry(Submenu submenu) : value(std::move(submenu)) {}

  const MenuItem* item() const { return std::get_if<MenuItem>(&value); }
  const Submenu* submenu() const { return std::get_if<Submenu>(&value); }
  bool is_separator() const { return std::holds_alternative<Separator>(value); }
};

// The menu bar: its top-level entries.
struct Menu {
  std::vector<MenuEntry> entries;
};

}  // namespace brelvix::framework
