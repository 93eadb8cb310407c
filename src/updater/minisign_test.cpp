/*
 * Tests the minisign reader against signatures that the fixtures make with real keys. It covers
 * the accepted variants (prehashed, legacy, CRLF line ends), key-id printing, and a table of
 * altered inputs, each expected to fail with a given error prefix. Helpers split a signature file
 * into lines, edit one line or the decoded bytes of the signature line, and join the file back
 * with LF ends. The strict base64 decoder gets its own table, which includes high bytes in place
 * of "/".
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "support/updater_fixtures.h"

namespace brelvix::updater::minisign {
namespace {

using updater::testing::base64;
using updater::testing::MinisignKey;

// Function-local statics, so each key is made once per process and then shared by all tests.
const MinisignKey& key_a() {
  static MinisignKey key = updater::testing::make_key("minisign_test_a");
  return key;
}
const MinisignKey& key_b() {
  static MinisignKey key = updater::testing::make_key("minisign_test_b");
  return key;
}

// The header is 27 bytes long, so byte 40, which the refusal table flips, falls in the run of x.
const std::string kPayload = "#!/bin/sh\necho new program\n" + std::string(3000, 'x');

// Unlike split_lines, keeps a CR at the end of a line; a final newline adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Ends every line with LF, the last one too, so a file read by lines_of comes back with a trailing
// newline.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The signature file with the bytes of its signature line changed by `edit`.
std::string with_signature_bytes(const std::string& sig_file,
                                 const std::function<void(std::string&)>& edit) {
  std::vector<std::string> lines = lines_of(sig_file);
  std::string raw = decode_base64(lines.at(1)).value();
  edit(raw);
  lines[1] = base64(raw);
  return joined(lines);
}

TEST(Minisign, AcceptsWhatTheToolSigned) {
  std::string prehashed = updater::testing::sign(key_a(), kPayload, "timestamp:1 file:new");
  std::string legacy = updater::testing::sign(key_a(), kPayload, "legacy one", /*legacy=*/true);
  // The two headers confirm that the fixture made one signature of each kind before both are
  // verified.
  ASSERT_EQ(decode_base64(lines_of(prehashed)[1]).value().substr(0, 2), "ED");
  ASSERT_EQ(decode_base64(lines_of(legacy)[1]).value().substr(0, 2), "Ed");

  for (const std::string& sig : {prehashed, legacy}) {
    auto ok = verify_base64(key_a().pubkey_base64, base64(sig), kPayload);
    EXPECT_TRUE(ok.has_value()) << ok.error();
  }

  auto parsed = parse_signature(prehashed);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_TRUE(parsed->prehashed);
  EXPECT_EQ(parsed->trusted_comment, "timestamp:1 file:new");
}

// Both files get a CR before every LF and must still verify, which rests on split_lines dropping
// the CR.
TEST(Minisign, AcceptsFilesWithWindowsLineEnds) {
  std::string sig = updater::testing::sign(key_a(), kPayload, "crlf");
  std::string pub = brelvix::testing::read_file(key_a().public_file);
  auto crlf = [](std::string text) {
    std::string out;
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  auto ok = verify_base64(base64(crlf(pub)), base64(crlf(sig)), kPayload);
  EXPECT_TRUE(ok.has_value()) << ok.error();
}

TEST(Minisign, KeyIdWithALeadingZeroDigitReadsAsTheToolPrintsIt) {
  // A key the tool made, whose comment names it with 15 digits: the tool
  // prints the id without padding.
  auto key = parse_public_key(
      "untrusted comment: minisign public key D0A05DDE54E9651\n"
      "RWRRlk7l3QUKDXo1ILz9/YjBBUH9aYD5ma3/oKM6Lf1SU0d8pfozRTkn\n");
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "D0A05DDE54E9651");
}

TEST(Minisign, KeyIdReadsAsTheToolPrintsIt) {
  std::string pub = brelvix::testing::read_file(key_a().public_file);
  auto key = parse_public_key(pub);
  ASSERT_TRUE(key.has_value()) << key.error();
  // The tool names the key in the comment line: "minisign public key <ID>".
  EXPECT_NE(lines_of(pub)[0].find(key_id_text(key->key_id)), std::string::npos) << pub;
}

