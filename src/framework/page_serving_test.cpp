/*
 * Tests serve_page against a fixture file table and compares each answer with the matching file on
 * disk under kFixtureDir. Further tests check fallback logging, content types, Brotli stream
 * handling and percent decoding. Some tests build small tables of their own from strings
 * compressed here with the Brotli encoder.
 */
#include "framework/page_serving.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/log_capture.h"
#include "support/sandbox.h"

namespace brelvix::framework::testdata {
extern const PageFiles kFixturePages;
}

namespace brelvix::framework {
namespace {

const std::filesystem::path kFixtureDir =
    std::filesystem::path(BRELVIX_SOURCE_DIR) / "src/framework/testdata/page";

// Reads a whole file as raw bytes, so it can be compared with a decoded body byte for byte.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string text_of(const PageResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

struct ServeCase {
  const char* path;
  const char* file;  // the fixture file that answers
  const char* key;
};

class ServeTest : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeTest, AnswersWithTheRightFile) {
  const ServeCase& c = GetParam();
  Result<PageResponse> response = serve_page(testdata::kFixturePages, c.path);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->key, c.key);
  EXPECT_EQ(text_of(*response), file_bytes(kFixtureDir / c.file));
}

// Covers the empty and root paths, duplicate slashes and "." parts, an encoded dot, each fallback,
// and paths absent from the table, which are answered with index.html.
INSTANTIATE_TEST_SUITE_P(
    Paths, ServeTest,
    ::testing::Values(ServeCase{"", "index.html", "/index.html"},
                      ServeCase{"/", "index.html", "/index.html"},
                      ServeCase{"/index.html", "index.html", "/index.html"},
                      ServeCase{"/assets/logo.png", "assets/logo.png", "/assets/logo.png"},
                      ServeCase{"/assets//./logo.png", "assets/logo.png", "/assets/logo.png"},
                      ServeCase{"/assets/logo%2Epng", "assets/logo.png", "/assets/logo.png"},
                      ServeCase{"/about", "about.html", "/about.html"},
                      ServeCase{"/docs", "docs/index.html", "/docs/index.html"},
                      ServeCase{"/docs/", "docs/index.html", "/docs/index.html"},
                      ServeCase{"/favicon.ico", "index.html", "/index.html"},
                      ServeCase{"/assets/missing.js", "index.html", "/index.html"}));

// One debug line is logged for each failed lookup before index.html answers, each naming the path
// without its leading slash.
TEST(PageServing, MissingFileFallsBackAfterThreeDebugLines) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  Result<PageResponse> response = serve_page(testdata::kFixturePages, "/favicon.ico");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->key, "/index.html");
  EXPECT_EQ(response->content_type, "text/html");
  std::vector<std::string> expected = {
      "[DEBUG] brelvix_framework::protocol: Asset `favicon.ico` not found; fallback to "
      "favicon.ico.html",
      "[DEBUG] brelvix_framework::protocol: Asset `favicon.ico` not found; fallback to "
      "favicon.ico/index.html",
      "[DEBUG] brelvix_framework::protocol: Asset `favicon.ico` not found; fallback to index.html",
  };
  EXPECT_EQ(capture.lines(), expected);
}

// A direct hit on the first lookup logs nothing.
TEST(PageServing, FoundFileLogsNothing) {
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  ASSERT_TRUE(serve_page(testdata::kFixturePages, "/assets/fixture.js"));
  EXPECT_TRUE(capture.lines().empty());
}

TEST(PageServing, ContentTypes) {
  auto type_of = [](const char* path) {
    return serve_page(testdata::kFixturePages, path).value().content_type;
  };
  EXPECT_EQ(type_of("/assets/fixture.js"), "text/javascript");
  EXPECT_EQ(type_of("/assets/logo.png"), "image/png");
  EXPECT_EQ(type_of("/"), "text/html");
  // An extensionless name falls through to body sniffing, and valid UTF-8 gives text/plain.
  EXPECT_EQ(type_of("/assets/notes"), "text/plain");
}

// Compresses at quality 5. The buffer gets 16 bytes beyond the encoder's bound and is shrunk to
// the size the encoder reports.
std::vector<std::uint8_t> compress(std::string_view text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(PageServing, BrokenStreamCountsAsNotFound) {
  std::vector<std::uint8_t> good = compress("<!doctype html><p>root</p>");
  std::vector<std::uint8_t> big_text;
  std::string large(100'000, 'x');
  // Fills the text with letters that vary by position. The decoded result must then match all
  // 100,000 bytes.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + (i * 7919) % 26);
  std::vector<std::uint8_t> big = compress(large);
  // Only half of the compressed stream is kept, so decoding runs out of input before it can
  // succeed.
  std::vector<std::uint8_t> truncated(big.begin(), big.begin() + big.size() / 2);
  const PageFile files[] = {
      {"/big.txt", big},
      {"/broken.txt", truncated},
      {"/index.html", good},
  };
  PageFiles pages{files};
  Result<PageResponse> whole = serve_page(pages, "/big.txt");
  ASSERT_TRUE(whole);
  EXPECT_EQ(text_of(*whole), large);  // spans many 4 KiB buffers
  Result<PageResponse> broken = serve_page(pages, "/broken.txt");
  ASSERT_TRUE(broken);
  // The broken stream counts as not found. With no broken.txt.html or broken.txt/index.html in the
  // table, the request falls through to index.html.
  EXPECT_EQ(broken->key, "/index.html");
}

TEST(PageServing, NoRootDocumentFails) {
  std::vector<std::uint8_t> other = compress("x");
  const PageFile files[] = {{"/other.txt", other}};
  testing::Sandbox sandbox;
  testing::LogCapture capture;
  Result<PageResponse> response = serve_page(PageFiles{files}, "/nothing");
  EXPECT_FALSE(response);
  // Three debug lines come from the fallbacks and one error line from the final failure, since
  // index.html is absent as well.
  ASSERT_EQ(capture.lines().size(), 4u);
  EXPECT_TRUE(capture.lines()[3].starts_with("[ERROR] brelvix_framework::protocol: "));
}

TEST(PercentDecode, InvalidSequencesAreReplaced) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  // A trailing % lacks two characters and a non-hex pair is not decoded, so both are copied as
  // they are.
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz"), "%zz");
  // A lone decoded byte that is not valid UTF-8 is replaced, while the two-byte sequence on the
  // next line is valid and kept.
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
}

}  // namespace
}  // namespace brelvix::framework
