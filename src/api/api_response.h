#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brelvix::api {

inline constexpr std::string_view kLogTarget = "qbauzlc_jqecrj_installer::api";

// The plug-in record of the configuration service's reply.
struct ApiPluginData {
  std::string version;  // the latest plug-in version, as the service writes it
  std::string zxp;      // the download URL of its .zxp package
};

// The configuration service's reply.
struct ApiResponse {
  std::int32_t code = 0;  // 200 means success
  ApiPluginData data;
  std::string msg;
};

// Reads a reply body. Accepted: an object with the keys "code", "data" and
// "msg" each exactly once (other keys skipped), or the array [code, data, msg];
// `data` likewise as {"version", "zxp"} or [version, zxp]. `code` must be a
// whole number in 32-bit range written without fraction or exponent; the
// texts must be strings. Anything else gives nothing.
std::optional<ApiResponse> read_api_response(std::string_view body);

}  // namespace brelvix::api
