#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brelvix::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the payload's BLAKE2b-512 is signed; "Ed": the payload itself
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;                      // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// The text of a public-key file: an "untrusted comment:" line, then the key in base64.
std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text);

// The text of a .minisig file: untrusted comment, signature, trusted comment,
// global signature, one per line.
std::expected<Signature, std::string> parse_signature(std::string_view file_text);

// Checks the key id, the payload's signature and the trusted comment's signature.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view payload);

// Both inputs are base64 of the whole files, as update manifests and the
// built-in key carry them.
std::expected<void, std::string> verify_base64(std::string_view pubkey_base64,
                                               std::string_view signature_base64,
                                               std::string_view payload);

// Strict standard base64 (padding required, nothing ignored).
std::expected<std::string, std::string> decode_base64(std::string_view text);

// The key id as minisign prints it: a 64-bit little-endian number in upper-case
// hex, without leading zeros.
std::string key_id_text(const KeyId& id);

}  // namespace brelvix::updater::minisign
