#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace brelvix::updater {

struct HttpsRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
};

struct HttpsResponse {
  long status = 0;
  std::string body;  // empty for a status outside 2xx
};

// Called once when a 2xx response's body begins: the announced length, if any.
using OnBodyStart = std::function<void(std::optional<std::uint64_t> content_length)>;
// Called for every piece of the body as it arrives.
using OnBodyPiece = std::function<void(std::size_t length)>;

// One GET over HTTPS only (redirects too, at most 10 in a row), certificates
// and host names checked against the system's CAs; CURL_CA_BUNDLE, else
// SSL_CERT_FILE, names another CA file as the system tools do. Each request
// goes through the proxy the user's system settings name for its URL, else
// the one of the usual environment. The error is a one-line description of
// what went wrong.
std::expected<HttpsResponse, std::string> https_get(const HttpsRequest& request,
                                                    const OnBodyStart& on_start = {},
                                                    const OnBodyPiece& on_piece = {});

// True when the URL's scheme is https (case-insensitive).
bool is_https_url(std::string_view url);

}  // namespace brelvix::updater
