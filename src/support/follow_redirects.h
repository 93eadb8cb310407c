#pragma once

// The redirect loop of the program's HTTP clients (support/http and the
// self-updater's HTTPS get). They follow redirects themselves, one request per
// hop, rather than leave it to libcurl, which would keep the proxy chosen for
// the first URL on every hop: here each hop goes through the proxy that the
// user's settings name for its own URL.

#include <curl/curl.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brelvix::http {

// Redirects followed in a row; the next one fails.
inline constexpr int kMaxRedirects = 10;

// What the client does with the final response, the first that is no
// redirect: any status but 3xx, or a 3xx without a Location.
struct FinalResponse {
  // At the end of its head, with its status; false stops the transfer there.
  std::function<bool(long status)> on_head;
  // Each piece of its body; false stops the transfer.
  std::function<bool(std::string_view piece)> on_body;
};

enum class HopsEnd {
  Transfer,          // the last hop's transfer ended; `code` tells how
  TooManyRedirects,  // one more than kMaxRedirects in a row
  UnusableTarget,    // a Location that does not read as a URL
};

struct Hops {
  HopsEnd end = HopsEnd::Transfer;
  CURLcode code = CURLE_OK;  // of the last transfer
  // The last request's URL: the one redirected, for the redirect failures.
  std::string url;
  int redirects = 0;        // followed to reach it
  bool final_head = false;  // the final response's head arrived
  bool stopped = false;     // the client's callbacks stopped the transfer
  std::string error;        // what went wrong, as libcurl words it
};

// The scheme of an absolute URL, in lower case, as libcurl reads it; nothing
// when the text is no URL.
std::optional<std::string> url_scheme(const std::string& url);

// GETs `url` on `handle`, which the caller has set up with everything but the
// URL, the schemes, the proxy, the error buffer and the header and body
// callbacks. A 3xx answer with a Location is followed, at most kMaxRedirects
// in a row, to the Location read relative to the request's URL. `schemes`
// ("http,https") are the ones a request may use; libcurl refuses a target of
// any other by its own rules, before any connection.
Hops get_following_redirects(CURL* handle, std::string url, const std::string& schemes,
                             const FinalResponse& final_response);

}  // namespace brelvix::http
