/*
 * Checks JSON text by recursive descent over a view with one cursor: accepts calls value, which
 * hands off to object, array, string or number by the next byte. Each step moves i_ past what it
 * matched and returns false at the first mismatch, leaving i_ wherever it stopped. i_ is never
 * reset, so each instance checks one text, and is_json_text builds a fresh one each time.
 */
#pragma once

// A recognizer of JSON text (RFC 8259), written apart from the product's reader
// so that the fuzz targets can hold the reader to the grammar: it accepts
// exactly what the grammar allows, with the limits the reader documents (its
// nesting depth, numbers that stay finite as doubles, escapes that form whole
// UTF-16 pairs).

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// The grammar keeps a view of the caller's text, so that text must outlive the recognizer.
class JsonGrammar {
 public:
  JsonGrammar(std::string_view text, int max_depth) : s_(text), max_depth_(max_depth) {}

  // The whole text is one value with only JSON white space around it.
  bool accepts() {
    skip_ws();
    // Top-level values start at depth 0, so the outermost object or array counts as depth 1.
    if (!value(0)) return false;
    skip_ws();
    return i_ == s_.size();
  }

 private:
  // Bounds-checked, so at and eat simply fail at the end of the text instead of reading past it.
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool eat(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // Only containers add depth, and object and array compare it to max_depth_. With max_depth 1,
  // "[1]" passes but "[[1]]" fails, because the inner array reaches 2.
  bool value(int depth) {
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') return object(depth + 1);
    if (c == '[') return array(depth + 1);
    if (c == '"') return string();
    if (c == '-' || digit(c)) return number();
    // A literal is matched as a prefix only: for "trueX", value returns true and the caller then
    // fails on the stray 'X'.
    for (std::string_view word : {"true", "false", "null"}) {
      if (s_.substr(i_).starts_with(word)) {
        i_ += word.size();
        return true;
      }
    }
    return false;
  }

  bool object(int depth) {
    if (depth > max_depth_) return false;
    ++i_;
    skip_ws();
    if (eat('}')) return true;
    for (;;) {
      skip_ws();
      if (!string()) return false;
      skip_ws();
      if (!eat(':')) return false;
      skip_ws();
      if (!value(depth)) return false;
      skip_ws();
      // After a comma another member is required, so "{"a":1,}" fails at string() and "[1,]" fails
      // at value().
      if (eat(',')) continue;
      return eat('}');
    }
  }

  bool array(int depth) {
    if (depth > max_depth_) return false;
    ++i_;
    skip_ws();
    if (eat(']')) return true;
    for (;;) {
      skip_ws();
      if (!value(depth)) return false;
      skip_ws();
      if (eat(',')) continue;
      return eat(']');
    }
  }

  bool number() {
    std::size_t start = i_;
    eat('-');
    // A leading zero ends the integer part: in "01", only "0" is consumed here, and the "1" is
    // left for the caller to reject.
    if (eat('0')) {
    } else if (i_ < s_.size() && digit(s_[i_])) {
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    } else {
      return false;
    }
    if (eat('.')) {
      if (!(i_ < s_.size() && digit(s_[i_]))) return false;
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (!eat('+')) eat('-');
      if (!(i_ < s_.size() && digit(s_[i_]))) return false;
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    }
    std::string token(s_.substr(start, i_ - start));
    // The token already has strtod's syntax. "1e400" overflows to infinity and is refused,
    // matching the reader's finite-double limit.
    return std::isfinite(std::strtod(token.c_str(), nullptr));
  }

  bool hex4(unsigned& unit) {
    // i_ never exceeds s_.size(), so this subtraction cannot wrap.
    if (s_.size() - i_ < 4) return false;
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      unit <<= 4;
      if (digit(c)) {
        unit |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        unit |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        unit |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool continuation(unsigned char low = 0x80, unsigned char high = 0xBF) {
    if (i_ >= s_.size()) return false;
    auto b = static_cast<unsigned char>(s_[i_]);
    if (b < low || b > high) return false;
    ++i_;
    return true;
  }

  // One UTF-8 sequence above ASCII (RFC 3629: no overlong forms, no
  // surrogates, nothing above U+10FFFF).
  bool utf8(unsigned char lead) {
    // C0 and C1 could only start overlong two-byte forms, so they are refused along with bytes
    // above F4 and stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation();
    // The narrowed second-byte ranges do the rule-keeping: E0 needs A0..BF (no overlong forms), ED
    // needs 80..9F (no surrogates), F0 needs 90..BF, and F4 needs 80..8F (nothing above U+10FFFF).
    if (lead == 0xE0) return continuation(0xA0, 0xBF) && continuation();
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
      return continuation() && continuation();
    if (lead == 0xED) return continuation(0x80, 0x9F) && continuation();
    if (lead == 0xF0) return continuation(0x90, 0xBF) && continuation() && continuation();
    if (lead >= 0xF1 && lead <= 0xF3) return continuation() && continuation() && continuation();
    if (lead == 0xF4) return continuation(0x80, 0x8F) && continuation() && continuation();
    return false;
  }

  bool string() {
    if (!eat('"')) return false;
    while (i_ < s_.size()) {
      auto b = static_cast<unsigned char>(s_[i_++]);
      if (b == '"') return true;
      // Raw control bytes below 0x20 must be escaped. DEL (0x7F) is allowed as is.
      if (b < 0x20) return false;
      if (b >= 0x80) {
        if (!utf8(b)) return false;
        continue;
      }
      if (b != '\\') continue;
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) continue;
      if (e != 'u') return false;
      unsigned unit = 0;
      if (!hex4(unit)) return false;
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (!eat('\\') || !eat('u')) return false;
        unsigned low = 0;
        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int max_depth_;
};

inline bool is_json_text(std::string_view text, int max_depth) {
  return JsonGrammar(text, max_depth).accepts();
}

}  // namespace fuzz
