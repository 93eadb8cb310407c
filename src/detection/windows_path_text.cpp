/*
 * Splits Windows path text into a prefix-and-root span followed by component ranges, then answers
 * parent and final-name queries by slicing the original text at those ranges. parse drops empty
 * names left by repeated separators, and drops "." beyond the first position, so redundant parts
 * never become components.
 */
#include "detection/windows_path_text.h"

#include <vector>

namespace brelvix::detection {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct Component {
  size_t begin;
  size_t end;
  bool normal;  // false for "." and ".."
};

struct Parsed {
  size_t root_end = 0;  // end of the prefix and the root separator(s)
  bool has_prefix_or_root = false;
  std::vector<Component> components;
};

// Length of a "C:" or "\\server\share" prefix at the start, 0 when there is none.
size_t prefix_length(std::string_view path) {
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return 2;
  if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) &&
      !is_separator(path[2])) {
    size_t pos = 2;
    while (pos < path.size() && !is_separator(path[pos])) ++pos;  // server
    // Skips the single separator between server and share; "\\server\share" returns its full
    // length and so leaves no components.
    if (pos < path.size()) ++pos;
    while (pos < path.size() && !is_separator(path[pos])) ++pos;  // share
    return pos;
  }
  return 0;
}

Parsed parse(std::string_view path) {
  Parsed parsed;
  size_t pos = prefix_length(path);
  bool has_prefix = pos > 0;
  bool has_root = pos < path.size() && is_separator(path[pos]);
  while (pos < path.size() && is_separator(path[pos])) ++pos;
  parsed.root_end = pos;
  parsed.has_prefix_or_root = has_prefix || has_root;
  while (pos < path.size()) {
    size_t begin = pos;
    while (pos < path.size() && !is_separator(path[pos])) ++pos;
    std::string_view name = path.substr(begin, pos - begin);
    // "." stays only as the first component of a plain relative path.
    bool keep =
        !name.empty() && (name != "." || (parsed.components.empty() && !parsed.has_prefix_or_root));
    if (keep) parsed.components.push_back({begin, pos, name != "." && name != ".."});
    while (pos < path.size() && is_separator(path[pos])) ++pos;
  }
  return parsed;
}

}  // namespace

std::optional<std::string_view> windows_parent(std::string_view path) {
  Parsed parsed = parse(path);
  if (parsed.components.empty()) return std::nullopt;
  // With one component, the parent is everything up to root_end, which keeps the root separators
  // after a prefix, as in "\\server\share\".
  if (parsed.components.size() == 1) return path.substr(0, parsed.root_end);
  // Ending at the previous component's end drops the separators between it and the last name, so
  // "C:\A/B\\c.exe" gives "C:\A/B".
  return path.substr(0, parsed.components[parsed.components.size() - 2].end);
}

std::optional<std::string_view> windows_file_name(std::string_view path) {
  Parsed parsed = parse(path);
  if (parsed.components.empty() || !parsed.components.back().normal) return std::nullopt;
  const Component& last = parsed.components.back();
  return path.substr(last.begin, last.end - last.begin);
}

}  // namespace brelvix::detection
