// detect_installations on a large HKEY_CLASSES_ROOT without
// "Adobe.Illustrator\CurVer", so that source 2 lists every root subkey.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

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

// Warm: the registry file is unchanged between calls, so its parsed form is
// reused (goal: at most 3 ms). Cold: the file's modification time moves before
// every call, so each call parses it afresh (goal: at most 20 ms).
void BM_DetectInstallations_ProgIdFallback(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  brelvix::testing::Sandbox sandbox;
  sandbox.write_registry(classes_root_fixture());
  auto found = brelvix::detection::detect_installations();
  if (!found || found->size() != 1 || found->front().version != "29.0") {
    state.SkipWithError("the fixture did not yield the one expected installation");
    return;
  }
  long tick = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000 + ++tick, 0}};
      ::utimensat(AT_FDCWD, sandbox.registry_file().c_str(), times, 0);
      state.ResumeTiming();
    }
    auto result = brelvix::detection::detect_installations();
    benchmark::DoNotOptimize(result);
  }
  state.counters["subkeys"] = kClassesRootSubkeys;
  state.counters["goal_ms"] = cold ? 20 : 3;
}
BENCHMARK(BM_DetectInstallations_ProgIdFallback)
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
