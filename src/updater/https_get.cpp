/*
 * Performs one HTTPS GET with libcurl: is_https_url screens the starting URL, the session is set
 * up to verify certificates and host names, and http::get_following_redirects walks the hops
 * restricted to https while two callbacks collect the final 2xx body and report its start and
 * progress to the caller.
 */
#include "updater/https_get.h"

#include <cstdlib>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "support/follow_redirects.h"

namespace brelvix::updater {

namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool is_success(long status) { return status >= 200 && status < 300; }

// An empty variable counts as unset, as does a missing one.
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

  // The only extra header, sent on every hop.
  std::unique_ptr<curl_slist, SlistDeleter> headers(
      curl_slist_append(nullptr, fmt::format("Accept: {}", request.accept).c_str()));

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // CURL_CA_BUNDLE wins when both variables name a file.
  if (const char* ca = env_file("CURL_CA_BUNDLE")) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  } else if (const char* ca_file = env_file("SSL_CERT_FILE")) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_file);
  }
  curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // Keeps libcurl from using signals, which matters in a multi-threaded program.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The heads of a proxy's CONNECT reply are not the server's answer.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  HttpsResponse response;
  bool body_started = false;
  // The moment a final answer's status and length are known, before any of its body.
  auto on_head = [&](long status) {
    response.status = status;
    // A non-2xx status is recorded but starts no body, so on_start never runs and the response
    // comes back with that status and an empty body rather than as an error.
    if (!is_success(status)) return true;
    body_started = true;
    curl_off_t length = -1;
    // libcurl reports -1 when no length was announced, which becomes nullopt.
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> announced;
    if (length >= 0) announced = static_cast<std::uint64_t>(length);
    if (on_start) on_start(announced);
    return true;
  };
  auto on_body = [&](std::string_view piece) {
    if (!body_started) return true;  // the body of a refusal is not wanted
    response.body.append(piece);
    if (on_piece) on_piece(piece.size());
    return true;
  };
  // Redirects too lead to https URLs only.
  http::Hops hops = http::get_following_redirects(c, request.url, "https", {on_head, on_body});
  // Failure means the walk ended other than in a transfer or libcurl reported an error; the error
  // text loses its trailing line breaks to stay one line.
  if (hops.end != http::HopsEnd::Transfer || hops.code != CURLE_OK) {
    std::string detail = hops.error;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    return std::unexpected(fmt::format("request to {} failed: {}", request.url, detail));
  }
  return response;
}

}  // namespace brelvix::updater
