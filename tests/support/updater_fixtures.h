#pragma once

// Test helpers for the updater's tests: a test CA and server certificates made
// by openssl, minisign keys and signatures made by the minisign tool, and
// local HTTPS/HTTP servers on 127.0.0.1.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <httplib.h>
#include <sodium.h>

#include "platform/process.h"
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

// A folder that lives as long as the test process (not its forked children).
class ProcessFolder {
 public:
  ProcessFolder() : owner_(::getpid()) {
    // Not below TMP: each test's sandbox points that into itself.
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        (fs::path(base && *base ? base : "/tmp") / "brelvix-updater-fixtures-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ProcessFolder() {
    if (::getpid() != owner_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ProcessFolder(const ProcessFolder&) = delete;
  ProcessFolder& operator=(const ProcessFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  pid_t owner_;
  fs::path path_;
};

inline const fs::path& fixture_dir() {
  static ProcessFolder folder;
  return folder.path();
}

inline void testing_write(const fs::path& path, std::string_view bytes) {
  brelvix::testing::write_file(path, bytes);
}

// The bytes in a fresh file of the fixture folder.
inline fs::path testing_temp_file(std::string_view bytes) {
  static std::atomic<int> counter{0};
  fs::path file = fixture_dir() / "files" / fmt::format("{}-{}", ::getpid(), counter++);
  testing_write(file, bytes);
  return file;
}

struct TlsFiles {
  fs::path ca_cert;
  fs::path good_cert, good_key;              // for 127.0.0.1, signed by the CA
  fs::path wrong_host_cert, wrong_host_key;  // signed by the CA for another host name
  fs::path self_signed_cert, self_signed_key;
};

inline TlsFiles make_tls_files() {
  fs::path d = fixture_dir() / "tls";
  fs::create_directories(d);
  auto p = [&](const char* name) { return (d / name).string(); };
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  run_tool("openssl",
           with(with({"req", "-x509"}, ec),
                {"-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "3650", "-subj",
                 "/CN=Brelvix Updater Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
  auto issue = [&](const std::string& name, const std::string& san) {
    run_tool("openssl",
             with(with({"req"}, ec), {"-keyout", p((name + ".key").c_str()), "-out",
                                      p((name + ".csr").c_str()), "-subj", "/CN=" + name}));
    testing_write(d / (name + ".ext"), "subjectAltName=" + san + "\n");
    run_tool("openssl",
             {"x509", "-req", "-in", p((name + ".csr").c_str()), "-CA", p("ca.pem"), "-CAkey",
              p("ca.key"), "-CAcreateserial", "-out", p((name + ".pem").c_str()), "-days", "3650",
              "-extfile", p((name + ".ext").c_str())});
  };
  issue("good", "IP:127.0.0.1,DNS:localhost");
  issue("wrong_host", "DNS:update.other.example");
  run_tool("openssl",
           with(with({"req", "-x509"}, ec),
                {"-keyout", p("self.key"), "-out", p("self.pem"), "-days", "3650", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"}));
  return {d / "ca.pem",         d / "good.pem", d / "good.key", d / "wrong_host.pem",
          d / "wrong_host.key", d / "self.pem", d / "self.key"};
}

inline const TlsFiles& tls_files() {
  static TlsFiles files = make_tls_files();
  return files;
}

// Points the updater's HTTPS at the test CA and keeps loopback off any proxy.
inline void trust_test_ca(brelvix::testing::Sandbox& sandbox) {
  sandbox.set_env("CURL_CA_BUNDLE", tls_files().ca_cert.c_str());
  sandbox.set_env("NO_PROXY", "127.0.0.1,localhost");
  sandbox.set_env("no_proxy", "127.0.0.1,localhost");
}

struct MinisignKey {
  fs::path public_file, secret_file;
  std::string pubkey_base64;  // base64 of the public-key file, as the settings carry it
};

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A minisign key pair made by the minisign tool, without a password.
inline MinisignKey make_key(const std::string& name) {
  fs::path d = fixture_dir() / "keys";
  fs::create_directories(d);
  MinisignKey key{d / (name + ".pub"), d / (name + ".key"), ""};
  run_tool("minisign",
           {"-G", "-f", "-W", "-p", key.public_file.string(), "-s", key.secret_file.string()});
  key.pubkey_base64 = run_tool("base64", {"-w0", key.public_file.string()});
  return key;
}

// The .minisig file text that the minisign tool makes for `payload`.
inline std::string sign(const MinisignKey& key, std::string_view payload,
                        const std::string& trusted_comment, bool legacy = false) {
  fs::path file = testing_temp_file(payload);
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> args = {"-S",         "-s",          key.secret_file.string(),
                                   "-m",         file.string(), "-x",
                                   sig.string(), "-t",          trusted_comment};
  if (legacy) args.insert(args.begin() + 1, "-l");
  run_tool("minisign", args);
  return brelvix::testing::read_file(sig);
}

// A local server on 127.0.0.1 with a port of the system's choosing, bound at
// once so that url() is known; routes are added through server() before start().
class LocalServer {
 public:
  enum class Kind { Https, HttpsWrongHost, HttpsSelfSigned, PlainHttp };

  explicit LocalServer(Kind kind = Kind::Https) : tls_(kind != Kind::PlainHttp) {
    const TlsFiles& f = tls_files();
    switch (kind) {
      case Kind::Https:
        server_ = std::make_unique<httplib::SSLServer>(f.good_cert.c_str(), f.good_key.c_str());
        break;
      case Kind::HttpsWrongHost:
        server_ = std::make_unique<httplib::SSLServer>(f.wrong_host_cert.c_str(),
                                                       f.wrong_host_key.c_str());
        break;
      case Kind::HttpsSelfSigned:
        server_ = std::make_unique<httplib::SSLServer>(f.self_signed_cert.c_str(),
                                                       f.self_signed_key.c_str());
        break;
      case Kind::PlainHttp:
        server_ = std::make_unique<httplib::Server>();
        break;
    }
    if (!server_->is_valid()) throw std::runtime_error("the test server could not be set up");
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test server could not bind to 127.0.0.1");
  }
  ~LocalServer() { stop(); }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& server() { return *server_; }

  void start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }
  void stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  std::string url(std::string_view path) const {
    return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "https" : "http", port_, path);
  }

 private:
  bool tls_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

}  // namespace brelvix::updater::testing
