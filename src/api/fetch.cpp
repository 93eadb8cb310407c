/*
 * Fetches the plug-in record over HTTP and turns every failure into one error text that is both
 * logged and returned: transport, HTTP status, reply parsing or the service's code.
 */
#include "api/fetch.h"

#include <fmt/format.h>

#include "brelvix/build_settings.h"
#include "logging/log.h"
#include "support/http.h"

namespace brelvix::api {

namespace {

// Logs the text under the API target and returns it as the error, so each failure path records and
// reports the same words.
std::unexpected<std::string> fail(std::string text) {
  log::error(kLogTarget, "{}", text);
  return std::unexpected(std::move(text));
}

}  // namespace

std::expected<ApiPluginData, std::string> fetch_plugin_data() {
  return fetch_plugin_data(build_settings::kWebHost);
}

std::expected<ApiPluginData, std::string> fetch_plugin_data(std::string_view base_url) {
  log::info(kLogTarget, "Fetching latest plugin version from API");

  std::string url = fmt::format("{}{}", base_url, kConfigPath);
  std::expected<http::Response, http::Failure> response = http::get(url);
  if (!response) {
    // A body the client could not decode gets the parse wording, the same as a reply that fails to
    // read below.
    if (response.error().kind == http::FailureKind::Decode) {
      return fail(fmt::format("Failed to parse plugin version response: {}",
                              response.error().description()));
    }
    return fail(fmt::format("Failed to fetch plugin version: {}", response.error().description()));
  }
  if (!http::is_success(response->status)) {
    return fail(fmt::format("API returned status {}", http::status_text(response->status)));
  }

  std::optional<ApiResponse> reply = read_api_response(response->body);
  if (!reply) {
    // A reply that is not an accepted form is reported with the client's own decode-failure text,
    // so both kinds of parse failure read alike.
    return fail(fmt::format("Failed to parse plugin version response: {}",
                            http::decode_failure().description()));
  }
  // Only code 200 counts as success, even when the HTTP status was already a success.
  if (reply->code != 200) {
    return fail(fmt::format("API returned error code {}: {}", reply->code, reply->msg));
  }

  log::info(kLogTarget, "Latest plugin version: {} (download: {})", reply->data.version,
            reply->data.zxp);
  return std::move(reply->data);
}

}  // namespace brelvix::api
