#include "support/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>
#include <utf8proc.h>

namespace brelvix::text {

namespace {

// Encodes by range into 1 to 4 bytes. For example, U+00FC gives 0xC0|(0xFC>>6) = 0xC3, then
// 0x80|(0xFC&0x3F) = 0xBC. No range check is made, so callers pass values up to 0x10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at bytes[pos]. On success returns its length; on an
// invalid sequence returns 0 and sets `skip` to the length of the maximal
// invalid subpart (at least 1).
size_t decode_one(std::string_view bytes, size_t pos, char32_t& cp, size_t& skip) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char b0 = at(pos);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t need;
  // lo and hi bound only the second byte. E0 needs at least A0 and F0 at least 90 to reject
  // overlong forms. ED stops at 9F to exclude surrogates, and F4 stops at 8F to stay at or below
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // C0, C1 (always overlong) and F5 to FF never start a sequence, so the bad byte alone is
    // skipped.
    skip = 1;
    return 0;
  }
  // skip counts the lead byte plus the continuation bytes accepted so far. In "\xE2\x82A", the 'A'
  // fails at i = 2, so skip = 2: one U+FFFD replaces both bytes and 'A' is decoded next.
  for (size_t i = 1; i <= need; ++i) {
    if (pos + i >= bytes.size()) {
      skip = i;
      return 0;
    }
    unsigned char b = at(pos + i);
    unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      skip = i;
      return 0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return need + 1;
}

// f receives the code point (or U+FFFD), its byte offset and the bytes it consumed. Offset and
// length let callers copy the original bytes.
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    size_t skip = 0;
    size_t n = decode_one(text, pos, cp, skip);
    if (n == 0) {
      f(kReplacement, pos, skip);
      pos += skip;
    } else {
      f(cp, pos, n);
      pos += n;
    }
  }
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for_each_code_point(text, [&](char32_t cp, size_t, size_t) { out.push_back(cp); });
  return out;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Cased here means at least one of the lower, upper or title mappings changes the code point.
bool is_cased(char32_t cp) {
  utf8proc_int32_t c = static_cast<utf8proc_int32_t>(cp);
  return utf8proc_tolower(c) != c || utf8proc_toupper(c) != c || utf8proc_totitle(c) != c;
}

// Marks, format characters, modifier letters and symbols, plus a few punctuation marks, are
// skipped when the sigma rule looks for the neighbouring letter.
bool is_case_ignorable(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      return cp == '\'' || cp == '.' || cp == ':' || cp == 0x00B7 || cp == 0x2019;
  }
}

}  // namespace

// Stops at the first invalid sequence, including a truncated one at the end.
bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    size_t skip;
    size_t n = decode_one(bytes, pos, cp, skip);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

// ORs all bytes into one word and tests the high bit of every byte once at the end. memcpy avoids
// unaligned reads, and the tail of fewer than 8 bytes is ORed in one by one.
bool is_ascii(std::string_view bytes) {
  // Eight bytes at a time: a whole registry file is tested before it is parsed.
  size_t i = 0;
  std::uint64_t high = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    high |= word;
  }
  for (; i < bytes.size(); ++i) high |= static_cast<unsigned char>(bytes[i]);
  return (high & 0x8080808080808080ull) == 0;
}

// Names are nearly always ASCII, whose upper case needs no Unicode tables.
void to_upper_into(std::string_view text, std::string& out) {
  // The leading ASCII run in one go.
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
  // resize then transform replaces whatever out held before with the upper-cased ASCII prefix.
  out.resize(ascii);
  std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(ascii), out.begin(),
                 ascii_upper);
  if (ascii == text.size()) return;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t pos = static_cast<utf8proc_ssize_t>(ascii),
                   size = static_cast<utf8proc_ssize_t>(text.size());
  while (pos < size) {
    // ASCII bytes after the first non-ASCII one still take the table-free path.
    if (bytes[pos] < 0x80) {
      out.push_back(ascii_upper(text[static_cast<size_t>(pos++)]));
      continue;
    }
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + pos, size - pos, &cp);
    // An invalid byte is copied unchanged, one byte at a time. Unlike sanitize_utf8, nothing is
    // replaced.
    if (n <= 0) {
      out.push_back(text[pos]);
      ++pos;
      continue;
    }
    utf8proc_uint8_t buffer[4];
    // utf8proc_toupper maps one code point to one code point, so the output length can differ from
    // the input only in bytes.
    utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_toupper(cp), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(m));
    pos += n;
  }
}

