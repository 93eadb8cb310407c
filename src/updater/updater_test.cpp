/*
 * Drives the self-updater against local servers from the shared fixture: check() fetching and
 * reading a manifest, read_manifest choosing this machine's entry, download_and_install verifying
 * a minisign signature before it replaces the program or starts an installer, and the
 * configuration and reply helpers. UpdaterTest cases look at the result, the manifest requests the
 * fixture records and the log text. DownloadTest cases look at the progress events, the program
 * file and its folder. Every failure case asserts the error text, whose first words name the stage
 * that failed: fetch, read, download, verify or install.
 */
#include "updater/updater_test_fixture.h"

#include <chrono>
#include <thread>

#include "platform/self_process.h"
#include "support/exit_marker.h"

namespace brelvix::updater {
namespace {

// Each field of the update is traced back to the manifest: version, URL and signature from
// manifest_for's arguments, date and notes from the entries it adds, raw_json as the whole object,
// and current_version from the settings.
TEST_F(UpdaterTest, CheckOffersANewerVersion) {
  LocalServer server;
  std::string sig = testing::base64(testing::sign(update_key(), new_program(), "t"));
  Json manifest = manifest_for("0.1.0", server.url("/payload"), sig);
  // Indented text still reads back equal to the object, since raw_json is compared as parsed JSON,
  // not as bytes.
  serve_manifest(server, manifest.dump(2));

  auto result = check(settings(server.url("/latest.json")));
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->has_value());
  const PendingUpdate& update = **result;
  EXPECT_EQ(update.version, "0.1.0");
  EXPECT_EQ(update.current_version, "0.0.54");
  EXPECT_EQ(update.date, "2026-01-02T03:04:05Z");
  EXPECT_EQ(update.body, "Faster installs");
  EXPECT_EQ(update.raw_json, manifest);
  EXPECT_EQ(update.url, server.url("/payload"));
  EXPECT_EQ(update.signature, sig);

