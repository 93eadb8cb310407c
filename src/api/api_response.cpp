/*
 * Turns a reply body into an ApiResponse by parsing it as strict JSON, then reading the top record
 * and its nested plug-in record with the same field lookup. That lookup accepts either the keyed
 * object form or the positional array form. Each leaf reader gives nothing on a wrong kind, so one
 * bad field fails the whole reply and no partial result is returned.
 */
#include "api/api_response.h"

#include <array>
#include <limits>

#include "support/json.h"

namespace brelvix::api {

namespace {

using json::Value;

std::optional<std::int32_t> read_code(const Value& value) {
  // Only the Integer kind passes, and an unsigned value too large for the signed field is refused
  // before the range test.
  if (value.kind != Value::Kind::Integer || value.integer_is_unsigned_large) return std::nullopt;
  // For example, 2147483648 is above the 32-bit maximum and gives nothing, while -2147483648 is
  // kept.
  if (value.integer < std::numeric_limits<std::int32_t>::min() ||
      value.integer > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value.integer);
}

std::optional<std::string> read_text(const Value& value) {
  if (value.kind != Value::Kind::String) return std::nullopt;
  return value.text;
}

// The members of a record in field order: from an object whose named keys
// appear exactly once (others skipped), or from an array of exactly N items.
template <std::size_t N>
std::optional<std::array<const Value*, N>> fields(const Value& value,
                                                  const std::array<std::string_view, N>& names) {
  std::array<const Value*, N> found{};
  if (value.kind == Value::Kind::Array) {
    if (value.items.size() != N) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) found[i] = &value.items[i];
    return found;
  }
  if (value.kind != Value::Kind::Object) return std::nullopt;
  // A key not in names matches no index and is skipped; a key matching names[i] a second time
  // fails the whole record.
  for (const auto& [key, member] : value.members) {
    for (std::size_t i = 0; i < N; ++i) {
      if (key != names[i]) continue;
      if (found[i] != nullptr) return std::nullopt;  // repeated key
      found[i] = &member;
    }
  }
  // A name that never appeared leaves its slot null, so a missing key fails just like a repeated
  // one.
  for (const Value* field : found) {
    if (field == nullptr) return std::nullopt;
  }
  return found;
}

std::optional<ApiPluginData> read_plugin_data(const Value& value) {
  auto found = fields<2>(value, {"version", "zxp"});
  if (!found) return std::nullopt;
  std::optional<std::string> version = read_text(*(*found)[0]);
  std::optional<std::string> zxp = read_text(*(*found)[1]);
  if (!version || !zxp) return std::nullopt;
  return ApiPluginData{std::move(*version), std::move(*zxp)};
}

}  // namespace

std::optional<ApiResponse> read_api_response(std::string_view body) {
  std::optional<Value> root = json::parse_strict(body);
  if (!root) return std::nullopt;
  auto found = fields<3>(*root, {"code", "data", "msg"});
  if (!found) return std::nullopt;
  std::optional<std::int32_t> code = read_code(*(*found)[0]);
  std::optional<ApiPluginData> data = read_plugin_data(*(*found)[1]);
  std::optional<std::string> msg = read_text(*(*found)[2]);
  // All three fields must read, so a null data with code 500 gives nothing rather than an error
  // code.
  if (!code || !data || !msg) return std::nullopt;
  return ApiResponse{*code, std::move(*data), std::move(*msg)};
}

}  // namespace brelvix::api
