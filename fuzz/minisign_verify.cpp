// Verification of a minisign signature file against a key and payload made by
// the minisign tool: whatever passes must carry the very signature, trusted
// comment and global signature the tool wrote, as their standard base64.

#include <cstdint>
#include <vector>

#include "base64_text.h"
#include "fuzz_support.h"
#include "updater/minisign.h"

namespace minisign = brelvix::updater::minisign;

namespace {

struct Fixture {
  minisign::PublicKey key;
  std::string payload;
  std::string pubkey_base64;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    fuzz::fs::path dir = fuzz::fs::path(BRELVIX_FUZZ_DIR) / "minisign_fixture";
    std::string key_text = fuzz::read_file(dir / "key.pub");
    auto key = minisign::parse_public_key(key_text);
    if (!key) fuzz::finding("the fixture's public key does not read");
    return Fixture{*key, fuzz::read_file(dir / "payload.txt"), fuzz::base64(key_text)};
  }();
  return f;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fixture& f = fixture();
  std::string_view text = fuzz::as_text(data, size);
  auto signature = minisign::parse_signature(text);
  if (!signature) return 0;
  if (!minisign::verify(f.key, *signature, f.payload)) return 0;

  // Passed: the lines must be the standard text of what was verified.
  std::vector<std::string_view> l = lines(text);
  std::string raw = signature->prehashed ? "ED" : "Ed";
  raw.append(reinterpret_cast<const char*>(signature->key_id.data()), signature->key_id.size());
  raw.append(reinterpret_cast<const char*>(signature->signature.data()),
             signature->signature.size());
  std::string global(reinterpret_cast<const char*>(signature->global_signature.data()),
                     signature->global_signature.size());
  if (l.size() < 4 || l[1] != fuzz::base64(raw) || l[3] != fuzz::base64(global)) {
    fuzz::finding("a signature verified whose base64 lines are not the text of its bytes");
  }
  // The same through the base64 form the manifests carry.
  if (!minisign::verify_base64(f.pubkey_base64, fuzz::base64(text), f.payload)) {
    fuzz::finding("a signature verified as a file but not as its base64");
  }
  return 0;
}
