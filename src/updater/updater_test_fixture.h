/*
 * Shared test fixtures for the self-updater. UpdaterTest's SetUp places an executable old program,
 * kOldProgram, in a sandboxed "app" folder and installs the file logger. Its helpers build
 * settings that trust update_key's public key, register manifest and payload handlers on a
 * LocalServer, and check that the old program is untouched. DownloadTest adds a call to
 * download_and_install that records every event it emits, along with checks on those events.
 * Manifest handlers run on the server's threads, so the headers they record go through mutex_.
 */
#pragma once

// The fixtures of the self-updater's tests, shared by the tests of every
// system and those of the posix one alone.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/file_logger.h"
#include "platform/known_folders.h"
#include "support/log_capture.h"
#include "support/updater_fixtures.h"
#include "updater/commands.h"
#include "updater/updater.h"

namespace brelvix::updater {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::LocalServer;

// A function-local static, so the key is made once per process and every test in it shares the
// same pair; other_key below is a second pair made from a different name.
inline const testing::MinisignKey& update_key() {
  static testing::MinisignKey key = testing::make_key("updater_test_update");
  return key;
}
inline const testing::MinisignKey& other_key() {
  static testing::MinisignKey key = testing::make_key("updater_test_other");
  return key;
}

// Big enough to arrive in several pieces.
inline std::string new_program() {
  // The loop appends filler lines until the text reaches at least 200000 bytes, which is just over
  // ten thousand lines. At 7000 bytes per write, /payload then sends about 29 pieces.
  std::string bytes = "#!/bin/sh\necho 'Brelvix Plugin Installer v0.1.0'\n";
  for (int i = 0; bytes.size() < 200000; ++i) bytes += fmt::format("# filler line {}\n", i);
  return bytes;
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // log_dir() is dereferenced here, so it must yield a path, and the folder has to exist before
    // the logger opens its file in it.
    fs::create_directories(*logging::log_dir());
    brelvix::testing::install_file_logger();
    // The program is the only entry in its folder, which lets expect_old_program_in_place tell a
    // stray temporary or backup file apart from it.
    program_ = sandbox_.root() / "app" / "brelvix-plugin-installer";
    brelvix::testing::write_file(program_, kOldProgram);
    // 0755 makes the script executable, as an installed program would be.
    fs::permissions(program_, fs::perms(0755));
  }

  UpdaterSettings settings(std::string endpoint) const {
    // Current version "0.0.54" matches update_at's current_version, and "linux" plus "x86_64"
    // match manifest_for's default platform key "linux-x86_64".
    return {{std::move(endpoint)}, update_key().pubkey_base64, "0.0.54", "linux", "x86_64",
            std::nullopt};
  }

  // Serves `manifest` (with `status`) at /latest.json, remembering each request's headers.
  void serve_manifest(LocalServer& server, std::string manifest, int status = 200) {
    // The manifest is captured by value because the handler outlives this call. Capturing `this`
    // means the fixture must outlive the server.
    server.get("/latest.json", [this, manifest, status](const httplib::Request& req,
                                                        httplib::Response& res) {
      {
        // The lock is needed because handlers run on server threads while the test reads
        // manifest_requests_.
        std::lock_guard lock(mutex_);
        manifest_requests_.push_back(
            {req.get_header_value("Accept"), req.get_header_value("User-Agent")});
      }
      res.status = status;
      // A 204 answer carries no body.
      if (status != 204) res.set_content(manifest, "application/json");
    });
  }

