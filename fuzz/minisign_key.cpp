// The minisign public-key reader and its base64: a key is read only from the
// one base64 text of its bytes, and any base64 text read decodes back to itself.

#include <cstdint>
#include <cstring>

#include "base64_text.h"
#include "fuzz_support.h"
#include "updater/minisign.h"

namespace minisign = brelvix::updater::minisign;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);

  if (auto decoded = minisign::decode_base64(text); decoded && fuzz::base64(*decoded) != text) {
    fuzz::finding("base64 read from a text that is not the standard text of its bytes");
  }

  auto key = minisign::parse_public_key(text);
  if (!key) return 0;
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key->key_id.data()), key->key_id.size());
  raw.append(reinterpret_cast<const char*>(key->key.data()), key->key.size());
  std::string line = fuzz::base64(raw);
  std::size_t start = text.find('\n');
  if (start == std::string_view::npos) fuzz::finding("a key was read from one line");
  std::string_view key_line = text.substr(start + 1);
  key_line = key_line.substr(0, key_line.find('\n'));
  if (key_line.ends_with('\r')) key_line.remove_suffix(1);
  if (key_line != line) fuzz::finding("a key was read from a key line that does not encode it");
  return 0;
}
