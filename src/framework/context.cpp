/*
 * Finds built-in page files by binary search over their sorted keys and matches window labels
 * against shell-style globs.
 */
#include "framework/context.h"

#include <algorithm>

namespace brelvix::framework {

std::optional<std::span<const std::uint8_t>> PageFiles::find(std::string_view key) const {
  // lower_bound needs entries sorted by key. The Brotli bytes are returned as stored, not
  // decompressed.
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
      // `star` remembers the last '*' and `mark` the text position it was tried from. On a
      // mismatch the star takes one more byte: "m*n" on "main" retries at 'i', then matches at
      // 'n'.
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
