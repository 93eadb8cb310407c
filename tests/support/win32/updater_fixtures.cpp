#include "support/updater_fixtures.h"

#include "support/win32/fixtures.h"

namespace brelvix::updater::testing {

// The C: drive of the run's own Wine prefix, which goes with the run: a
// death test's child, which ends without cleaning up, leaves nothing behind.
fs::path fixture_base() { return "C:\\"; }

// libcurl's Schannel code matches the host of a server verified through a CA
// file against the certificate's DNS names only, not its addresses.
std::string test_server_host() { return "localhost"; }

TrustedTestCa::TrustedTestCa(brelvix::testing::Sandbox& sandbox) {
  sandbox.set_env("NO_PROXY", "127.0.0.1,localhost");
  sandbox.set_env("no_proxy", "127.0.0.1,localhost");
  sandbox.set_env("CURL_CA_BUNDLE",
                  brelvix::testing::test_certificates().ca_file.string().c_str());
}

// The minisign tool is a Linux program, whose output Wine cannot hand back.
MinisignKey make_key(const std::string& name) { return sodium_key(name); }

std::string sign(const MinisignKey& key, std::string_view payload,
                 const std::string& trusted_comment, bool legacy) {
  return sodium_sign(key, payload, trusted_comment, legacy);
}

// The stand-in program, which records to the file that BRELVIX_RECORD_TO names.
std::string recording_installer(brelvix::testing::Sandbox& sandbox, const fs::path& record) {
  sandbox.set_env("BRELVIX_RECORD_TO", record.string().c_str());
  return brelvix::testing::read_file(brelvix::testing::win32::record_command_line_program());
}

// The record holds NUL-ended texts: "line", the command line, "crt <n>" and
// the n arguments the C runtime read, "shell <n>" and CommandLineToArgvW's.
std::vector<std::string> recorded_arguments(const fs::path& record) {
  std::vector<std::string> texts = texts_ended_by(record, '\0');
  auto group = [&](std::size_t at, const std::string& name) {
    if (at >= texts.size() || !texts[at].starts_with(name + " ")) {
      throw std::runtime_error("the record has no group " + name);
    }
    std::size_t count = std::stoul(texts[at].substr(name.size() + 1));
    if (at + 1 + count > texts.size()) throw std::runtime_error("the record is cut short");
    return std::vector<std::string>(texts.begin() + at + 1, texts.begin() + at + 1 + count);
  };
  if (texts.size() < 2 || texts[0] != "line") throw std::runtime_error("the record has no line");
  std::vector<std::string> crt = group(2, "crt");
  if (group(3 + crt.size(), "shell") != crt) {
    throw std::runtime_error("the C runtime and the shell read the command line differently");
  }
  return crt;
}

}  // namespace brelvix::updater::testing
