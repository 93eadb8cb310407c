/*
 * Answers page requests from the built-in file table. serve_page percent-decodes and trims the
 * requested path. load then normalizes it into a table key with key_for, Brotli-decodes the stored
 * bytes and picks a content type. When a key is missing or its stream fails to decode, serve_page
 * tries "{path}.html", "{path}/index.html" and finally "index.html". It logs a debug line before
 * each fallback and an error when all four attempts fail.
 */
#include "framework/page_serving.h"

#include <brotli/decode.h>

#include <array>

#include "logging/log.h"
#include "support/text.h"

namespace brelvix::framework {

namespace {

// Gives the value of one hex digit in either case, or -1 so that percent_decode leaves the
// sequence as text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// "/" + the path's parts joined by "/"; empty parts and "." are dropped.
std::string key_for(std::string_view path) {
  std::string key;
  size_t start = 0;
  // The <= bound lets a trailing empty part be visited, and the npos break ends the loop on the
  // last part. For example "assets//./logo.png" gives "/assets/logo.png", and an empty path gives
  // "/".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part =
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (key.empty()) key = "/";
  return key;
}

std::optional<PageResponse> load(const PageFiles& pages, const std::string& path) {
  std::string key = key_for(path);
  // A missing key and a stream that fails to decode both return nothing, so serve_page moves on to
  // its next fallback either way.
  std::optional<std::span<const std::uint8_t>> compressed = pages.find(key);
  if (!compressed) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> body = brotli_decode(*compressed);
  if (!body) return std::nullopt;
  PageResponse response;
  // The type is chosen from the normalized key and the decoded bytes, before the key is moved into
  // the response.
  response.content_type = content_type_for(key, *body);
  response.key = std::move(key);
  response.body = std::move(*body);
  return response;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 4096> buffer;
  const std::uint8_t* next_in = compressed.data();
  // Input is fed in slices of at most 4096 bytes, and a new slice is taken only when the decoder
  // asks for more input.
  size_t available_in = 0;
  size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      // Running out of input while the decoder still wants more means the stream ended early, and
      // the loop stops with a non-success result.
      if (offset >= compressed.size()) break;  // truncated stream
      available_in = std::min<size_t>(4096, compressed.size() - offset);
      next_in = compressed.data() + offset;
      offset += available_in;
    }
    std::uint8_t* next_out = buffer.data();
    size_t available_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // Whatever the decoder wrote into the buffer is appended each round. When it needs more
    // output, the loop calls it again with a fresh buffer and no new input.
    out.insert(out.end(), buffer.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_ERROR || result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in != 0) break;
  }
  // Success alone is not enough: every slice must have been offered and fully consumed, so bytes
  // left after the end of the stream also make decoding fail.
  bool ok =
      result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0 && offset == compressed.size();
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

std::string content_type_for(std::string_view path, std::span<const std::uint8_t> body) {
  struct Known {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Known kKnown[] = {
      {".html", "text/html"},       {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},          {".json", "application/json"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},        {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},
      {".webp", "image/webp"},      {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},         {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".map", "application/json"},
  };
  // The path's extension decides first, and the body is sniffed only when no extension matches.
  for (const Known& known : kKnown) {
    if (ends_with(path, known.extension)) return std::string(known.type);
  }
  // Only the first 64 bytes are checked for the image signatures and, after trimming and lowering
  // case, for an HTML or SVG start. A body matching none of these is text/plain when the whole
  // body is valid UTF-8, as for an extensionless notes file, and application/octet-stream
  // otherwise.
  std::string_view head(reinterpret_cast<const char*>(body.data()),
                        std::min<size_t>(body.size(), 64));
  if (head.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (head.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (head.starts_with("GIF8")) return "image/gif";
  std::string lowered = text::to_lower(text::trim(head));
  if (lowered.starts_with("<!doctype html") || lowered.starts_with("<html")) return "text/html";
  if (lowered.starts_with("<svg") || lowered.starts_with("<?xml")) return "image/svg+xml";
  return text::is_valid_utf8(
             std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))
             ? "text/plain"
             : "application/octet-stream";
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A % is decoded only when two characters follow and both are hex. So "%20" becomes a space,
    // while "100%" and "%zz" are copied as they are.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Decoded bytes can form invalid UTF-8, such as a lone %FF, and those sequences are replaced.
  return text::sanitize_utf8(bytes);
}

Result<PageResponse> serve_page(const PageFiles& pages, std::string_view raw_path) {
  std::string_view trimmed = raw_path;
  // One trailing slash is dropped before decoding. So "/docs/" is looked up as "docs" and reaches
  // "docs/index.html" through the second fallback.
  if (ends_with(trimmed, "/")) trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  // An empty path, from "" or "/", goes straight to index.html. One leading slash is removed, so
  // the fallbacks and log lines use the bare path, as in "favicon.ico.html".
  if (path.empty()) {
    path = "index.html";
  } else if (path.starts_with('/')) {
    path.erase(0, 1);
  }

  if (auto found = load(pages, path)) return std::move(*found);
  log::debug(kProtocolLogTarget, "Asset `{}` not found; fallback to {}.html", path, path);
  if (auto found = load(pages, path + ".html")) return std::move(*found);
  log::debug(kProtocolLogTarget, "Asset `{}` not found; fallback to {}/index.html", path, path);
  if (auto found = load(pages, path + "/index.html")) return std::move(*found);
  log::debug(kProtocolLogTarget, "Asset `{}` not found; fallback to index.html", path);
  if (auto found = load(pages, "index.html")) return std::move(*found);
  std::string error = fmt::format("asset not found: {}", path);
  log::error(kProtocolLogTarget, "{}", error);
  return std::unexpected(error);
}

}  // namespace brelvix::framework