std::string to_upper(std::string_view text) {
  std::string out;
  to_upper_into(text, out);
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Both ASCII: equal lengths and a byte-wise match with ASCII-only folding. Otherwise both sides
  // are upper-cased in full and compared.
  if (is_ascii(a) && is_ascii(b)) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return ascii_upper(x) == ascii_upper(y);
           });
  }
  return to_upper(a) == to_upper(b);
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_code_point(bytes, [&](char32_t cp, size_t pos, size_t n) {
    // An invalid subpart and a genuine U+FFFD in the input both arrive as kReplacement. Only the
    // genuine one is the 3 bytes EF BF BD, copied as is. "a\xFFb" becomes "a\xEF\xBF\xBDb".
    if (cp == kReplacement && !(n == 3 && bytes.substr(pos, 3) == "\xEF\xBF\xBD")) {
      append_utf8(out, kReplacement);
    } else {
      out.append(bytes.substr(pos, n));
    }
  });
  return out;
}

std::string utf16le_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // A trailing odd byte is not a unit here; it becomes one U+FFFD after the loop.
  size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (size_t i = 0; i < units; ++i) {
    char16_t u = unit(i);
    // A high surrogate followed by a low one makes one code point. D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      append_utf8(out, cp);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  if (bytes.size() % 2 != 0) append_utf8(out, kReplacement);
  return out;
}

std::string utf8_to_utf16le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  auto put = [&](char16_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  // Invalid UTF-8 input arrives here as U+FFFD and is written as that unit.
  for_each_code_point(text, [&](char32_t cp, size_t, size_t) {
    // Above U+FFFF, the value splits into a surrogate pair. For 0x1F600, 0xF600 gives D800 + 0x3D
    // = D83D and DC00 + 0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  });
  return out;
}

std::string to_lower(std::string_view text) {
  std::u32string cps = code_points(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t cp = cps[i];
    if (cp == 0x0130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE: "i" + combining dot
      append_utf8(out, 'i');
      append_utf8(out, 0x0307);
      continue;
    }
    if (cp == 0x03A3) {  // GREEK CAPITAL SIGMA: final form at the end of a word
      bool before = false, after = false;
      // Walks back past case-ignorable code points; before is true only if the first other code
      // point is cased.
      for (size_t j = i; j-- > 0;) {
        if (is_case_ignorable(cps[j])) continue;
        before = is_cased(cps[j]);
        break;
      }
      for (size_t j = i + 1; j < cps.size(); ++j) {
        if (is_case_ignorable(cps[j])) continue;
        after = is_cased(cps[j]);
        break;
      }
      // Final form only when a cased letter comes before and none after. "ΟΔΟΣ." ends in ς because
      // '.' is skipped and nothing cased follows.
      append_utf8(out, before && !after ? 0x03C2 : 0x03C3);
      continue;
    }
    append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
  }
  return out;
}

bool is_white_space(char32_t cp) {
  // Tab through carriage return and U+0085 are control characters, not separators, so they are
  // listed apart. Values above U+10FFFF are refused before utf8proc sees them.
  if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
  if (cp > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

// Returns a view into text, so it lives only as long as the text does. Only whole, valid
// white-space code points are trimmed.
std::string_view trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  // from the front
  while (begin < end) {
    char32_t cp;
    size_t skip;
    size_t n = decode_one(text, begin, cp, skip);
    if (n == 0 || !is_white_space(cp)) break;
    begin += n;
  }
  // from the back: find the start of the last code point
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    size_t skip;
    size_t n = decode_one(text, start, cp, skip);
    // If the decoded sequence is invalid or does not end exactly at end, as with stray
    // continuation bytes, trimming stops there.
    if (n == 0 || start + n != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  bool first = true;
  for_each_code_point(text, [&](char32_t cp, size_t pos, size_t n) {
    bool at_start = first;
    first = false;
    switch (cp) {
      case '"':
        out += "\\\"";
        return;
      case '\\':
        out += "\\\\";
        return;
      case '\t':
        out += "\\t";
        return;
      case '\r':
        out += "\\r";
        return;
      case '\n':
        out += "\\n";
        return;
      case '\0':
        out += "\\0";
        return;
      default:
        break;
    }
    utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
    bool printable = true;
    switch (category) {
      case UTF8PROC_CATEGORY_CC:
      case UTF8PROC_CATEGORY_CF:
      case UTF8PROC_CATEGORY_CS:
      case UTF8PROC_CATEGORY_CO:
      case UTF8PROC_CATEGORY_CN:
      case UTF8PROC_CATEGORY_ZL:
      case UTF8PROC_CATEGORY_ZP:
        printable = false;
        break;
      case UTF8PROC_CATEGORY_ZS:
        printable = cp == ' ';
        break;
      case UTF8PROC_CATEGORY_MN:
      case UTF8PROC_CATEGORY_ME:
        printable = !at_start;  // a combining mark cannot start a string legibly
        break;
      default:
        break;
    }
    if (printable) {
      out.append(text.substr(pos, n));
    } else {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    }
  });
  out.push_back('"');
  return out;
}

}  // namespace brelvix::text