  // A single request, with its recorded type and user agent; the agent's version is the running
  // one, not the offered one.
  ASSERT_EQ(manifest_requests_.size(), 1u);
  EXPECT_EQ(manifest_requests_[0].first, "application/json");
  EXPECT_EQ(manifest_requests_[0].second, "brelvix-plugin-installer-updater/0.0.54");
  // The platform key is target_os and arch joined by a hyphen.
  EXPECT_NE(
      log_text().find(
          "[DEBUG] brelvix_updater: Searching for updater target 'linux-x86_64' in release data\n"),
      std::string::npos)
      << log_text();
}

// With no platforms object the top-level url and signature serve every machine, and absent
// pub_date and notes read as no value rather than empty text.
TEST_F(UpdaterTest, CheckAcceptsOnePayloadForEveryPlatform) {
  LocalServer server;
  serve_manifest(server, R"({"version":"1.0.0","url":"https://127.0.0.1/p","signature":"c2ln"})");
  auto result = check(settings(server.url("/latest.json")));
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->url, "https://127.0.0.1/p");
  EXPECT_EQ((*result)->date, std::nullopt);
  EXPECT_EQ((*result)->body, std::nullopt);
}

// Under semantic-version precedence a pre-release ranks below its release and build metadata is
// ignored, so 0.0.54-rc.1 is older than 0.0.54 and 0.0.54+build.3 equals it; status 204 means no
// update even though its manifest offers 9.9.9.
TEST_F(UpdaterTest, CheckFindsNothingNewer) {
  struct Case {
    const char* name;
    int status;
    const char* version;
  };
  const Case cases[] = {
      {"no content", 204, "9.9.9"},
      {"the same version", 200, "0.0.54"},
      {"a lower version", 200, "0.0.53"},
      {"a pre-release of the running version", 200, "0.0.54-rc.1"},
      {"the running version with build metadata", 200, "0.0.54+build.3"},
  };
  for (const Case& c : cases) {
    LocalServer server;
    serve_manifest(server, manifest_for(c.version, server.url("/payload"), "c2ln").dump(),
                   c.status);
    auto result = check(settings(server.url("/latest.json")));
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
    EXPECT_FALSE(result->has_value()) << c.name;
  }
}

TEST_F(UpdaterTest, CheckRefusesWhatIsNotAnUpdate) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;  // after "Failed to "
  };
  // A manifest entry only for windows-x86_64 names the missing linux-x86_64 key, and a NUL byte
  // plus a second object after a valid manifest make the whole body not JSON, so trailing bytes
  // are not ignored.
  const Case cases[] = {
      {"a server error", 500, "{}", "fetch the update manifest: {url} answered with status 500"},
      {"a not-found page", 404, "{}", "fetch the update manifest: {url} answered with status 404"},
      {"no entry for this platform", 200,
       manifest_for("0.1.0", "https://127.0.0.1/p", "c2ln", "windows-x86_64").dump(),
       "read the update manifest: no platform entry for 'linux-x86_64'"},
      {"an entry without a signature", 200,
       R"({"version":"0.1.0","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/p"}}})",
       "read the update manifest: the payload's `url` or `signature` is missing"},
      {"no payload at all", 200, R"({"version":"0.1.0"})",
       "read the update manifest: the payload's `url` or `signature` is missing"},
      {"a body that is not JSON", 200, "<html>", "read the update manifest: the body is not JSON"},
      {"a manifest followed by a NUL byte and another", 200,
       manifest_for("0.1.0", "https://127.0.0.1/p", "c2ln").dump() + std::string("\0{}", 3),
       "read the update manifest: the body is not JSON"},
      {"a JSON list", 200, "[1]", "read the update manifest: the body is not a JSON object"},
      {"a version that is not semantic", 200,
       manifest_for("1.0", "https://127.0.0.1/p", "c2ln").dump(),
       "read the update manifest: invalid semantic version '1.0': expected MAJOR.MINOR.PATCH"},
      {"notes that are not a text", 200,
       R"({"version":"0.1.0","notes":5,"url":"https://127.0.0.1/p","signature":"c2ln"})",
       "read the update manifest: `notes` is not a text"},
  };
  for (const Case& c : cases) {
    LocalServer server;
    serve_manifest(server, c.body, c.status);
    std::string url = server.url("/latest.json");
    auto result = check(settings(url));
    ASSERT_FALSE(result.has_value()) << c.name;
    std::string expected = "Failed to " + c.error;
    // Only the first {url} is replaced; 5 is that placeholder's length.
    if (auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, url);
    EXPECT_EQ(result.error(), expected) << c.name;
  }
  // Fetch failures are also logged at error level.
  EXPECT_NE(log_text().find("[ERROR] brelvix_updater: Failed to fetch the update manifest: "),
            std::string::npos);
}

// The scheme is refused before any connection: no request is recorded and the error names the
// address.
TEST_F(UpdaterTest, CheckRefusesAPlainHttpServer) {
  LocalServer server(LocalServer::Kind::PlainHttp);
  serve_manifest(server, manifest_for("0.1.0", "https://127.0.0.1/p", "c2ln").dump());
  std::string url = server.url("/latest.json");
  auto result = check(settings(url));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "Failed to fetch the update manifest: the address " + url + " does not use https");
  EXPECT_TRUE(manifest_requests_.empty());
}

// A CA that signed none of the test servers' certificates.
constexpr std::string_view kUnrelatedCa = R"(-----BEGIN CERTIFICATE-----
MIIBnzCCAUWgAwIBAgIUIZM4uvtVy3+95nrOminhCcVkRqMwCgYIKoZIzj0EAwIw
HDEaMBgGA1UEAwwRVW5yZWxhdGVkIFRlc3QgQ0EwIBcNMjYxMjE2MTUwODQ1WhgP
MjEyNjExMjIxNTA4NDVaMBwxGjAYBgNVBAMMEVVucmVsYXRlZCBUZXN0IENBMFkw
EwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEWHGkchfo9Rrzuzi8+neBJOi7hs3Yy+LV
kdtGUpSaRKWidWrrSAXJ6FAB8/LdFS0RjNJKGrCH45V975nTdkHJdaNjMGEwHQYD
VR0OBBYEFFfiepoaO9mFK/QdUrAIVor33nBgMB8GA1UdIwQYMBaAFFfiepoaO9mF
K/QdUrAIVor33nBgMA8GA1UdEwEB/wQFMAMBAf8wDgYDVR0PAQH/BAQDAgEGMAoG
CCqGSM49BAMCA0gAMEUCIBrDJ6XAQLgUpxR1quNjkPY32xnDLjRByVvXY+N9Gemn
AiEAx8Echp9MbP5u5Dm2g0nP8qYeXyOAPXKAV/RJa/j0D0M=
-----END CERTIFICATE-----
)";

