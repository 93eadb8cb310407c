#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "api/api_response.h"

namespace brelvix::api {

// The configuration service's path and query on the web host.
inline constexpr std::string_view kConfigPath = "/api/v2/config/?key=qbauzlc_jqecrj";

// Asks the configuration service on the built-in web host for the latest
// plug-in version and its package URL. Blocks the calling thread while it
// waits for the network; every call makes its own client.
std::expected<ApiPluginData, std::string> fetch_plugin_data();

// The same against another host: `base_url` is a scheme and host (and port)
// without a trailing slash. The program itself only uses the built-in host.
std::expected<ApiPluginData, std::string> fetch_plugin_data(std::string_view base_url);

}  // namespace brelvix::api
