#include "support/http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "logging/log.h"
#include "support/follow_redirects.h"

namespace brelvix::http {

namespace {

constexpr std::string_view kLogTarget = "brelvix_http";

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

bool global_init() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// Only absolute http and https URLs make a request; anything else is refused
// before a connection is tried, as a client builder refuses a bad address.
bool acceptable_url(const std::string& url) {
  std::optional<std::string> scheme = url_scheme(url);
  return scheme == "http" || scheme == "https";
}

}  // namespace

std::string Failure::description() const {
  switch (kind) {
    case FailureKind::Builder:
      return "builder error";
    case FailureKind::Send:
      return fmt::format("error sending request for url ({})", url);
    case FailureKind::Redirect:
      return fmt::format("error following redirect for url ({})", url);
    case FailureKind::Decode:
      return "error decoding response body";
  }
  return "builder error";
}

std::expected<Response, Failure> get(std::string_view url_text) {
  std::string url(url_text);
  if (!global_init() || !acceptable_url(url)) return std::unexpected(Failure{});
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected(Failure{});

  CURL* h = handle.get();
  // Worker threads must not get signals from name lookups. Behind an HTTPS
  // proxy libcurl would hand the proxy's own CONNECT reply to the header
  // callback as if it were the server's; only the server's heads are wanted.
  bool set_up = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  // The system convention for another trust store, as OpenSSL's own tools honour it.
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle != nullptr && *bundle != '\0') {
    set_up = set_up && curl_easy_setopt(h, CURLOPT_CAINFO, bundle) == CURLE_OK;
  }
  if (!set_up) return std::unexpected(Failure{});

  Response response;
  auto on_head = [&](long status) {
    response.status = static_cast<int>(status);
    // The caller only reports any other status; its body is not read.
    return is_success(response.status);
  };
  auto on_body = [&](std::string_view piece) {
    response.body.append(piece);
    return true;
  };
  Hops hops = get_following_redirects(h, url, "http,https", {on_head, on_body});
  if (hops.code == CURLE_OK && hops.end == HopsEnd::Transfer) return response;
  if (hops.stopped) return response;  // for its status

  // The failure texts are fixed; the log keeps what libcurl knows, such as a
  // proxy that refused the tunnel.
  log::debug(kLogTarget, "GET {} failed: {}", hops.url, hops.error);
  if (hops.final_head) return std::unexpected(decode_failure());
  // A redirect's target that libcurl cannot use is not followed either.
  bool unusable = hops.redirects > 0 &&
                  (hops.code == CURLE_URL_MALFORMAT || hops.code == CURLE_UNSUPPORTED_PROTOCOL);
  if (hops.end != HopsEnd::Transfer || unusable) {
    return std::unexpected(Failure{FailureKind::Redirect, hops.url});
  }
  if (hops.code == CURLE_OUT_OF_MEMORY || hops.code == CURLE_FAILED_INIT) {
    return std::unexpected(Failure{});
  }
  return std::unexpected(Failure{FailureKind::Send, hops.url});
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return {};
  }
}

std::string status_text(int status) {
  std::string_view phrase = reason_phrase(status);
  return fmt::format("{:03} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

}  // namespace brelvix::http
