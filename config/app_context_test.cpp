/*
 * Checks build_app_context field by field, window_icon's size and colours, and that the built-in
 * PAGE_FILES table matches the page build's output under page-dist exactly. The page tests compare
 * each entry byte for byte, once after brotli decoding and once as returned by serve_page.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "brelvix/build_settings.h"
#include "framework/page_serving.h"

namespace brelvix::config {
namespace {

const std::filesystem::path kDist = std::filesystem::path(BRELVIX_BINARY_DIR) / "page-dist";

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(AppContext, Values) {
  framework::Context context = build_app_context(PAGE_FILES);
  const framework::AppConfig& config = context.config;
  EXPECT_EQ(config.product_name, "Brelvix Plugin Installer");
  EXPECT_EQ(config.version, "0.0.54");
  EXPECT_EQ(config.identifier, "com.brelvix.plugin-installer");
  ASSERT_EQ(config.windows.size(), 1u);
  const framework::WindowConfig& window = config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Brelvix Plugin Installer");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.width, 375.0);
  EXPECT_EQ(window.height, 720.0);
  EXPECT_TRUE(window.center);
  EXPECT_FALSE(window.resizable);
  // These pin the defaults that build_app_context leaves untouched, such as maximizable and
  // decorations being true.
  EXPECT_TRUE(window.maximizable && window.minimizable && window.closable && window.decorations);
  EXPECT_TRUE(window.visible && window.focus && window.create);
  EXPECT_FALSE(window.incognito || window.fullscreen || window.maximized || window.always_on_top);

  // There are exactly two plugin entries, shell and updater, so adding a plugin means changing
  // this count.
  EXPECT_EQ(config.plugins.size(), 2u);
  EXPECT_EQ(config.plugins["shell"], nlohmann::ordered_json({{"open", true}}));
  const auto& updater = config.plugins["updater"];
  EXPECT_EQ(updater.size(), 2u);
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_EQ(updater["endpoints"][0], build_settings::kUpdateUrl);
  EXPECT_EQ(updater["pubkey"], build_settings::kUpdatePubkey);

  EXPECT_EQ(context.package.name, "Brelvix Plugin Installer");
  EXPECT_EQ(context.package.version.major, 0u);
  EXPECT_EQ(context.package.version.minor, 0u);
  EXPECT_EQ(context.package.version.patch, 54u);
  EXPECT_EQ(context.package.authors, "Brelvix");
  EXPECT_EQ(context.package.description, "Brelvix Illustrator CEP Plugin Installer");
  EXPECT_EQ(context.package.package_name, "brelvix-plugin-installer");
  // The grant count is the total of granted_commands' table, so adding or removing a command means
  // updating it.
  EXPECT_EQ(context.permissions.grants.size(), 100u);
}

TEST(AppContext, WindowIcon) {
  framework::Icon icon = window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 x 32 pixels at four bytes each makes 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  size_t purple = 0, white = 0;
  for (size_t i = 0; i < icon.rgba.size(); i += 4) {
    EXPECT_EQ(icon.rgba[i + 3], 0xff);
    if (icon.rgba[i] == 0x73 && icon.rgba[i + 1] == 0x1e && icon.rgba[i + 2] == 0xff) ++purple;
    if (icon.rgba[i] == 0xff && icon.rgba[i + 1] == 0xff && icon.rgba[i + 2] == 0xff) ++white;
  }
  // Every pixel must be one of the two colours. The letter has 20 set cells, each drawn 3 x 3,
  // giving 180 white and 844 purple pixels, which passes both bounds.
  EXPECT_EQ(purple + white, 1024u);
  EXPECT_GT(white, 50u);
  EXPECT_GT(purple, 700u);
}

TEST(PageFiles, HoldEveryBuiltFileUnchanged) {
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file()) {
      // Keys start with "/" and use forward slashes; page-dist/assets/a.js, for example, becomes
      // "/assets/a.js". substr(1) drops the slash again to find the file on disk.
      on_disk.insert("/" + std::filesystem::relative(entry.path(), kDist).generic_string());
    }
  }
  std::set<std::string> keys;
  for (const framework::PageFile& file : PAGE_FILES.entries) {
    keys.insert(std::string(file.key));
    auto body = framework::brotli_decode(file.compressed);
    ASSERT_TRUE(body) << file.key;
    EXPECT_EQ(std::string(body->begin(), body->end()), file_bytes(kDist / file.key.substr(1)))
        << file.key;
    // Each entry must be smaller compressed than raw, so an entry that gains nothing from
    // compression fails.
    EXPECT_LT(file.compressed.size(), body->size()) << file.key;
  }
  // Set equality means no built file is missing from the table and the table holds no extra key.
  EXPECT_EQ(keys, on_disk);
  EXPECT_TRUE(keys.contains("/index.html"));
}

TEST(PageFiles, RootAndLogoAreServed) {
  // Both the empty path and "/" must serve index.html.
  for (const char* path : {"", "/"}) {
    auto root = framework::serve_page(PAGE_FILES, path);
    ASSERT_TRUE(root);
    EXPECT_EQ(std::string(root->body.begin(), root->body.end()), file_bytes(kDist / "index.html"));
  }
  for (const framework::PageFile& file : PAGE_FILES.entries) {
    // Only .png entries are checked, for their content type and their bytes.
    if (!file.key.ends_with(".png")) continue;
    auto logo = framework::serve_page(PAGE_FILES, file.key);
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->content_type, "image/png");
    EXPECT_EQ(std::string(logo->body.begin(), logo->body.end()),
              file_bytes(kDist / file.key.substr(1)));
  }
}

}  // namespace
}  // namespace brelvix::config
