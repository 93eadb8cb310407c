#include "updater/https_get.h"

#include <cstdlib>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "platform/proxy.h"

namespace brelvix::updater {

namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  CURL* curl = nullptr;
  const OnBodyStart* on_start = nullptr;
  const OnBodyPiece* on_piece = nullptr;
  bool body_started = false;
  long final_status = 0;
  std::string body;
};

bool is_success(long status) { return status >= 200 && status < 300; }

// The blank line after a response's headers: the moment a final answer's
// status and length are known, before any of its body.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line != "\r\n" && line != "\n") return n;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 200) t->final_status = status;
  if (is_success(status) && !t->body_started) {
    t->body_started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> announced;
    if (length >= 0) announced = static_cast<std::uint64_t>(length);
    if (*t->on_start) (*t->on_start)(announced);
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t->body_started) return n;  // the body of a refusal or a redirect is not wanted
  t->body.append(data, n);
  if (*t->on_piece) (*t->on_piece)(n);
  return n;
}

const char* env_file(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

std::expected<HttpsResponse, std::string> https_get(const HttpsRequest& request,
                                                    const OnBodyStart& on_start,
                                                    const OnBodyPiece& on_piece) {
  if (!is_https_url(request.url)) {
    return std::unexpected(fmt::format("the address {} does not use https", request.url));
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected("could not create an HTTP session");

  Transfer t;
  t.curl = curl.get();
  t.on_start = &on_start;
  t.on_piece = &on_piece;
  char error[CURL_ERROR_SIZE] = {0};

  std::unique_ptr<curl_slist, SlistDeleter> headers(
      curl_slist_append(nullptr, fmt::format("Accept: {}", request.accept).c_str()));

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* ca = env_file("CURL_CA_BUNDLE")) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  } else if (const char* ca_file = env_file("SSL_CERT_FILE")) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_file);
  }
  if (std::optional<std::string> proxy = platform::proxy_for_url(request.url)) {
    curl_easy_setopt(c, CURLOPT_PROXY, proxy->c_str());
  }
  curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The heads of a proxy's CONNECT reply are not the server's answer.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string detail = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    return std::unexpected(fmt::format("request to {} failed: {}", request.url, detail));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  HttpsResponse response;
  response.status = status;
  if (is_success(status)) response.body = std::move(t.body);
  return response;
}

}  // namespace brelvix::updater
