#include "support/follow_redirects.h"

#include <expected>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "platform/proxy.h"
#include "platform/system_error.h"

namespace brelvix::http {

namespace {

struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_no_case(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(line[i]) != prefix[i]) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// What one request's callbacks learn.
struct Hop {
  CURL* handle = nullptr;
  const FinalResponse* final_response = nullptr;
  std::string location;   // the first Location that is not blank, of the head being read
  bool redirect = false;  // the head was a redirect to follow
  bool final_head = false;
  bool stopped = false;
  // What a callback of the client threw (a body too large for memory, say):
  // it must not unwind through libcurl, so the transfer fails with its text.
  std::string thrown;

  void start_over() {
    location.clear();
    redirect = final_head = stopped = false;
    thrown.clear();
  }

  template <class Call>
  bool guarded(Call call) {
    try {
      return call();
    } catch (...) {
      thrown = platform::exception_text(std::current_exception());
      return false;
    }
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  if (starts_with_no_case(line, "http/")) {
    hop->location.clear();  // a head after an interim one
  } else if (starts_with_no_case(line, "location:")) {
    if (hop->location.empty()) hop->location = trimmed(line.substr(9));
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(hop->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status <= 199) return length;  // an interim head
    if (status >= 300 && status <= 399 && !hop->location.empty()) {
      // A redirect's body is not wanted; the next hop needs a connection of
      // its own anyway when its proxy differs.
      hop->redirect = true;
      return 0;
    }
    hop->final_head = true;
    if (!hop->guarded([&] { return hop->final_response->on_head(status); })) {
      hop->stopped = hop->thrown.empty();
      return 0;
    }
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  size_t length = size * count;
  if (!hop->final_head) return length;
  if (!hop->guarded([&] { return hop->final_response->on_body(std::string_view(data, length)); })) {
    hop->stopped = hop->thrown.empty();
    return 0;
  }
  return length;
}

// The redirect's target: `location` read relative to `base`, blanks and bytes
// outside ASCII percent-encoded.
std::expected<std::string, CURLUcode> resolve(const std::string& base,
                                              const std::string& location) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return std::unexpected(CURLUE_OUT_OF_MEMORY);
  CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0);
  if (code == CURLUE_OK) {
    code = curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(),
                        CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  }
  char* raw = nullptr;
  if (code == CURLUE_OK) code = curl_url_get(parsed.get(), CURLUPART_URL, &raw, 0);
  if (code != CURLUE_OK) return std::unexpected(code);
  std::unique_ptr<char, CurlTextDeleter> text(raw);
  return std::string(text.get());
}

bool scheme_among(const std::string& url, std::string_view schemes) {
  std::optional<std::string> scheme = url_scheme(url);
  if (!scheme) return false;
  for (std::size_t start = 0; start <= schemes.size();) {
    std::size_t end = schemes.find(',', start);
    if (end == std::string_view::npos) end = schemes.size();
    if (schemes.substr(start, end - start) == *scheme) return true;
    start = end + 1;
  }
  return false;
}

// The proxy the user's settings name for this URL. The system's answer has
// applied its own exceptions already: a no_proxy variable of the environment
// must not overrule it. Without one, libcurl's own choice from the
// environment, for this URL.
CURLcode choose_proxy(CURL* handle, const std::string& url) {
  std::optional<std::string> proxy = platform::proxy_for_url(url);
  const char* name = proxy ? proxy->c_str() : nullptr;
  const char* exceptions = proxy ? "" : nullptr;
  CURLcode code = curl_easy_setopt(handle, CURLOPT_PROXY, name);
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_NOPROXY, exceptions);
  return code;
}

}  // namespace

std::optional<std::string> url_scheme(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  char* raw = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::unique_ptr<char, CurlTextDeleter> scheme(raw);
  return std::string(scheme.get());
}

Hops get_following_redirects(CURL* handle, std::string url, const std::string& schemes,
                             const FinalResponse& final_response) {
  char error[CURL_ERROR_SIZE] = {0};
  Hop hop;
  hop.handle = handle;
  hop.final_response = &final_response;
  // Nothing of this call's own outlives it on the handle.
  struct Detach {
    CURL* handle;
    ~Detach() {
      curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
      curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    }
  } detach{handle};
  CURLcode set_up = curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  if (set_up == CURLE_OK) set_up = curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  if (set_up == CURLE_OK) set_up = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, schemes.c_str());
  if (set_up == CURLE_OK) set_up = curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  if (set_up == CURLE_OK) set_up = curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  if (set_up == CURLE_OK) set_up = curl_easy_setopt(handle, CURLOPT_HEADERDATA, &hop);
  if (set_up == CURLE_OK) set_up = curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  if (set_up == CURLE_OK) set_up = curl_easy_setopt(handle, CURLOPT_WRITEDATA, &hop);

  Hops hops;
  for (;;) {
    hops.url = url;
    hop.start_over();
    error[0] = '\0';
    CURLcode code = set_up;
    if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // A target of another scheme is refused by libcurl before any proxy matters.
    if (code == CURLE_OK && scheme_among(url, schemes)) code = choose_proxy(handle, url);
    if (code == CURLE_OK) code = curl_easy_perform(handle);
    if (!hop.redirect) {
      hops.code = code;
      hops.final_head = hop.final_head;
      hops.stopped = hop.stopped;
      hops.error = !hop.thrown.empty() ? hop.thrown
                   : error[0] != '\0'  ? error
                                       : curl_easy_strerror(code);
      return hops;
    }
    if (hops.redirects == kMaxRedirects) {
      hops.end = HopsEnd::TooManyRedirects;
      hops.error = fmt::format("Maximum ({}) redirects followed", kMaxRedirects);
      return hops;
    }
    std::expected<std::string, CURLUcode> target = resolve(url, hop.location);
    if (!target) {
      hops.end = HopsEnd::UnusableTarget;
      hops.error = fmt::format("The redirect target URL could not be parsed: {}",
                               curl_url_strerror(target.error()));
      return hops;
    }
    url = std::move(*target);
    ++hops.redirects;
  }
}

}  // namespace brelvix::http