// One altered input: signature builds the signature file from the genuine one, and error is the
// prefix that the failure text must start with.
struct Refusal {
  const char* name;
  std::function<std::string(const std::string& genuine_sig)> signature;
  std::string payload;
  std::string error;
};

TEST(Minisign, RefusesEveryAlteration) {
  std::string genuine = updater::testing::sign(key_a(), kPayload, "timestamp:2 file:new");
  std::string flipped = kPayload;
  // Flipping the lowest bit of one x keeps the payload's length but changes its content.
  flipped[40] ^= 0x01;
  std::string id_a =
      key_id_text(parse_public_key(brelvix::testing::read_file(key_a().public_file))->key_id);
  std::string id_b =
      key_id_text(parse_public_key(brelvix::testing::read_file(key_b().public_file))->key_id);

  const Refusal cases[] = {
      {"a flipped byte in the payload", [](const std::string& s) { return s; }, flipped,
       "the signature does not match the downloaded data"},
      {"a flipped byte in the trusted comment",
       [](const std::string& s) {
         std::vector<std::string> lines = lines_of(s);
         // Flips the low bit of the comment's last character, so the payload signature still holds
         // and only the global signature fails.
         lines[2].back() ^= 0x01;
         return joined(lines);
       },
       kPayload, "the trusted comment's signature is not valid"},
      {"a signature of another key",
       [](const std::string&) { return updater::testing::sign(key_b(), kPayload, "other"); },
       kPayload,
       "the signature's key id " + id_b + " does not match the public key's key id " + id_a},
      {"a wrong key id",
       [](const std::string& s) {
         // Byte 2 is the first key-id byte. Only the start of the error is compared, because the
         // rest of the text names the altered id.
         return with_signature_bytes(s, [](std::string& raw) { raw[2] ^= 0x55; });
       },
       kPayload, "the signature's key id "},
      {"a flipped byte in the signature",
       [](const std::string& s) {
         // Byte 20 lies inside the 64 signature bytes, which sit at offsets 10 to 73.
         return with_signature_bytes(s, [](std::string& raw) { raw[20] ^= 0x01; });
       },
       kPayload, "the signature does not match the downloaded data"},
      {"a legacy signature relabelled as prehashed",
       [](const std::string&) {
         std::string legacy = updater::testing::sign(key_a(), kPayload, "l", true);
         // Relabelling "Ed" as "ED" makes verify check the Ed25519 signature against the BLAKE2b
         // hash instead of the payload, which fails.
         return with_signature_bytes(legacy, [](std::string& raw) { raw[1] = 'D'; });
       },
       kPayload, "the signature does not match the downloaded data"},
      {"an unknown algorithm",
       [](const std::string& s) {
         // The header becomes "EX", which is neither "Ed" nor "ED".
         return with_signature_bytes(s, [](std::string& raw) { raw[1] = 'X'; });
       },
       kPayload, "the signature is not a minisign signature: unsupported signature algorithm"},
      {"a truncated signature file", [](const std::string& s) { return s.substr(0, s.size() / 2); },
       kPayload, "the signature is not a minisign signature: "},
      {"a missing trusted comment",
       [](const std::string& s) {
         std::vector<std::string> lines = lines_of(s);
         // The line starts with the untrusted prefix, not with "trusted comment: ", and the prefix
         // test is exact.
         lines[2] = "untrusted comment: x";
         return joined(lines);
       },
       kPayload, "the signature is not a minisign signature: missing the trusted comment"},
  };
  for (const Refusal& c : cases) {
    // Each altered file is wrapped in base64 and checked with key A's public key and the case's
    // payload.
    auto result = verify_base64(key_a().pubkey_base64, base64(c.signature(genuine)), c.payload);
    ASSERT_FALSE(result.has_value()) << c.name;
    // A prefix match, so a case can leave out details such as ids or the decoder's reason.
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
  }

  // The signature text cut short, as a broken manifest might carry it.
  std::string b64 = base64(genuine);
  // Cutting seven characters leaves a length one more than a multiple of four, so the outer base64
  // layer already refuses it.
  auto cut = verify_base64(key_a().pubkey_base64, b64.substr(0, b64.size() - 7), kPayload);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), "the signature is not valid base64");
}

