#pragma once

// What the framework is given at start: the configuration, the page files,
// the window icon, the package information and the granted commands.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "updater/semver.h"

namespace brelvix::framework {

template <class T>
using Result = std::expected<T, std::string>;

struct WindowConfig {
  std::string label = "main";
  std::string title;  // the framework's default is the product name
  std::string url = "index.html";
  double width = 800.0;
  double height = 600.0;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;  // takes the keyboard focus when first shown
  bool create = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool incognito = false;  // keeps no web data (storage, cache) on disk
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // Plug-in name -> its settings, in insertion order.
  nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
};

struct PackageInfo {
  std::string name;
  updater::SemVer version;  // the running version, which the self-updater compares with
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // four bytes a pixel, rows from the top
};

// One framework command the page may call.
struct Grant {
  std::string command;         // "plugin:{plug-in}|{command}"
  std::string window_pattern;  // a glob over window labels
  bool local_only = true;      // only from the window's built-in page
};

struct Permissions {
  std::vector<Grant> grants;
};

// One built-in page file: its key ("/index.html") and its content as one Brotli stream.
struct PageFile {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

// The built-in page files; entries sorted by key.
struct PageFiles {
  std::span<const PageFile> entries;

  std::optional<std::span<const std::uint8_t>> find(std::string_view key) const;
};

struct Context {
  AppConfig config;
  PageFiles pages;
  std::optional<Icon> default_window_icon;
  PackageInfo package;
  Permissions permissions;
};

// Shell-style glob over a whole text: '*' any run, '?' one byte.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace brelvix::framework