// Trusting only a CA that did not sign the server's certificate, the check
// asks nothing; the same server, once its own CA is trusted, answers.
// Certificates of another host or of no CA at all: updater_posix_test.cpp.
TEST_F(UpdaterTest, CheckRefusesAServerThatNoTrustedCaSigned) {
  // One server, two trust settings: refused while only an unrelated CA is trusted, answered once
  // the fixture's own CA is, so the first refusal comes from trust alone.
  fs::path unrelated = sandbox_.root() / "unrelated-ca.pem";
  brelvix::testing::write_file(unrelated, kUnrelatedCa);
  LocalServer server;
  serve_manifest(server, manifest_for("0.1.0", "https://127.0.0.1/p", "c2ln").dump());
  std::string url = server.url("/latest.json");

  sandbox_.set_env("CURL_CA_BUNDLE", unrelated.string().c_str());
  auto refused = check(settings(url));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("Failed to fetch the update manifest: request to " + url +
                                          " failed: "))
      << refused.error();
  // No request recorded: the refusal happened before the server saw any.
  EXPECT_TRUE(manifest_requests_.empty());

  sandbox_.set_env("CURL_CA_BUNDLE",
                   brelvix::testing::test_certificates().ca_file.string().c_str());
  auto answered = check(settings(url));
  ASSERT_TRUE(answered.has_value()) << answered.error();
  EXPECT_EQ(manifest_requests_.size(), 1u);
}

// For a windows program with the nsis kind, the kind's key is looked up before the plain platform
// key: with both present its entry wins, with only the plain one the plain entry is used.
TEST_F(UpdaterTest, CheckPrefersTheInstallerKindsEntry) {
  UpdaterSettings windows = settings("");
  windows.target_os = "windows";
  windows.installer_kind = "nsis";
  Json both = manifest_for("0.1.0", "https://127.0.0.1/plain", "c2ln", "windows-x86_64");
  both["platforms"]["windows-x86_64-nsis"] = {{"url", "https://127.0.0.1/nsis"},
                                              {"signature", "c2ln"}};

  auto update = read_manifest(windows, both.dump());
  ASSERT_TRUE(update.has_value() && update->has_value());
  EXPECT_EQ((*update)->url, "https://127.0.0.1/nsis");

  auto only_plain = read_manifest(
      windows, manifest_for("0.1.0", "https://127.0.0.1/plain", "c2ln", "windows-x86_64").dump());
  ASSERT_TRUE(only_plain.has_value() && only_plain->has_value());
  EXPECT_EQ((*only_plain)->url, "https://127.0.0.1/plain");

  std::string log = log_text();
  std::string first = "Searching for updater target 'windows-x86_64-nsis' in release data\n";
  std::string second = "Searching for updater target 'windows-x86_64' in release data\n";
  // The last search for the nsis key belongs to the second read; the plain key must be logged
  // after it, which shows the order of the lookup.
  std::size_t last_first = log.rfind(first);
  ASSERT_NE(last_first, std::string::npos) << log;
  EXPECT_NE(log.find(second, last_first), std::string::npos) << log;
}

// The full path: check, then download, then replace; afterwards the program's folder holds only
// the program, so no temporary file is left beside it.
TEST_F(DownloadTest, AGenuineUpdateReplacesTheProgram) {
  const std::string payload = new_program();
  LocalServer server;
  serve_payload(server, payload);
  serve_manifest(server, manifest_for("0.1.0", server.url("/payload"),
                                      testing::base64(testing::sign(update_key(), payload, "t")))
                             .dump());

  auto checked = check(settings(server.url("/latest.json")));
  ASSERT_TRUE(checked.has_value() && checked->has_value());
  Download d = download(**checked, settings(server.url("/latest.json")));
  ASSERT_TRUE(d.result.has_value()) << d.result.error();

  expect_event_order(d);
  EXPECT_EQ(d.events.front().dump(),
            fmt::format(R"({{"event":"Started","data":{{"contentLength":{}}}}})", payload.size()));
  // rfind with position 0 can only match at the start, so this tests a prefix.
  EXPECT_EQ(d.events[1].dump().rfind(R"({"event":"Progress","data":{"chunkLength":)", 0), 0u);
  EXPECT_EQ(received(d), payload.size());

  EXPECT_EQ(brelvix::testing::read_file(program_), payload);
  EXPECT_EQ(program_folder(), std::vector<fs::path>{program_});
}

