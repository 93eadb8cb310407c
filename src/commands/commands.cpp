/*
 * Implements the command bodies as thin adapters: each body except write_log logs "Command:
 * <name>" under kLogTarget, calls its worker, and turns the worker's value into ordered_json, so
 * keys keep their insertion order, or passes the worker's error text through unchanged.
 * install_plugin calls two workers, fetching the plugin data and then installing from its zxp
 * field. write_log writes only the page's message.
 */
#include "commands/commands.h"

#include "api/fetch.h"
#include "detection/detect.h"
#include "diagnostics/diagnostics.h"
#include "installer/cep_cache.h"
#include "installer/install.h"
#include "installer/removal.h"
#include "installer/start.h"
#include "installer/status.h"

namespace brelvix::commands {

// Assigning a fresh object first makes the result exactly {"version":...}, whatever json held
// before.
void to_json(nlohmann::ordered_json& json, const InstallResult& result) {
  json = nlohmann::ordered_json::object();
  json["version"] = result.version;
}

// Keys come out as version then download_url, because ordered_json keeps insertion order.
void to_json(nlohmann::ordered_json& json, const LatestVersionInfo& info) {
  json = nlohmann::ordered_json::object();
  json["version"] = info.version;
  json["download_url"] = info.download_url;
}

Reply detect_illustrator() {
  log::info(kLogTarget, "Command: detect_illustrator");
  auto installations = detection::detect_installations();
  if (!installations) return std::unexpected(installations.error());
  return nlohmann::ordered_json(*installations);
}

Reply get_plugin_status() {
  log::info(kLogTarget, "Command: get_plugin_status");
  auto status = installer::check_plugin_status();
  if (!status) return std::unexpected(status.error());
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["installed"] = status->installed;
  // An absent version becomes JSON null rather than a missing key, giving
  // {"installed":false,"version":null}.
  json["version"] = status->version ? nlohmann::ordered_json(*status->version) : nullptr;
  return json;
}

Reply fetch_latest_version() {
  log::info(kLogTarget, "Command: fetch_latest_version");
  auto data = api::fetch_plugin_data();
  if (!data) return std::unexpected(data.error());
  // download_url is filled from the plugin data's zxp field.
  return nlohmann::ordered_json(LatestVersionInfo{data->version, data->zxp});
}

Reply install_plugin() {
  log::info(kLogTarget, "Command: install_plugin");
  auto data = api::fetch_plugin_data();
  if (!data) return std::unexpected(data.error());
  // The install runs only once the fetch has succeeded; a fetch error returns before anything is
  // installed, and the reply's version comes from the install result, not from the fetched data.
  auto installed = installer::install_from_url(data->version, data->zxp);
  if (!installed) return std::unexpected(installed.error());
  return nlohmann::ordered_json(InstallResult{installed->version});
}

Reply uninstall_plugin() {
  log::info(kLogTarget, "Command: uninstall_plugin");
  auto removed = installer::remove_plugin_dirs();
  if (!removed) return std::unexpected(removed.error());
  return nlohmann::ordered_json(nullptr);
}

Reply launch_illustrator(const std::string& path) {
  log::info(kLogTarget, "Command: launch_illustrator path={}", path);
  auto started = installer::start_illustrator(path);
  if (!started) return std::unexpected(started.error());
  return nlohmann::ordered_json(nullptr);
}

Reply collect_diagnostics() {
  log::info(kLogTarget, "Command: collect_diagnostics");
  auto zip = diagnostics::create_diagnostic_zip();
  if (!zip) return std::unexpected(zip.error());
  return nlohmann::ordered_json(*zip);
}

Reply clear_cep_cache() {
  log::info(kLogTarget, "Command: clear_cep_cache");
  auto message = installer::clear_cep_cache_dir();
  if (!message) return std::unexpected(message.error());
  return nlohmann::ordered_json(*message);
}

// Exact, case-sensitive match: "WARN", "warning" and the empty word all fall through to Info.
log::Level write_log_level(std::string_view level) {
  if (level == "error") return log::Level::Error;
  if (level == "warn") return log::Level::Warn;
  if (level == "debug") return log::Level::Debug;
  return log::Level::Info;
}

Reply write_log(const std::string& level, const std::string& message) {
  // No failure path, so the reply is always null; an empty message leaves just the "[frontend] "
  // prefix.
  log::log(write_log_level(level), kLogTarget, "[frontend] {}", message);
  return nlohmann::ordered_json(nullptr);
}

}  // namespace brelvix::commands
