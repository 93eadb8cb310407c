#pragma once

// The bodies of the nine commands the page calls. Each logs its start, runs one
// worker and gives the compact JSON reply, or the worker's error text unchanged.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "logging/log.h"

namespace brelvix::commands {

inline constexpr std::string_view kLogTarget = "qbauzlc_jqecrj_installer::commands";

struct InstallResult {
  std::string version;
};

struct LatestVersionInfo {
  std::string version;
  std::string download_url;
};

void to_json(nlohmann::ordered_json& json, const InstallResult& result);
void to_json(nlohmann::ordered_json& json, const LatestVersionInfo& info);

// A command's answer: the JSON reply, or the text of the rejection.
using Reply = std::expected<nlohmann::ordered_json, std::string>;

Reply detect_illustrator();
Reply get_plugin_status();
Reply fetch_latest_version();
Reply install_plugin();
Reply uninstall_plugin();
Reply launch_illustrator(const std::string& path);
Reply collect_diagnostics();
Reply clear_cep_cache();
Reply write_log(const std::string& level, const std::string& message);

// The record level `write_log` uses for a level word of the page.
log::Level write_log_level(std::string_view level);

}  // namespace brelvix::commands
