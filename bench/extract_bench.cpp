// Unpacking: extract_zxp against bsdtar -xf on the same file into a fresh
// folder on the same disk, interleaved in one run, for a 100 MB package of
// 2,000 files (goal: ratio at most 0.85) and for 2,000 tiny files (at most 0.70).
//   cmake --build build --target brelvix_bench
//   build/brelvix_bench --benchmark_filter=Unpack
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>

#include "installer/install.h"
#include "interleave.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using namespace brelvix;

// A package of 2,000 files in 41 folders, made once by python (contents) and
// Info-ZIP zip (Deflate -6) and kept in the build folder. A large file holds
// 50 KB of random bytes, which do not compress, and 30 KB of text, which does;
// a tiny one a line of text.
fs::path make_package(const char* name, bool tiny) {
  // Packages and scratch folders live under the build folder's bench-data. A package found at the
  // target path is returned as it is, without checking its contents, so it is made only once
  // across runs.
  fs::path dir = fs::path(BRELVIX_BINARY_DIR) / "bench-data";
  fs::path zxp = dir / name;
  if (fs::exists(zxp)) return zxp;
  fs::create_directories(dir);
  fs::path tree = dir / "package-tree";
  // The tree is emptied first so that files left by an interrupted earlier making do not end up in
  // the archive.
  fs::remove_all(tree);
  // The fixed seed gives the same random bytes on every making. File 0 goes to CSXS and file i to
  // assets/group(i % 40), giving 1 + 40 = 41 folders; file 41, for example, lands in group01.
  auto made = platform::run_captured(
      "python3", {"-c",
                  "import os, random, sys\n"
                  "root, tiny = sys.argv[1], sys.argv[2] == 'tiny'; rnd = random.Random(7)\n"
                  "for i in range(2000):\n"
                  "    d = os.path.join(root, 'CSXS' if i == 0 else f'assets/group{i % 40:02d}')\n"
                  "    os.makedirs(d, exist_ok=True)\n"
                  "    if tiny:\n"
                  "        data = f'export const n{i} = {i};\\n'.encode()\n"
                  "    else:\n"
                  "        text = ''.join(f'line {j} of file {i}: brelvix panel asset\\n' for j in "
                  "range(800))\n"
                  "        data = rnd.randbytes(50 * 1024) + text.encode()[:30 * 1024]\n"
                  "    open(os.path.join(d, f'file{i:04d}.bin'), 'wb').write(data)\n",
                  tree.string(), tiny ? "tiny" : "large"});
  if (!made || made->exit_code != 0)
    throw std::runtime_error("python3 is needed to make a package");
  // zip writes to a .partial name that is renamed only after zip succeeds, so the exists check
  // above never sees a half-written package. A leftover partial is removed first, since zip -r
  // adds to an archive that already exists.
  fs::path partial = zxp;
  partial += ".partial";
  fs::remove(partial);
  // The paths are passed as sh's $1 and $2 rather than spliced into the command text, so spaces in
  // them need no quoting. zip runs inside the tree, so the entry names are relative to it.
  auto zipped = platform::run_captured(
      "sh", {"-c", "cd \"$1\" && zip -q -r -6 \"$2\" .", "sh", tree.string(), partial.string()});
  if (!zipped || zipped->exit_code != 0) throw std::runtime_error("Info-ZIP zip is needed");
  fs::rename(partial, zxp);
  fs::remove_all(tree);
  return zxp;
}

// The function-local static makes the package on first use only, once per process, and every
// benchmark that asks shares it.
const fs::path& large_package() {
  static const fs::path path = make_package("package-2000.zxp", false);
  return path;
}

const fs::path& tiny_package() {
  static const fs::path path = make_package("package-2000-tiny-v2.zxp", true);
  return path;
}

// Removes anything at the path but does not create the folder; callers that need the folder to
// exist create it themselves.
fs::path fresh_out(const char* name) {
  fs::path out = fs::path(BRELVIX_BINARY_DIR) / "bench-data" / name;
  fs::remove_all(out);
  return out;
}

void tool(const std::string& program, const std::vector<std::string>& args) {
  auto ran = platform::run_captured(program, args);
  if (!ran || ran->exit_code != 0)
    throw std::runtime_error(program + " is needed and must succeed");
}

// Only the extract_zxp call is timed. The output is emptied before and after, outside the timing,
// so each sample starts on an empty folder. A failed extraction throws and ends the benchmark.
double unpack_with_extract_zxp(const fs::path& zxp) {
  fs::path out = fresh_out("out-extract_zxp");
  double seconds = bench::seconds_of([&] {
    auto result = installer::extract_zxp(zxp, out);
    if (!result) throw std::runtime_error(result.error());
  });
  fresh_out("out-extract_zxp");
  return seconds;
}

double unpack_with_bsdtar(const fs::path& zxp) {
  fs::path out = fresh_out("out-bsdtar");
  // bsdtar -C expects an existing folder, so it is made here, before the timing starts.
  fs::create_directories(out);
  double seconds = bench::seconds_of([&] {
    tool("bsdtar", {"-xf", zxp.string(), "-C", out.string()});
  });
  fresh_out("out-bsdtar");
  return seconds;
}

// Each benchmark iteration runs state.range(0) interleaved rounds, with extract_zxp as the subject
// and bsdtar as the reference. The ratio is extract_zxp's time over bsdtar's, so it is below 1
// when extract_zxp is faster.
void compare(benchmark::State& state, const fs::path& zxp, double goal) {
  for (auto _ : state) {
    bench::report(
        state,
        bench::interleaved(
            static_cast<int>(state.range(0)), [&] { return unpack_with_extract_zxp(zxp); },
            [&] { return unpack_with_bsdtar(zxp); }),
        goal);
  }
}

void BM_Unpack_Large_ExtractZxpVsBsdtar(benchmark::State& state) {
  compare(state, large_package(), 0.85);
}
void BM_Unpack_Tiny_ExtractZxpVsBsdtar(benchmark::State& state) {
  compare(state, tiny_package(), 0.70);
}
// There is a single iteration because the repetition happens inside interleaved. Real time is used
// because bsdtar runs as a child process, whose work this process's CPU time would not count.
BENCHMARK(BM_Unpack_Large_ExtractZxpVsBsdtar)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Unpack_Tiny_ExtractZxpVsBsdtar)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

template <class Unpack>
void run(benchmark::State& state, const char* name, Unpack unpack) {
  // Unlike compare, this uses plain per-iteration timing on the large package, with the emptying
  // of the folder paused out.
  const fs::path& zxp = large_package();
  for (auto _ : state) {
    state.PauseTiming();
    fs::path out = fresh_out(name);
    state.ResumeTiming();
    unpack(zxp, out);
  }
  // The bytes counted are the archive's compressed size per iteration, so the reported throughput
  // is of the package file, not of the unpacked data.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(zxp)));
  fresh_out(name);
}

void BM_Unpack_unzip(benchmark::State& state) {
  // unzip is measured alone rather than interleaved against a reference, so it reports no ratio or
  // goal.
  run(state, "out-unzip", [](const fs::path& zxp, const fs::path& out) {
    tool("unzip", {"-q", zxp.string(), "-d", out.string()});
  });
}
BENCHMARK(BM_Unpack_unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace
