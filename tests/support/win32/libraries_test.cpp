// The Windows build's third-party libraries, as built by
// scripts/build-win-deps and linked static: each one works under Wine with the
// options the program relies on (Schannel for TLS, bzip2 inside libzip), and
// the test servers work over Winsock and through the Linux-side TLS front.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <sodium.h>
#include <utf8proc.h>
#include <zip.h>
#include <zstd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/local_server.h"

namespace brelvix::testing {
namespace {

// The outcome of one request: curl's transfer code, the HTTP status (0 when no response arrived),
// the body, and curl's error text.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string error;
};

// Makes one blocking GET, capped at 30 seconds, collecting the body into the reply.
Reply get(const std::string& url) {
  Reply reply;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  // Zeroed so that reply.error is empty when curl writes no message.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  // The unary + turns the captureless lambda into a plain function pointer, which the variadic
  // setopt needs; returning n tells curl all bytes were taken, since any other count aborts the
  // transfer.
  curl_easy_setopt(
      curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, n);
        return n;
      });
  reply.code = curl_easy_perform(curl.get());
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  reply.error = error;
  return reply;
}

// ssl_version must begin with "Schannel", and the feature bits confirm TLS, zlib and Unicode
// support were built in.
TEST(Win32Libraries, CurlSpeaksTlsThroughSchannelOnly) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_EQ(std::string(info->ssl_version).find("Schannel"), 0u) << info->ssl_version;
  EXPECT_TRUE(info->features & CURL_VERSION_SSL);
  EXPECT_TRUE(info->features & CURL_VERSION_LIBZ);
  EXPECT_TRUE(info->features & CURL_VERSION_UNICODE);
}

TEST(Win32Libraries, LoopbackServersAnswerOverHttpAndHttps) {
  // The same request runs over each scheme; the server is destroyed at the end of each pass.
  for (auto scheme : {LocalServer::Scheme::Http, LocalServer::Scheme::Https}) {
    LocalServer server(scheme);
    // The body echoes the Host header curl sent, so the expected text checks the host and port
    // that reached the server.
    server.server().Get("/hello", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("hi " + request.get_header_value("Host"), "text/plain");
    });
    server.start();
    std::string url = server.base_url() + "/hello";
    SCOPED_TRACE(url);
    // rfind with position 0 is a starts-with test on the scheme prefix.
    EXPECT_EQ(url.rfind(scheme == LocalServer::Scheme::Https ? "https://" : "http://", 0), 0u);
    Reply reply = get(url);
    EXPECT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "hi 127.0.0.1:" + std::to_string(server.port()));
  }
}

TEST(Win32Libraries, TestCertificatesAreReadable) {
  const TestCertificates& certs = test_certificates();
  for (const auto& file : {certs.ca_file, certs.cert_file, certs.key_file}) {
    SCOPED_TRACE(file.string());
    // file_size throws for a missing file; over 100 bytes rules out empty or truncated files.
    EXPECT_GT(std::filesystem::file_size(file), 100u);
  }
}

// Text long and repetitive enough that every codec shrinks it.
std::string sample() {
  // 2000 lines cycling through only 37 distinct texts, so every codec finds repeats.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += fmt::format("line {} of the sample\n", i % 37);
  return text;
}

TEST(Win32Libraries, CodecsRoundTrip) {
  const std::string text = sample();
  {
    // The bound is the worst-case packed size, so encoding cannot run out of room; out receives
    // the packed length, using preset 6 with a CRC64 check.
    std::string packed(lzma_stream_buffer_bound(text.size()), '\0');
    size_t out = 0;
    ASSERT_EQ(lzma_easy_buffer_encode(
                  6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                  text.size(), reinterpret_cast<uint8_t*>(packed.data()), &out, packed.size()),
              LZMA_OK);
    std::string back(text.size(), '\0');
    // UINT64_MAX lifts the decoder's memory limit; back is exactly text.size(), so any extra
    // output fails the decode.
    uint64_t limit = UINT64_MAX;
    size_t in = 0, got = 0;
    ASSERT_EQ(lzma_stream_buffer_decode(&limit, 0, nullptr,
                                        reinterpret_cast<const uint8_t*>(packed.data()), &in, out,
                                        reinterpret_cast<uint8_t*>(back.data()), &got, back.size()),
              LZMA_OK);
    EXPECT_EQ(back, text) << "xz";
  }
  {
    std::string packed(ZSTD_compressBound(text.size()), '\0');
    // Level 3; n is the packed length or an error code.
    size_t n = ZSTD_compress(packed.data(), packed.size(), text.data(), text.size(), 3);
    ASSERT_FALSE(ZSTD_isError(n));
    std::string back(text.size(), '\0');
    // ZSTD_decompress returns the decompressed size, which must equal the original.
    EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), packed.data(), n), text.size());
    EXPECT_EQ(back, text) << "zstd";
  }
  {
    std::string packed(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    // n carries the buffer's capacity in and the compressed length out; got works the same for
    // decoding.
    size_t n = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                      BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &n,
                                      reinterpret_cast<uint8_t*>(packed.data())));
    std::string back(text.size(), '\0');
    size_t got = back.size();
    ASSERT_EQ(BrotliDecoderDecompress(n, reinterpret_cast<const uint8_t*>(packed.data()), &got,
                                      reinterpret_cast<uint8_t*>(back.data())),
              BROTLI_DECODER_RESULT_SUCCESS);
    EXPECT_EQ(back, text) << "brotli";
  }
}

