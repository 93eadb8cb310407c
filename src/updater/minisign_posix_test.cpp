// The keys and signatures that the Windows tests make with libsodium, where
// the minisign tool cannot run, held to the tool here.

#include <gtest/gtest.h>

#include "support/updater_fixtures.h"
#include "updater/minisign.h"

namespace brelvix::updater::minisign {
namespace {

namespace fs = std::filesystem;
using updater::testing::base64;

// Signs with libsodium through the fixtures and has the minisign tool verify the result, for both
// a prehashed and a legacy signature. The tool must accept the genuine file and print its trusted
// comment, and it must refuse a copy with one extra byte.
TEST(SodiumSigner, TheToolAcceptsItsSignaturesAndRefusesThemForOtherData) {
  updater::testing::MinisignKey key = updater::testing::sodium_key("minisign_posix_test");
  const std::string payload = "#!/bin/sh\necho signed here\n" + std::string(5000, 'y');
  fs::path file = updater::testing::testing_temp_file(payload);
  fs::path other = updater::testing::testing_temp_file(payload + "z");
  // legacy true yields an "Ed" signature over the raw payload; false yields an "ED" one over its
  // hash.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    std::string sig = updater::testing::sodium_sign(key, payload, "timestamp:5 file:here", legacy);
    fs::path sig_file = updater::testing::testing_temp_file(sig);
    auto verify = [&](const fs::path& data) {
      return platform::run_captured("minisign", {"-V", "-p", key.public_file.string(), "-m",
                                                 data.string(), "-x", sig_file.string()});
    };
    auto good = verify(file);
    ASSERT_TRUE(good.has_value()) << good.error().message();
    EXPECT_EQ(good->exit_code, 0);
    EXPECT_NE(good->standard_output.find("Trusted comment: timestamp:5 file:here"),
              std::string::npos)
        << good->standard_output;
    auto bad = verify(other);
    ASSERT_TRUE(bad.has_value()) << bad.error().message();
    EXPECT_NE(bad->exit_code, 0);

    // The same signature, wrapped in base64 as manifests carry it, must also pass this library's
    // own check, so the tool and verify_base64 agree.
    EXPECT_TRUE(verify_base64(key.pubkey_base64, base64(sig), payload).has_value());
  }
}

}  // namespace
}  // namespace brelvix::updater::minisign