// The chunked address sends no Content-Length, so Started reports null, and the payload is still
// received and installed whole.
TEST_F(DownloadTest, ALegacySignatureWithoutContentLength) {
  const std::string payload = new_program();
  LocalServer server;
  serve_payload(server, payload);

  Download d = download(
      update_at(server.url("/payload-chunked"), testing::sign(update_key(), payload, "l", true)),
      settings(""));
  ASSERT_TRUE(d.result.has_value()) << d.result.error();
  expect_event_order(d);
  EXPECT_EQ(d.events.front().dump(), R"({"event":"Started","data":{"contentLength":null}})");
  EXPECT_EQ(received(d), payload.size());
  EXPECT_EQ(brelvix::testing::read_file(program_), payload);
}

// What must not pass for `payload`, signed by update_key(): the bytes served,
// the signature file offered for them, and the start of the refusal after
// "Failed to verify the update's signature: ".
struct Tampered {
  const char* name;
  std::string served;
  std::string signature_file;
  std::string error;
};

// Builds the tampered cases from one genuine signature; the flip changes bit 0x20 of the middle
// byte, e.g. byte 5 of a 10-byte payload.
std::vector<Tampered> tampered_updates(const std::string& payload) {
  std::string flipped = payload;
  flipped[payload.size() / 2] ^= 0x20;
  const std::string genuine = testing::sign(update_key(), payload, "timestamp:3 file:new");
  // Splits text at each newline; a final newline adds no empty piece, and text without one still
  // keeps its last line. For "a\nb\n": pieces a and b, then s reaches the size and the loop ends.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t s = 0, nl; s < text.size(); s = nl + 1) {
      nl = text.find('\n', s);
      out.push_back(text.substr(s, nl - s));
      if (nl == std::string::npos) break;
    }
    return out;
  };
  // Puts the lines back with a newline after each, as a signature file has.
  auto join = [](const std::vector<std::string>& l) {
    return fmt::format("{}\n", fmt::join(l, "\n"));
  };
  std::vector<std::string> tc = lines(genuine);
  // The third line of a minisign file is its trusted comment; one changed character must break the
  // global signature over it.
  tc[2] = "trusted comment: timestamp:3 file:nex";
  std::vector<std::string> wrong_id = lines(genuine);
  std::string raw = minisign::decode_base64(wrong_id[1]).value();
  // The second line decodes to the signature blob, whose bytes after the two-byte algorithm hold
  // the key id; flipping byte 5 changes the id, not the signature bytes.
  raw[5] ^= 0x01;
  wrong_id[1] = testing::base64(raw);
  // Each error is only a prefix; the rest of each message is not checked.
  return {
      {"a flipped byte in the payload", flipped, genuine,
       "the signature does not match the downloaded data"},
      {"the payload cut short", payload.substr(0, payload.size() - 1), genuine,
       "the signature does not match the downloaded data"},
      {"a byte added to the payload", payload + '\0', genuine,
       "the signature does not match the downloaded data"},
      {"a flipped byte in the trusted comment", payload, join(tc),
       "the trusted comment's signature is not valid"},
      {"a signature of another key", payload, testing::sign(other_key(), payload, "t"),
       "the signature's key id "},
      {"a wrong key id", payload, join(wrong_id), "the signature's key id "},
      {"a truncated signature", payload, genuine.substr(0, genuine.size() - 40),
       "the signature is not a minisign signature: "},
  };
}

