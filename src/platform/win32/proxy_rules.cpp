#include "platform/win32/proxy_rules.h"

#include <vector>

namespace brelvix::platform::win32 {

namespace {

// Folds only ASCII A to Z, with no locale, so other bytes such as UTF-8 sequences pass through
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// Runs of separators give no empty parts, so "a;;b" gives "a" and "b" and the empty text gives
// none; the parts are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    // On the last part end equals text.size(), so start passes the size and the loop stops.
    start = end + 1;
  }
  return parts;
}

// '*' stands for any run of characters; letter case does not matter.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // star remembers the last '*' seen and resume the text position it was tried from; on a
  // mismatch, matching restarts after that star, which then swallows one more character. For
  // "*.corp.example" against "api.corp.example", the star takes "", "a", "ap", then "api" before
  // the rest matches.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing '*'s were skipped above, so they match the empty rest.
  return p == pattern.size();
}

// host_port keeps the port and any brackets, so bypass entries naming a port can be matched
// against it.
struct Target {
  std::string scheme;  // lower case
  std::string host;    // without brackets
  std::string host_port;
};

Target parse_url(std::string_view url) {
  Target target;
  std::size_t colon = url.find("://");
  // Without "://" every field stays empty, and proxy_from_settings then answers direct.
  if (colon == std::string_view::npos) return target;
  target.scheme = lowered(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  target.host_port = std::string(rest);
  if (!rest.empty() && rest.front() == '[') {
    // "[::1]:9" gives host "::1", while host_port keeps "[::1]:9".
    target.host = std::string(rest.substr(1, rest.find(']') - 1));
  } else {
    target.host = std::string(rest.substr(0, rest.find(':')));
  }
  return target;
}

bool is_loopback(std::string_view host) {
  std::string h = lowered(host);
  return h == "localhost" || h == "::1" || h.starts_with("127.");
}

bool bypassed(std::string_view bypass, const Target& target) {
  bool loopback_direct = true;
  bool matched = false;
  for (std::string_view entry : split(bypass, "; \t\r\n,")) {
    std::string item = lowered(entry);
    if (item == "<-loopback>") {
      loopback_direct = false;
    } else if (item == "<local>") {
      matched = matched || target.host.find('.') == std::string::npos;
    } else {
      if (std::size_t scheme = item.find("://"); scheme != std::string::npos) {
        if (item.substr(0, scheme) != target.scheme) continue;
        item.erase(0, scheme + 3);
      }
      matched =
          matched || wildcard_match(item, target.host) || wildcard_match(item, target.host_port);
    }
  }
  return matched || (loopback_direct && is_loopback(target.host));
}

std::string with_scheme(std::string_view proxy, std::string_view scheme) {
  if (proxy.find("://") != std::string_view::npos) return std::string(proxy);
  return std::string(scheme) + "://" + std::string(proxy);
}

}  // namespace

std::string proxy_from_settings(std::string_view proxy, std::string_view bypass,
                                std::string_view url) {
  Target target = parse_url(url);
  if (target.scheme.empty() || bypassed(bypass, target)) return "";
  std::string for_scheme, socks;
  for (std::string_view entry : split(proxy, "; \t\r\n")) {
    std::size_t equals = entry.find('=');
    // An entry without '=' is returned as soon as it is reached, for every scheme, ahead of any
    // scheme entry seen before it.
    if (equals == std::string_view::npos) return with_scheme(entry, "http");
    std::string scheme = lowered(entry.substr(0, equals));
    std::string_view server = entry.substr(equals + 1);
    if (server.empty()) continue;
    // The first entry for the target's scheme wins; later duplicates are ignored.
    if (scheme == target.scheme && for_scheme.empty()) for_scheme = with_scheme(server, "http");
    if (scheme == "socks" && socks.empty()) socks = with_scheme(server, "socks4");
  }
  // socks counts only when no entry names the target's scheme; with neither, the answer is direct.
  return !for_scheme.empty() ? for_scheme : socks;
}

std::string first_script_proxy(std::string_view proxies) {
  std::vector<std::string_view> entries = split(proxies, "; \t\r\n");
  // An empty answer, or one of separators only, means direct.
  if (entries.empty()) return "";
  return with_scheme(entries.front(), "http");
}

}  // namespace brelvix::platform::win32
