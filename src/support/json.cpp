#include "support/json.h"

#include <nlohmann/json.hpp>

namespace brelvix::json {

namespace {

// Builds the tree from the reader's events; the reader itself checks the
// grammar, the string escapes and the UTF-8.
class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return put(Value{}); }
  bool boolean(bool value) {
    Value v;
    v.kind = Value::Kind::Boolean;
    v.boolean = value;
    return put(std::move(v));
  }
  bool number_integer(number_integer_t value) {
    Value v;
    v.kind = Value::Kind::Integer;
    v.integer = value;
    return put(std::move(v));
  }
  bool number_unsigned(number_unsigned_t value) {
    Value v;
    v.kind = Value::Kind::Integer;
    if (value > static_cast<number_unsigned_t>(INT64_MAX)) {
      v.integer_is_unsigned_large = true;
    } else {
      v.integer = static_cast<std::int64_t>(value);
    }
    return put(std::move(v));
  }
  bool number_float(number_float_t, const string_t&) {
    Value v;
    v.kind = Value::Kind::Number;
    return put(std::move(v));
  }
  bool string(string_t& value) {
    Value v;
    v.kind = Value::Kind::String;
    v.text = std::move(value);
    return put(std::move(v));
  }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Value::Kind::Object); }
  bool key(string_t& value) {
    stack_.back().members.push_back(Member{std::move(value), Value{}});
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::Array); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  std::optional<Value> take() {
    if (!done_ || !stack_.empty()) return std::nullopt;
    return std::move(root_);
  }

 private:
  bool open(Value::Kind kind) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) return false;
    Value v;
    v.kind = kind;
    stack_.push_back(std::move(v));
    return true;
  }
  bool close() {
    Value v = std::move(stack_.back());
    stack_.pop_back();
    return put(std::move(v));
  }
  bool put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return true;
    }
    Value& parent = stack_.back();
    if (parent.kind == Value::Kind::Array) {
      parent.items.push_back(std::move(v));
    } else {
      parent.members.back().second = std::move(v);
    }
    return true;
  }

  std::vector<Value> stack_;
  Value root_;
  bool done_ = false;
};

}  // namespace

std::optional<Value> parse_strict(std::string_view bytes) {
  // The reader would skip a UTF-8 byte-order mark; here it is not JSON.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // nlohmann's lexer takes a NUL byte for the end of its input, so "2\0x"
  // would read as 2. No JSON text holds a raw NUL, inside a string or out.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  TreeBuilder builder;
  bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder,
                                      nlohmann::json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return std::nullopt;
  return builder.take();
}

}  // namespace brelvix::json