// Builds a zip in memory with the same text under deflate and bzip2, then reopens that same buffer
// and checks each entry's method, that it shrank, and its contents.
TEST(Win32Libraries, ZipWritesAndReadsDeflateAndBzip2InMemory) {
  const std::string text = sample();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  ASSERT_NE(buffer, nullptr);
  // Raises the buffer's reference count so zip_close does not free it; zip_source_free at the end
  // drops that reference.
  zip_source_keep(buffer);
  zip_t* writer = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  ASSERT_NE(writer, nullptr);
  for (auto [name, method] :
       {std::pair{"deflate.txt", ZIP_CM_DEFLATE}, {"bzip2.txt", ZIP_CM_BZIP2}}) {
    // With freep 0 libzip does not own text's bytes, which stay alive until zip_close reads them.
    zip_source_t* entry = zip_source_buffer(writer, text.data(), text.size(), 0);
    zip_int64_t index = zip_file_add(writer, name, entry, 0);
    ASSERT_GE(index, 0) << name;
    ASSERT_EQ(zip_set_file_compression(writer, index, method, 0), 0) << name;
  }
  // The archive is compressed and written into the buffer only here.
  ASSERT_EQ(zip_close(writer), 0);

  zip_t* reader = zip_open_from_source(buffer, ZIP_RDONLY, &error);
  ASSERT_NE(reader, nullptr);
  for (auto [name, method] :
       {std::pair{"deflate.txt", ZIP_CM_DEFLATE}, {"bzip2.txt", ZIP_CM_BZIP2}}) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat(reader, name, 0, &st), 0) << name;
    EXPECT_EQ(st.comp_method, method) << name;
    // A packed size below the original shows the method really compressed.
    EXPECT_LT(st.comp_size, text.size()) << name;
    std::string back(st.size, '\0');
    zip_file_t* file = zip_fopen(reader, name, 0);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(zip_fread(file, back.data(), back.size()), static_cast<zip_int64_t>(text.size()));
    zip_fclose(file);
    EXPECT_EQ(back, text) << name;
  }
  // Closes the read-only archive without writing anything.
  zip_discard(reader);
  zip_source_free(buffer);
}

TEST(Win32Libraries, SodiumSignsAndVerifies) {
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  const std::string message = "signed text";
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), sk);
  EXPECT_EQ(crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()),
                                        message.size(), pk),
            0);
  // Flipping one bit must make verification fail; it returns 0 only for a valid signature.
  sig[0] ^= 1;
  EXPECT_NE(crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()),
                                        message.size(), pk),
            0);
}

TEST(Win32Libraries, Utf8procAndJsonHandleTextOutsideAscii) {
  utf8proc_uint8_t* folded = nullptr;
  const char* text =
      "Stra\xC3\x9F"
      "e \xC3\x84";  // "Straße Ä"
  // CASEFOLD maps ß to "ss" and Ä to ä, COMPOSE keeps ä one precomposed code point, and NULLTERM
  // reads up to the NUL; the result is malloc'd and its length returned, negative on error.
  ASSERT_GT(utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text), 0, &folded,
                         static_cast<utf8proc_option_t>(UTF8PROC_NULLTERM | UTF8PROC_CASEFOLD |
                                                        UTF8PROC_COMPOSE)),
            0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(folded)), "strasse \xC3\xA4");
  std::free(folded);
  EXPECT_EQ(nlohmann::json::parse(R"({"a":"\u00c4"})")["a"].get<std::string>(), "\xC3\x84");
}

}  // namespace
}  // namespace brelvix::testing