// Each case gets a fresh server; whatever the refusal, the events keep their order and the old
// program stays in place.
TEST_F(DownloadTest, AnyDoubtAboutTheSignatureLeavesTheOldProgram) {
  const std::string payload = new_program();
  const std::string genuine = testing::sign(update_key(), payload, "timestamp:3 file:new");
  for (const Tampered& c : tampered_updates(payload)) {
    LocalServer server;
    serve_payload(server, c.served);
    Download d = download(update_at(server.url("/payload"), c.signature_file), settings(""));
    ASSERT_FALSE(d.result.has_value()) << c.name;
    EXPECT_TRUE(d.result.error().starts_with("Failed to verify the update's signature: " + c.error))
        << c.name << ": " << d.result.error();
    expect_event_order(d);
    expect_old_program_in_place();
  }
  // The text of a signature cut short inside the manifest.
  LocalServer server;
  serve_payload(server, payload);
  PendingUpdate cut = update_at(server.url("/payload"), genuine);
  // Three characters fewer make the manifest's base64 text undecodable, so it is refused as base64
  // before it is read as a signature.
  cut.signature.resize(cut.signature.size() - 3);
  Download d = download(cut, settings(""));
  ASSERT_FALSE(d.result.has_value());
  EXPECT_EQ(d.result.error(),
            "Failed to verify the update's signature: the signature is not valid base64");
  expect_old_program_in_place();
}

// Both failures come before the download starts, so not even a Started event is sent; each error
// names the address.
TEST_F(DownloadTest, AFailedDownloadLeavesTheOldProgram) {
  const std::string payload = new_program();
  const std::string sig = testing::sign(update_key(), payload, "t");
  LocalServer server;
  serve_payload(server, payload);
  LocalServer plain(LocalServer::Kind::PlainHttp);
  serve_payload(plain, payload);

  Download missing = download(update_at(server.url("/nothing-here"), sig), settings(""));
  ASSERT_FALSE(missing.result.has_value());
  EXPECT_EQ(missing.result.error(),
            fmt::format("Failed to download the update: {} answered with status 404",
                        server.url("/nothing-here")));
  EXPECT_TRUE(missing.events.empty());

  Download http = download(update_at(plain.url("/payload"), sig), settings(""));
  ASSERT_FALSE(http.result.has_value());
  EXPECT_EQ(http.result.error(),
            fmt::format("Failed to download the update: the address {} does not use https",
                        plain.url("/payload")));
  EXPECT_TRUE(http.events.empty());
  expect_old_program_in_place();
}

TEST_F(DownloadTest, AFailedReplacementLeavesNothingBehind) {
  const std::string payload = new_program();
  LocalServer server;
  serve_payload(server, payload);
  // A folder where the program should be: the rename over it fails.
  fs::remove(program_);
  // A non-empty folder cannot be replaced by renaming a file over it; afterwards the folder and
  // its content remain and no new file is left in the program's folder.
  fs::create_directories(program_ / "keep");

  Download d = download(
      update_at(server.url("/payload"), testing::sign(update_key(), payload, "t")), settings(""));
  ASSERT_FALSE(d.result.has_value());
  EXPECT_TRUE(d.result.error().starts_with("Failed to install the update: could not move "))
      << d.result.error();
  EXPECT_TRUE(fs::is_directory(program_ / "keep"));
  EXPECT_EQ(program_folder(), std::vector<fs::path>{program_});
}

