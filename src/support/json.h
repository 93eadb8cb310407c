#pragma once

// Strict reading of one JSON value (RFC 8259) into a tree that keeps what a
// lenient reader throws away: the order and repetition of object keys, and
// whether a number was written as a whole number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelvix::json {

// A struct rather than std::pair: a pair over the still incomplete Value does
// not compile with clang and libstdc++.
struct Member;

struct Value {
  enum class Kind { Null, Boolean, Integer, Number, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  // Integer: a number written without fraction or exponent that fits 64 bits.
  // Numbers that do not (fractions, exponents, huge values) are Kind::Number.
  std::int64_t integer = 0;
  bool integer_is_unsigned_large = false;  // above INT64_MAX; `integer` is unused
  std::string text;                        // String: the decoded text
  std::vector<Value> items;                // Array
  std::vector<Member> members;             // Object, as written, repeats included
};

struct Member {
  std::string first;  // the key
  Value second;
};

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
inline constexpr int kMaxDepth = 128;

// The one JSON value in `bytes` (UTF-8): only space, tab, line feed and
// carriage return may surround it; a byte-order mark, a second value, invalid
// UTF-8 or anything else that is not JSON gives nothing.
std::optional<Value> parse_strict(std::string_view bytes);

}  // namespace brelvix::json
