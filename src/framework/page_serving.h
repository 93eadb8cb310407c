#pragma once

// Serving the built-in page files to the window.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.h"

namespace brelvix::framework {

inline constexpr std::string_view kProtocolLogTarget = "brelvix_framework::protocol";

struct PageResponse {
  std::string key;  // the table key that answered
  std::vector<std::uint8_t> body;
  std::string content_type;
};

// Decodes one whole Brotli stream (4 KiB buffers); nothing when the stream is broken.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed);

// The content type for a served file, from its path and its first bytes.
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> body);

// Answers a request for `raw_path` (the URL's path, still percent-encoded), with
// the fallbacks to "{path}.html", "{path}/index.html" and "index.html".
Result<PageResponse> serve_page(const PageFiles& pages, std::string_view raw_path);

// Percent-decodes a URL path; the bytes are then read as UTF-8 with invalid
// sequences replaced.
std::string percent_decode(std::string_view text);

}  // namespace brelvix::framework