  // Serves the bytes at /payload with a Content-Length, and at /payload-chunked without one.
  static void serve_payload(LocalServer& server, std::string bytes) {
    // Both handlers and every provider call after this function returns share one copy of the
    // bytes through the shared_ptr.
    auto shared = std::make_shared<std::string>(std::move(bytes));
    server.get("/payload", [shared](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(shared->size(), "application/octet-stream",
                               [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // Each call writes at most 7000 bytes at `offset`, and httplib
                                 // calls again at the advanced offset until shared->size() bytes
                                 // have gone.
                                 sink.write(shared->data() + offset,
                                            std::min<size_t>(length, 7000));
                                 return true;
                               });
    });
    server.get("/payload-chunked", [shared](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream", [shared](size_t offset, httplib::DataSink& sink) {
            // On the call after the last piece, done() ends the chunked body.
            if (offset >= shared->size()) {
              sink.done();
              return true;
            }
            // Pieces are capped at 5000 bytes; for example, the 200000-byte program goes out in 40
            // chunks.
            sink.write(shared->data() + offset, std::min<size_t>(shared->size() - offset, 5000));
            return true;
          });
    });
  }

  Json manifest_for(const std::string& version, const std::string& url,
                    const std::string& signature, const char* platform = "linux-x86_64") {
    // Passing another `platform` yields a manifest with no "linux-x86_64" entry.
    return Json{{"version", version},
                {"notes", "Faster installs"},
                {"pub_date", "2026-01-02T03:04:05Z"},
                {"platforms", {{platform, {{"signature", signature}, {"url", url}}}}}};
  }

  // An unreadable or missing log counts as empty text.
  std::string log_text() const { return logging::read_log_file().value_or(""); }

  std::vector<fs::path> program_folder() const {
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(program_.parent_path()))
      entries.push_back(e.path());
    return entries;
  }

  void expect_old_program_in_place() const {
    EXPECT_EQ(brelvix::testing::read_file(program_), kOldProgram);
    // The folder must hold exactly one entry, the program, so no leftover file from an install may
    // remain.
    EXPECT_EQ(program_folder(), std::vector<fs::path>{program_});
  }

  static constexpr std::string_view kOldProgram = "#!/bin/sh\necho old program\n";
  brelvix::testing::Sandbox sandbox_;
  // Members are built in declaration order, so sandbox_ already exists when trusted_ca_ receives
  // it.
  testing::TrustedTestCa trusted_ca_{sandbox_};
  fs::path program_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> manifest_requests_;
};

struct Download {
  std::vector<Json> events;
  std::expected<void, std::string> result;
};

class DownloadTest : public UpdaterTest {
 protected:
  Download download(const PendingUpdate& update, const UpdaterSettings& s) {
    Download d;
    // Every message passed to the callback is appended to d.events in arrival order.
    d.result = download_and_install(
        s, update, [&](const Json& message) { d.events.push_back(message); }, program_);
    return d;
  }

  PendingUpdate update_at(std::string url, std::string signature_file) {
    PendingUpdate u;
    u.version = "0.1.0";
    u.current_version = "0.0.54";
    u.url = std::move(url);
    // The signature field carries the base64 of the whole signature file text.
    u.signature = testing::base64(signature_file);
    return u;
  }

  // The total of chunkLength over all Progress events, which tests compare with the payload's
  // size.
  static std::uint64_t received(const Download& d) {
    std::uint64_t sum = 0;
    for (const Json& e : d.events) {
      if (e["event"] == "Progress") sum += e["data"]["chunkLength"].get<std::uint64_t>();
    }
    return sum;
  }

  // Started first, Finished last, Progress pieces of some bytes between.
  static void expect_event_order(const Download& d) {
    // Four is the minimum of Started, two Progress events and Finished.
    ASSERT_GE(d.events.size(), 4u);
    EXPECT_EQ(d.events.front()["event"], "Started");
    // The dump is compared, so Finished must carry no data field.
    EXPECT_EQ(d.events.back().dump(), R"({"event":"Finished"})");
    for (std::size_t i = 1; i + 1 < d.events.size(); ++i) {
      EXPECT_EQ(d.events[i]["event"], "Progress") << d.events[i].dump();
      EXPECT_GT(d.events[i]["data"]["chunkLength"].get<std::uint64_t>(), 0u);
    }
  }

  // A death test's child on Windows runs the test again from its start, in a
  // sandbox of its own: a path the parent looks at reaches the child through
  // the environment.
  fs::path path_seen_by_both(const char* variable, const fs::path& own) {
    // A non-empty inherited value means this is the child, which uses the parent's path. Otherwise
    // the path is set in the sandbox's environment for a child to inherit.
    if (const char* inherited = std::getenv(variable); inherited && *inherited) return inherited;
    sandbox_.set_env(variable, own.string().c_str());
    return own;
  }
};

}  // namespace brelvix::updater
