// The strict JSON reader accepts exactly one JSON value surrounded by white space.

#include <cstdint>

#include "fuzz_support.h"
#include "json_grammar.h"
#include "support/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::as_text(data, size);
  bool read = brelvix::json::parse_strict(bytes).has_value();
  bool grammar = fuzz::is_json_text(bytes, brelvix::json::kMaxDepth);
  if (read && !grammar) fuzz::finding("parse_strict accepted text that is not one JSON value");
  if (!read && grammar) fuzz::finding("parse_strict refused a JSON value");
  return 0;
}
