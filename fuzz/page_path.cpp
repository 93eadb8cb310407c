// Page serving's path lookup: any request path answers with one of the
// built-in files (decoded whole) or with an error, never anything else.

#include <cstdint>

#include "framework/page_serving.h"
#include "fuzz_support.h"

namespace brelvix::framework::testdata {
extern const PageFiles kFixturePages;
}

namespace {

using brelvix::framework::testdata::kFixturePages;

// Checks strict UTF-8 independently of the product code. The lead byte's top bits give how many
// continuation bytes follow (110 gives 1, 1110 gives 2, 11110 gives 3); a stray continuation byte,
// C0, C1 or any lead above F4 is refused.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || (extra == 1 && b < 0xC2) || (extra == 3 && b > 0xF4)) return false;
    // A sequence cut off by the end of the text is refused: "\xE2\x82" leaves 2 bytes for 2
    // continuations.
    if (s.size() - i <= static_cast<std::size_t>(extra)) return extra == 0;
    // Keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 continuations.
    std::uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    // Refuses overlong three- and four-byte forms, values above U+10FFFF and surrogates. E0 80 80
    // decodes to 0, below 0x800, so it fails.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view path = fuzz::as_text(data, size);
  // Any path at all, not only one the table serves, must decode to valid UTF-8.
  if (!valid_utf8(brelvix::framework::percent_decode(path))) {
    fuzz::finding("a decoded path is not UTF-8");
  }
  auto response = brelvix::framework::serve_page(kFixturePages, path);
  if (!response) return 0;
  // An answered path must name a key that is present in the fixture table, and that key's stored
  // bytes must decode to exactly the body served.
  auto compressed = kFixturePages.find(response->key);
  if (!compressed) fuzz::finding("a path was answered by a key the table lacks");
  auto body = brelvix::framework::brotli_decode(*compressed);
  if (!body || *body != response->body) fuzz::finding("a file was served otherwise than stored");
  if (response->content_type.empty()) fuzz::finding("a file was served without a content type");
  return 0;
}
