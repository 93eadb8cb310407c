#include "framework/shell.h"

#include <utf8proc.h>

#include <fmt/format.h>

#include "platform/process.h"

namespace brelvix::framework::shell {

namespace {

// One code point at `at`; its length through `length` (0 at the end or for broken UTF-8).
utf8proc_int32_t code_point_at(std::string_view text, size_t at, size_t& length) {
  utf8proc_int32_t cp = 0;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + at,
                                        static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
  length = n > 0 ? static_cast<size_t>(n) : 0;
  return cp;
}

// \w of Unicode regular expressions: letters, marks, digits, connector punctuation.
bool is_word(utf8proc_int32_t cp) {
  if (cp == '_') return true;
  if (cp < 0x80) return std::isalnum(static_cast<unsigned char>(cp)) != 0;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool open_rule_matches(std::string_view target) {
  size_t start = 0;
  for (std::string_view prefix : {"mailto:", "tel:", "https://", "http://"}) {
    if (target.starts_with(prefix)) {
      start = prefix.size();
      break;
    }
  }
  if (start == 0) return false;
  // One word character, then at least one character that is not a line feed
  // (\w+ can always give back all but its first character to .+).
  size_t first = 0;
  utf8proc_int32_t cp = code_point_at(target, start, first);
  if (first == 0 || !is_word(cp)) return false;
  size_t second = 0;
  utf8proc_int32_t next = code_point_at(target, start + first, second);
  return second != 0 && next != '\n';
}

Result<void> open(std::string_view target) {
  if (!open_rule_matches(target)) {
    return std::unexpected(
        fmt::format("Not allowed to open path {}: it must match {}", target, kOpenRule));
  }
  if (auto started = platform::open_with_default_handler(std::string(target)); !started) {
    return std::unexpected(fmt::format("Failed to open {}: {}", target, started.error().message()));
  }
  return {};
}

}  // namespace brelvix::framework::shell
