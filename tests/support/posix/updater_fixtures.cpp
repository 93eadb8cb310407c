/*
 * Helpers for the updater tests: where fixtures live, the test server's host, curl's trust of the
 * test CA, minisign keys and signatures made by running the minisign tool, and an installer script
 * that records its arguments.
 */
#include "support/updater_fixtures.h"

#include <cstdlib>

namespace brelvix::updater::testing {

fs::path fixture_base() {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR is used unless it is unset or empty; then /tmp.
  return base && *base ? fs::path(base) : fs::path("/tmp");
}

std::string test_server_host() { return "127.0.0.1"; }

// The sandbox puts the environment back as it ends.
TrustedTestCa::TrustedTestCa(brelvix::testing::Sandbox& sandbox) {
  sandbox.set_env("CURL_CA_BUNDLE", brelvix::testing::test_certificates().ca_file.c_str());
  // Both spellings are set so that loopback requests go past any proxy.
  sandbox.set_env("NO_PROXY", "127.0.0.1,localhost");
  sandbox.set_env("no_proxy", "127.0.0.1,localhost");
}

MinisignKey make_key(const std::string& name) {
  fs::path d = fixture_dir() / "keys";
  fs::create_directories(d);
  MinisignKey key{d / (name + ".pub"), d / (name + ".key"), "", ""};
  run_tool("minisign",
           {"-G", "-f", "-W", "-p", key.public_file.string(), "-s", key.secret_file.string()});
  // -w0 keeps the base64 text on a single line.
  key.pubkey_base64 = run_tool("base64", {"-w0", key.public_file.string()});
  return key;
}

std::string sign(const MinisignKey& key, std::string_view payload,
                 const std::string& trusted_comment, bool legacy) {
  fs::path file = testing_temp_file(payload);
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> args = {"-S",         "-s",          key.secret_file.string(),
                                   "-m",         file.string(), "-x",
                                   sig.string(), "-t",          trusted_comment};
  // "-l" goes right after "-S", giving "-S -l -s ...".
  if (legacy) args.insert(args.begin() + 1, "-l");
  run_tool("minisign", args);
  return brelvix::testing::read_file(sig);
}

std::string recording_installer(brelvix::testing::Sandbox&, const fs::path& record) {
  // Writes each argument on its own line to a .part file and then renames that file into place, so
  // the record appears whole; recorded_arguments splits it at the newlines.
  return fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{}.part' && mv '{}.part' '{}'\n",
                     record.string(), record.string(), record.string());
}

std::vector<std::string> recorded_arguments(const fs::path& record) {
  return texts_ended_by(record, '\n');
}

}  // namespace brelvix::updater::testing