struct Base64Case {
  const char* text;
  std::optional<std::string> bytes;  // nothing: refused
};

TEST(Minisign, Base64IsReadStrictly) {
  using namespace std::string_literals;
  // "+/+/" decodes to the sextets 62, 63, 62, 63, which are the bits 111110 111111 111110 111111
  // and so the bytes FB FF BF.
  const Base64Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"+/+/", "\xFB\xFF\xBF"s},
      {"+/+\xFF", std::nullopt},  // a byte above 0x7F in place of "/"
      {"\x80/+/", std::nullopt},
      {"Zm9", std::nullopt},       // not a whole quantum
      {"Zg", std::nullopt},        // padding left out
      {"Z===", std::nullopt},      // more padding than a quantum has
      {"Zg==Zm9v", std::nullopt},  // padding before the end
      {"Zm=v", std::nullopt},
      {"Zm 9v", std::nullopt},  // white space is not skipped
      {"Zm9v\n", std::nullopt},
      {"Zh==", std::nullopt},  // bits set below the last byte
      {"Zm9=", std::nullopt},
      {"Zm9v-_==", std::nullopt},  // the URL-safe alphabet
  };
  for (const Base64Case& c : cases) {
    auto decoded = decode_base64(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded.has_value()) << c.text;
      EXPECT_EQ(*decoded, *c.bytes) << c.text;
    } else {
      EXPECT_FALSE(decoded.has_value()) << c.text << " read as " << *decoded;
    }
  }
}

TEST(Minisign, SignatureWithAHighByteInPlaceOfASlashIsRefused) {
  // A signature of this key whose base64 lines hold a "/" (most do; the
  // trusted comment, and so the global signature, varies until one does).
  std::string genuine;
  std::size_t slash = std::string::npos;
  for (int i = 0; i < 32 && slash == std::string::npos; ++i) {
    genuine = updater::testing::sign(key_a(), kPayload, fmt::format("slash {}", i));
    std::vector<std::string> lines = lines_of(genuine);
    std::size_t offset = 0;
    for (std::size_t l = 0; l < lines.size() && slash == std::string::npos; ++l) {
      std::size_t at = lines[l].find('/');
      if ((l == 1 || l == 3) && at != std::string::npos) slash = offset + at;
      offset += lines[l].size() + 1;
    }
  }
  ASSERT_NE(slash, std::string::npos);
  ASSERT_TRUE(verify_base64(key_a().pubkey_base64, base64(genuine), kPayload).has_value());

  std::string altered = genuine;
  // The 0xFF byte in place of "/" must be refused by the inner decoder, which gives the parse
  // error rather than a verification error.
  altered[slash] = '\xFF';
  auto result = verify_base64(key_a().pubkey_base64, base64(altered), kPayload);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the signature is not a minisign signature: invalid base64");
}

TEST(Minisign, RefusesKeysThatAreNotMinisignKeys) {
  std::string pub = brelvix::testing::read_file(key_a().public_file);
  std::vector<std::string> lines = lines_of(pub);
  std::string raw = decode_base64(lines[1]).value();
  // Changes the key header to "Xd", which the algorithm check refuses.
  raw[0] = 'X';
  std::string bad_alg = lines[0] + "\n" + base64(raw) + "\n";
  EXPECT_EQ(parse_public_key(bad_alg).error(),
            "the public key is not a minisign public key: unsupported key algorithm");
  // A single line fails the need for both a comment line and a key line.
  EXPECT_FALSE(parse_public_key(lines[1]).has_value());  // the key line alone
  // Eleven characters are not a whole number of four-character groups, so the outer decoding of
  // the key fails first.
  EXPECT_EQ(verify_base64("not base64!", "", "").error(), "the public key is not valid base64");
}

}  // namespace
}  // namespace brelvix::updater::minisign
