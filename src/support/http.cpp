#include "support/http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "logging/log.h"
#include "platform/proxy.h"

namespace brelvix::http {

namespace {

constexpr std::string_view kLogTarget = "brelvix_http";

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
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
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return false;
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* raw_scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw_scheme, 0) != CURLUE_OK) return false;
  std::unique_ptr<char, CurlTextDeleter> scheme(raw_scheme);
  std::string_view text(scheme.get());
  return text == "http" || text == "https";
}

bool starts_with_no_case(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// What the callbacks learn while the exchange runs.
struct Exchange {
  CURL* handle = nullptr;
  bool saw_location = false;      // the head being read has a Location header
  bool redirect_pending = false;  // the last complete head was a redirect
  bool final_head = false;        // the head of the final response has arrived
  bool stopped_for_status = false;
  int status = 0;
  std::string body;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  if (starts_with_no_case(line, "http/")) {
    exchange->saw_location = false;
    exchange->redirect_pending = false;
  } else if (starts_with_no_case(line, "location:")) {
    exchange->saw_location = true;
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code <= 199) return length;  // an interim head
    if (code >= 300 && code <= 399 && exchange->saw_location) {
      exchange->redirect_pending = true;
      return length;
    }
    exchange->final_head = true;
    exchange->status = static_cast<int>(code);
    if (!is_success(exchange->status)) {
      // The caller only reports such a status; its body is not read.
      exchange->stopped_for_status = true;
      return 0;
    }
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t length = size * count;
  if (exchange->final_head) exchange->body.append(data, length);
  return length;
}

std::string effective_url(CURL* handle, std::string_view requested) {
  char* url = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
    return url;
  }
  return std::string(requested);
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

  Exchange exchange;
  exchange.handle = handle.get();
  char error[CURL_ERROR_SIZE] = {0};
  CURL* h = handle.get();
  bool set_up = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                // Worker threads must not get signals from name lookups.
                curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                // Behind an HTTPS proxy libcurl would hand the proxy's own
                // CONNECT reply to the header callback as if it were the
                // server's; only the server's heads are wanted there.
                curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange) == CURLE_OK;
  // The system convention for another trust store, as OpenSSL's own tools honour it.
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle != nullptr && *bundle != '\0') {
    set_up = set_up && curl_easy_setopt(h, CURLOPT_CAINFO, bundle) == CURLE_OK;
  }
  // The user's system proxy where the system keeps one; else libcurl's own choice.
  // The system's answer has applied its own exceptions already: a no_proxy
  // variable of the environment must not overrule it.
  if (std::optional<std::string> proxy = platform::proxy_for_url(url)) {
    set_up = set_up && curl_easy_setopt(h, CURLOPT_PROXY, proxy->c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOPROXY, "") == CURLE_OK;
  }
  if (!set_up) return std::unexpected(Failure{});

  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK && !exchange.stopped_for_status) {
    // The failure texts are fixed; the log keeps what libcurl knows, such as
    // a proxy that refused the tunnel.
    log::debug(kLogTarget, "GET {} failed: {}", effective_url(h, url),
               error[0] != '\0' ? error : curl_easy_strerror(code));
  }

  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    Response response{static_cast<int>(status), std::move(exchange.body)};
    if (!is_success(response.status)) response.body.clear();
    return response;
  }
  if (exchange.stopped_for_status) return Response{exchange.status, {}};
  if (exchange.final_head) return std::unexpected(decode_failure());
  if (code == CURLE_TOO_MANY_REDIRECTS ||
      (exchange.redirect_pending &&
       (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL))) {
    return std::unexpected(Failure{FailureKind::Redirect, effective_url(h, url)});
  }
  if (code == CURLE_OUT_OF_MEMORY || code == CURLE_FAILED_INIT) {
    return std::unexpected(Failure{});
  }
  return std::unexpected(Failure{FailureKind::Send, effective_url(h, url)});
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
