/*
 * Reads minisign public-key and signature files and checks a payload against them with libsodium's
 * Ed25519. Each parser splits the text into lines and checks the comment prefixes. It then
 * strict-decodes the base64 lines and copies the fixed-size fields out by byte offset. verify
 * compares the key ids, checks the payload signature (made over the payload itself or over its
 * BLAKE2b hash), and last checks the global signature over the signature and the trusted comment.
 * verify_base64 adds an outer base64 layer: it decodes each whole file before parsing it, so its
 * error texts say which layer failed.
 */
#include "updater/minisign.h"

#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

namespace brelvix::updater::minisign {

namespace {

// Only a prefix test: whatever follows on the line is ignored.
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The trailing space belongs to the prefix, so cutting it off in parse_signature leaves the
// comment without a leading space.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Splits on LF and drops one CR before it, so CRLF files read like LF ones. A final newline yields
// no empty last line: "a\nb\n" gives two lines, while "a\n\n" gives "a" and one empty line, which
// the parsers accept as trailing blank lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// sodium_init returns 0 on first success and 1 when libsodium was already initialised, and both
// are accepted; only a negative result means failure.
bool init_sodium() { return sodium_init() >= 0; }

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  // Decoded here rather than by libsodium: its 1.0.18 decoder reads the bytes
  // 0x80-0xFF as "/", which would let an altered signature text pass.
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  auto invalid = [] { return std::unexpected(std::string("invalid base64")); };
  if (text.size() % 4 != 0) return invalid();
  // Only trailing "=" are stripped, and any "=" left inside then fails in sextet. "Z===" strips
  // two and leaves "Z=", which is refused.
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int bit_count = 0;
  // Each character adds six bits, and a byte goes out whenever eight are held, so bit_count stays
  // at 0, 2, 4 or 6 between characters and bits never holds more than 12 bits.
  for (char c : text.substr(0, text.size() - padding)) {
    int value = sextet(c);
    if (value < 0) return invalid();
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    bit_count += 6;
    // Trace for "Zg==": Z is 25 and g is 32, giving the 12 bits 011001100000. The top eight make
    // 0x66 ("f") and the low four, 0000, remain, so bits ends at zero. "Zh==" leaves 0001 and is
    // refused below.
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
      bits &= (1u << bit_count) - 1;
    }
  }
  // The bits below the last whole byte must be zero: one text per byte string.
  if (bits != 0) return invalid();
  return out;
}

std::string key_id_text(const KeyId& id) {
  // The tool prints the number without leading zeros.
  std::uint64_t number = 0;
  // The first byte is least significant: {0x01, 0x02, 0, 0, 0, 0, 0, 0} gives 0x0201 and prints as
  // "201".
  for (std::size_t i = id.size(); i-- > 0;) number = number << 8 | id[i];
  return fmt::format("{:X}", number);
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text) {
  auto fail = [](std::string_view why) {
    return std::unexpected(fmt::format("the public key is not a minisign public key: {}", why));
  };
  std::vector<std::string_view> lines = split_lines(file_text);
  // The first line needs only the prefix; the second line must hold the key.
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail("expected an untrusted comment line and a key line");
  }
  // Lines after the key may only be empty, which admits trailing newlines and nothing else.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (!lines[i].empty()) return fail("unexpected text after the key line");
  }
  auto raw = decode_base64(lines[1]);
  if (!raw) return fail(raw.error());
  // Layout: two algorithm bytes, an eight-byte key id, then the 32-byte Ed25519 key, 42 bytes in
  // all.
  if (raw->size() != 2 + 8 + 32) return fail("the key has the wrong length");
  // Keys accept only "Ed"; the "ED" header is told apart only on signatures.
  if (raw->compare(0, 2, "Ed") != 0) return fail("unsupported key algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view file_text) {
  auto fail = [](std::string_view why) {
    return std::unexpected(fmt::format("the signature is not a minisign signature: {}", why));
  };
  std::vector<std::string_view> lines = split_lines(file_text);
  if (lines.size() < 4) return fail("expected four lines");
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) return fail("unexpected text after the global signature");
  }
  if (!lines[0].starts_with(kUntrustedPrefix)) return fail("missing the untrusted comment");
  if (!lines[2].starts_with(kTrustedPrefix)) return fail("missing the trusted comment");

  auto raw = decode_base64(lines[1]);
  if (!raw) return fail(raw.error());
  // Layout: two algorithm bytes, the eight-byte key id, then a 64-byte Ed25519 signature, 74 bytes
  // in all.
  if (raw->size() != 2 + 8 + 64) return fail("the signature has the wrong length");
  Signature sig;
  if (raw->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") == 0) {
    sig.prehashed = false;
  } else {
    return fail("unsupported signature algorithm");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);

  // The comment is kept byte for byte as written after the prefix, because the global signature is
  // checked over exactly these bytes.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(lines[3]);
  if (!global) return fail(global.error());
  if (global->size() != 64) return fail("the global signature has the wrong length");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view payload) {
  if (!init_sodium()) return std::unexpected("libsodium could not be initialised");
  // Compared before any cryptography, so a signature made with another key gets an error naming
  // both ids rather than a bare mismatch.
  if (signature.key_id != key.key_id) {
    return std::unexpected(
        fmt::format("the signature's key id {} does not match the public key's key id {}",
                    key_id_text(signature.key_id), key_id_text(key.key_id)));
  }

  const auto* data = reinterpret_cast<const unsigned char*>(payload.data());
  int rc = 0;
  if (signature.prehashed) {
    // crypto_generichash is BLAKE2b; its 64-byte maximum output gives the BLAKE2b-512 hash that
    // prehashed signatures cover.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data, payload.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(signature.signature.data(), data, payload.size(),
                                     key.key.data());
  }
  // The global signature is checked only after the payload signature has passed.
  if (rc != 0) return std::unexpected("the signature does not match the downloaded data");

  // The global message is the 64 raw signature bytes followed by the trusted comment text, so
  // altering either the comment or the signature breaks it.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key.key.data()) != 0) {
    return std::unexpected("the trusted comment's signature is not valid");
  }
  return {};
}

// Each input carries two base64 layers: the outer one, decoded here, holds the whole file, and the
// file's key or signature lines are base64 again.
std::expected<void, std::string> verify_base64(std::string_view pubkey_base64,
                                               std::string_view signature_base64,
                                               std::string_view payload) {
  auto key_text = decode_base64(pubkey_base64);
  if (!key_text) {
    // An outer decoding error is replaced by a text naming the input, while parse and verify
    // errors pass through unchanged.
    return std::unexpected(fmt::format("the public key is not valid base64"));
  }
  auto key = parse_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto sig_text = decode_base64(signature_base64);
  if (!sig_text) {
    return std::unexpected(fmt::format("the signature is not valid base64"));
  }
  auto sig = parse_signature(*sig_text);
  if (!sig) return std::unexpected(sig.error());
  return verify(*key, *sig, payload);
}

}  // namespace brelvix::updater::minisign
