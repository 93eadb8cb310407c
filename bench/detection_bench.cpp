// detect_installations on a large HKEY_CLASSES_ROOT without
// "Adobe.Illustrator\CurVer", so that source 2 lists every root subkey.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "detection/detect.h"
#include "support/sandbox.h"

namespace {

constexpr int kClassesRootSubkeys = 20'000;

// 20,000 subkeys in all: file-type and class entries with a default value,
// and three Illustrator ProgIDs with their open commands (no CurVer).
std::string classes_root_fixture() {
  std::string body;
  body.reserve(static_cast<size_t>(kClassesRootSubkeys) * 64);
  const int prog_ids[] = {27, 28, 29};
  for (int major : prog_ids) {
    body += fmt::format(
        "[HKEY_CLASSES_ROOT\\Adobe.Illustrator.{0}\\shell\\open\\command]\n"
        "@=\"\\\"C:\\\\Program Files\\\\Adobe\\\\Adobe Illustrator 20{1}\\\\Support "
        "Files\\\\Contents\\\\Windows\\\\Illustrator.exe\\\" \\\"%1\\\"\"\n\n",
        major, major - 4);
  }
  for (int i = 0; i < kClassesRootSubkeys - 3; ++i) {
    if (i % 2 == 0) {
      body += fmt::format("[HKEY_CLASSES_ROOT\\.ext{}]\n@=\"Vendor.Type.{}\"\n\n", i, i);
    } else {
      body += fmt::format("[HKEY_CLASSES_ROOT\\Vendor.Type.{}]\n@=\"Type {}\"\n\n", i, i);
    }
  }
  return body;
}

void BM_DetectInstallations_ProgIdFallback(benchmark::State& state) {
  brelvix::testing::Sandbox sandbox;
  sandbox.write_registry(classes_root_fixture());
  auto found = brelvix::detection::detect_installations();
  if (!found || found->size() != 1 || found->front().version != "29.0") {
    state.SkipWithError("the fixture did not yield the one expected installation");
    return;
  }
  for (auto _ : state) {
    auto result = brelvix::detection::detect_installations();
    benchmark::DoNotOptimize(result);
  }
  state.counters["subkeys"] = kClassesRootSubkeys;
}
BENCHMARK(BM_DetectInstallations_ProgIdFallback)->Unit(benchmark::kMillisecond);

}  // namespace