// With an installer kind, the verified payload is an installer that is started
// in passive mode from the temporary-files folder, and the program ends.
TEST_F(DownloadTest, AnInstallerIsStartedAndTheProgramEnds) {
  // The fast style forks and runs the statement in the child directly, so the child shares the
  // set-up done above.
  GTEST_FLAG_SET(death_test_style, "fast");
  fs::path record = path_seen_by_both("BRELVIX_TEST_INSTALLER_RECORD",
                                      sandbox_.root() / "installer-ran");
  // Other threads may still be running: no exit handler runs as the program ends.
  fs::path handlers_ran = path_seen_by_both("BRELVIX_TEST_EXIT_HANDLERS_RAN",
                                            sandbox_.root() / "exit-handlers-ran");
  const std::string installer = testing::recording_installer(sandbox_, record);
  LocalServer server;
  serve_payload(server, installer);
  UpdaterSettings s = settings("");
  s.installer_kind = "nsis";
  PendingUpdate u = update_at(server.url("/payload"), testing::sign(update_key(), installer, "t"));

  // The statement must not finish: the install call itself ends the child with code 0.
  EXPECT_EXIT(
      {
        brelvix::testing::create_file_on_exit(handlers_ran);
        (void)download_and_install(
            s, u, [](const Json&) {}, program_);
      },
      ::testing::ExitedWithCode(0), "");
  // A bound, not a timing: a loaded machine (or Wine) may take a while to start it.
  for (int i = 0; i < 3000 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The installer runs outside the ended child, so the parent waits for its record; it must have
  // been given only the passive-mode argument /P, and the program file keeps its old bytes.
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(testing::recorded_arguments(record), std::vector<std::string>{"/P"});
  EXPECT_EQ(brelvix::testing::read_file(program_), kOldProgram);
  EXPECT_FALSE(fs::exists(handlers_ran));
}

// An installer that fails its check is neither started nor left in the
// temporary-files folder, and the program goes on.
TEST_F(DownloadTest, AnInstallerInDoubtIsNeverStarted) {
  // Each tampered case, applied to an installer: the Finished event still comes last, nothing
  // stays in the temporary-files folder, and no record shows the installer ran.
  fs::path record = sandbox_.root() / "installer-ran";
  const std::string installer = testing::recording_installer(sandbox_, record);
  UpdaterSettings s = settings("");
  s.installer_kind = "nsis";
  // The folder is expected empty after every case, so it must hold nothing else during the test.
  const platform::Path temp = platform::temp_dir().value();
  for (const Tampered& c : tampered_updates(installer)) {
    LocalServer server;
    serve_payload(server, c.served);
    Download d = download(update_at(server.url("/payload"), c.signature_file), s);
    ASSERT_FALSE(d.result.has_value()) << c.name;
    EXPECT_TRUE(d.result.error().starts_with("Failed to verify the update's signature: " + c.error))
        << c.name << ": " << d.result.error();
    EXPECT_EQ(d.events.back().dump(), R"({"event":"Finished"})") << c.name;
    EXPECT_TRUE(fs::is_empty(temp)) << c.name;
    EXPECT_FALSE(fs::exists(record)) << c.name;
    expect_old_program_in_place();
  }
}

// The check's reply as the page reads it.
TEST_F(UpdaterTest, TheCheckReplyNamesTheKeptUpdate) {
  LocalServer server;
  // The manifest's entry uses this build's own key, so the check finds an update whatever the
  // platform.
  const std::string this_system = fmt::format("{}-{}", platform::target_os(), platform::target_arch());
  Json manifest = manifest_for("0.1.0", server.url("/payload"), "c2ln", this_system.c_str());
  serve_manifest(server, manifest.dump());

  // Settings from a configuration take the OS and arch from the build and set no installer kind.
  auto s = settings_from_config(
      Json{{"endpoints", {server.url("/latest.json")}}, {"pubkey", update_key().pubkey_base64}},
      "0.0.54");
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_EQ(s->target_os, platform::target_os());
  EXPECT_EQ(s->arch, platform::target_arch());
  EXPECT_EQ(s->installer_kind, std::nullopt);

  auto found = check(*s);
  ASSERT_TRUE(found.has_value() && found->has_value());
  // The reply echoes the request id as rid, uses the page's camel-case names and carries the whole
  // manifest as rawJson.
  EXPECT_EQ(update_reply(**found, 3).dump(),
            fmt::format(R"({{"rid":3,"currentVersion":"0.0.54","version":"0.1.0",)"
                        R"("date":"2026-01-02T03:04:05Z","body":"Faster installs","rawJson":{}}})",
                        manifest.dump()));
}

// Each broken configuration is refused with a message naming the field at fault, and an unknown
// command is refused by its name.
TEST(UpdaterCommands, RefusesABrokenConfiguration) {
  const std::pair<Json, const char*> cases[] = {
      {Json::array(), "Invalid updater configuration: not an object"},
      {{{"pubkey", "k"}}, "Invalid updater configuration: `endpoints` is not a list"},
      {{{"endpoints", {1}}, {"pubkey", "k"}},
       "Invalid updater configuration: an endpoint is not a text"},
      {{{"endpoints", {"https://x"}}}, "Invalid updater configuration: `pubkey` is not a text"},
  };
  for (const auto& [config, error] : cases) {
    auto s = settings_from_config(config, "0.0.54");
    ASSERT_FALSE(s.has_value()) << config.dump();
    EXPECT_EQ(s.error(), error);
  }
  EXPECT_EQ(unsupported_command_error("plugin:updater|download"),
            "Command plugin:updater|download is not supported by Brelvix Plugin Installer");
}

}  // namespace
}  // namespace brelvix::updater
