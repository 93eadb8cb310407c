/*
 * Builds plain results on top of the registry key calls. It lists a key's subkeys by counting
 * indexes up until the enumeration says none are left. It reads values of the three text types by
 * decoding their UTF-16LE bytes to UTF-8.
 */
#include "platform/registry.h"

#include "support/text.h"

namespace brelvix::platform::registry {

std::vector<std::string> subkey_names(const Key& key) {
  std::vector<std::string> names;
  for (std::uint32_t index = 0;; ++index) {
    OsResult<std::optional<std::string>> name = key.enum_subkey(index);
    if (!name) continue;  // this index failed; the listing goes on
    if (!name->has_value()) break;
    names.push_back(std::move(**name));
  }
  return names;
}

std::string decode_text_data(std::uint32_t value_type, const std::vector<std::uint8_t>& data) {
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  // Trailing NULs are stripped after decoding and before NULs become line feeds. So REG_MULTI_SZ
  // data "a\0bc\0\0" ends as "a\nbc", with no line feeds at the end.
  std::string text = text::utf16le_to_utf8(bytes);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (value_type == type::kMultiSz) {
    for (char& c : text) {
      if (c == '\0') c = '\n';
    }
  }
  return text;
}

std::optional<std::string> read_text_value(const Key& key, std::string_view name) {
  OsResult<Value> value = key.query_value(name);
  if (!value) return std::nullopt;
  // Text types only; a DWORD or binary value gives nothing here, though query_value still returns
  // its bytes.
  if (value->type != type::kSz && value->type != type::kExpandSz && value->type != type::kMultiSz) {
    return std::nullopt;
  }
  return decode_text_data(value->type, value->data);
}

}  // namespace brelvix::platform::registry
