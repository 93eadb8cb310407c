#pragma once

// Test helpers for the updater's tests: minisign keys and signatures, local
// HTTPS and HTTP servers on 127.0.0.1 whose routes may be added while they
// run, and a stand-in installer that records how it was started. What differs
// between the systems (who signs, how the test CA is trusted, what the
// stand-in installer is) lives in tests/support/<platform>/updater_fixtures.cpp.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <httplib.h>
#include <sodium.h>

#include "platform/process.h"
#include "platform/temp_folder.h"
#include "support/local_server.h"
#include "support/sandbox.h"
#include "updater/minisign.h"

namespace brelvix::updater::testing {

namespace fs = std::filesystem;

// Runs a tool and returns its standard output; a missing tool or a failure
// throws with the tool's name, so that the test fails saying what is missing.
inline std::string run_tool(const std::string& tool, const std::vector<std::string>& args) {
  auto out = platform::run_captured(tool, args);
  if (!out) {
    throw std::runtime_error(
        fmt::format("the tool `{}` could not be run ({}); scripts/install-deps installs it", tool,
                    out.error().message()));
  }
  if (out->exit_code != 0) {
    throw std::runtime_error(fmt::format("`{} {}` failed with exit code {}", tool,
                                         fmt::join(args, " "), out->exit_code));
  }
  return out->standard_output;
}

// Where fixture_dir() goes: not below the temporary-files folder, which each
// test's sandbox points into itself and removes when it ends.
fs::path fixture_base();

// A folder that lives as long as the test process.
inline const fs::path& fixture_dir() {
  static platform::TempFolder folder = [] {
    auto made = platform::TempFolder::create_in(fixture_base());
    if (!made) throw std::runtime_error("no fixture folder: " + made.error().message());
    return std::move(*made);
  }();
  return folder.path();
}

// The bytes in a fresh file of the fixture folder.
inline fs::path testing_temp_file(std::string_view bytes) {
  static std::atomic<int> counter{0};
  fs::path file = fixture_dir() / "files" / fmt::format("{}", counter++);
  brelvix::testing::write_file(file, bytes);
  return file;
}

// The name the tests reach the local servers by; they listen on 127.0.0.1.
std::string test_server_host();

// For as long as `sandbox` lives, the updater's HTTPS accepts the certificate
// of brelvix::testing::LocalServer's HTTPS servers, and loopback stays off
// any proxy.
class TrustedTestCa {
 public:
  explicit TrustedTestCa(brelvix::testing::Sandbox& sandbox);
};

struct MinisignKey {
  fs::path public_file, secret_file;
  std::string pubkey_base64;  // base64 of the public-key file, as the settings carry it
  // For keys made here rather than by the tool: the key id, then libsodium's secret key.
  std::string secret;
};

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A minisign key pair without a password: made by the minisign tool where it
// runs, else by sodium_key below.
MinisignKey make_key(const std::string& name);

// The .minisig file text for `payload`: the minisign tool's where it runs,
// else sodium_sign's.
std::string sign(const MinisignKey& key, std::string_view payload,
                 const std::string& trusted_comment, bool legacy = false);

// A key pair in the minisign tool's file format, made with libsodium, for a
// system on which the tool cannot run from the tests (Wine cannot hand a
// Linux program's output back). A posix test holds these to the tool.
inline MinisignKey sodium_key(const std::string& name) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  unsigned char id[8];
  randombytes_buf(id, sizeof id);
  std::uint64_t number = 0;
  for (int i = 7; i >= 0; --i) number = number << 8 | id[i];
  auto bytes = [](const unsigned char* p, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
  };
  std::string public_text = fmt::format("untrusted comment: minisign public key {:X}\n{}\n",
                                        number, base64("Ed" + bytes(id, 8) + bytes(pk, 32)));
  fs::path d = fixture_dir() / "keys";
  MinisignKey key{d / (name + ".pub"), d / (name + ".key"), base64(public_text),
                  bytes(id, 8) + bytes(sk, sizeof sk)};
  brelvix::testing::write_file(key.public_file, public_text);
  return key;
}

inline std::string sodium_sign(const MinisignKey& key, std::string_view payload,
                               const std::string& trusted_comment, bool legacy = false) {
  if (key.secret.size() != 8 + crypto_sign_SECRETKEYBYTES) {
    throw std::runtime_error("the key was not made by sodium_key");
  }
  auto sk = reinterpret_cast<const unsigned char*>(key.secret.data() + 8);
  auto detached = [&](std::string_view message) {
    std::string out(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(out.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         sk);
    return out;
  };
  std::string signed_part(payload);
  if (!legacy) {
    std::string hash(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(),
                       reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                       nullptr, 0);
    signed_part = hash;
  }
  std::string signature = detached(signed_part);
  std::string global = detached(signature + trusted_comment);
  return fmt::format(
      "untrusted comment: signature from minisign secret key\n{}\ntrusted comment: {}\n{}\n",
      base64((legacy ? "Ed" : "ED") + key.secret.substr(0, 8) + signature), trusted_comment,
      base64(global));
}

// A local server on 127.0.0.1 that runs from its construction, so that url()
// is known before any route is added; routes may be added at any time.
class LocalServer {
 public:
  enum class Kind { Https, PlainHttp };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit LocalServer(Kind kind = Kind::Https)
      : tls_(kind == Kind::Https),
        server_(tls_ ? brelvix::testing::LocalServer::Scheme::Https
                     : brelvix::testing::LocalServer::Scheme::Http) {
    server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        if (auto it = routes_.find(req.path); it != routes_.end()) handler = it->second;
      }
      if (!handler) {
        res.status = 404;
        return;
      }
      handler(req, res);
    });
    server_.start();
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Answers GET requests for `path`.
  void get(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
  }

  std::string url(std::string_view path) const {
    return fmt::format("{}://{}:{}{}", tls_ ? "https" : "http", test_server_host(), server_.port(),
                       path);
  }

 private:
  bool tls_;
  std::mutex mutex_;
  std::map<std::string, Handler> routes_;
  // Last, so that it stops before the routes go.
  brelvix::testing::LocalServer server_;
};

// The bytes of an installer that records the arguments it is started with in
// `record` (written whole, under another name first); whatever else it needs
// is set in `sandbox`. A shell script here, the stand-in program on Windows.
std::string recording_installer(brelvix::testing::Sandbox& sandbox, const fs::path& record);

// The texts of a record, each ended by `end`; a record cut short throws.
inline std::vector<std::string> texts_ended_by(const fs::path& record, char end) {
  std::string text = brelvix::testing::read_file(record);
  std::vector<std::string> texts;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t at = text.find(end, start);
    if (at == std::string::npos) throw std::runtime_error("the record is cut short");
    texts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return texts;
}

// The arguments in a record that recording_installer's program wrote.
std::vector<std::string> recorded_arguments(const fs::path& record);

}  // namespace brelvix::updater::testing
