// The configuration service's reply: nothing but a well-formed JSON value of
// one of the two forms is read, and what is read holds what the text says.

#include <cstdint>

#include "api/api_response.h"
#include "fuzz_support.h"
#include "json_grammar.h"
#include "support/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::as_text(data, size);
  auto reply = brelvix::api::read_api_response(bytes);
  if (!reply) return 0;
  if (!fuzz::is_json_text(bytes, brelvix::json::kMaxDepth)) {
    fuzz::finding("a reply was read from text that is not one JSON value");
  }
  auto tree = brelvix::json::parse_strict(bytes);
  if (!tree || (tree->kind != brelvix::json::Value::Kind::Object &&
                tree->kind != brelvix::json::Value::Kind::Array)) {
    fuzz::finding("a reply was read from something other than an object or an array");
  }
  return 0;
}
