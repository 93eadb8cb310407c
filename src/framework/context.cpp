#include "framework/context.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace brelvix::framework {

namespace {

Result<std::uint64_t> parse_number(std::string_view part, std::string_view whole) {
  if (part.empty()) return std::unexpected(fmt::format("invalid semantic version `{}`", whole));
  if (part.size() > 1 && part[0] == '0') {
    return std::unexpected(fmt::format("invalid leading zero in semantic version `{}`", whole));
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) {
    return std::unexpected(fmt::format("invalid semantic version `{}`", whole));
  }
  return value;
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view id =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (id.empty()) return false;
    for (char c : id) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::string SemVer::to_string() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) text += "-" + pre;
  if (!build.empty()) text += "+" + build;
  return text;
}

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view core = text;
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!valid_identifiers(version.build)) {
      return std::unexpected(fmt::format("invalid build metadata in semantic version `{}`", text));
    }
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!valid_identifiers(version.pre)) {
      return std::unexpected(fmt::format("invalid pre-release in semantic version `{}`", text));
    }
  }
  size_t first = core.find('.');
  size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos || core.find('.', second + 1) != std::string_view::npos) {
    return std::unexpected(fmt::format("invalid semantic version `{}`", text));
  }
  auto major = parse_number(core.substr(0, first), text);
  auto minor = parse_number(core.substr(first + 1, second - first - 1), text);
  auto patch = parse_number(core.substr(second + 1), text);
  if (!major) return std::unexpected(major.error());
  if (!minor) return std::unexpected(minor.error());
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare(const SemVer& a, const SemVer& b) {
  auto three = [](const SemVer& v) { return std::tie(v.major, v.minor, v.patch); };
  if (three(a) < three(b)) return -1;
  if (three(b) < three(a)) return 1;
  // A pre-release ranks below its release.
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return 0;
    return a.pre.empty() ? 1 : -1;
  }
  std::string_view x = a.pre, y = b.pre;
  while (true) {
    size_t dx = x.find('.'), dy = y.find('.');
    std::string_view ix = x.substr(0, dx), iy = y.substr(0, dy);
    bool nx = std::all_of(ix.begin(), ix.end(), [](char c) { return c >= '0' && c <= '9'; });
    bool ny = std::all_of(iy.begin(), iy.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (nx && ny) {
      if (ix.size() != iy.size()) return ix.size() < iy.size() ? -1 : 1;
    } else if (nx != ny) {
      return nx ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    }
    if (ix != iy) return ix < iy ? -1 : 1;
    bool ex = dx == std::string_view::npos, ey = dy == std::string_view::npos;
    if (ex || ey) return ex == ey ? 0 : (ex ? -1 : 1);
    x = x.substr(dx + 1);
    y = y.substr(dy + 1);
  }
}

std::optional<std::span<const std::uint8_t>> PageFiles::find(std::string_view key) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const PageFile& file, std::string_view k) { return file.key < k; });
  if (it == entries.end() || it->key != key) return std::nullopt;
  return it->compressed;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace brelvix::framework
