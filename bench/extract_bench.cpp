// Unpacking a 100 MB package of 2,000 files: extract_zxp beside bsdtar -xf and
// unzip -q on the same file into the same disk, in one run.
//   cmake --build build --target brelvix_bench
//   build/brelvix_bench --benchmark_filter=Unpack
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>

#include "installer/install.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using namespace brelvix;

// The package, made once by python (contents) and Info-ZIP zip (Deflate -6),
// and kept in the build folder: each file holds 50 KB of random bytes, which
// do not compress, and 30 KB of text, which does.
const fs::path& package() {
  static const fs::path path = [] {
    fs::path dir = fs::path(BRELVIX_BINARY_DIR) / "bench-data";
    fs::path zxp = dir / "package-2000.zxp";
    if (fs::exists(zxp)) return zxp;
    fs::create_directories(dir);
    fs::path tree = dir / "package-tree";
    fs::remove_all(tree);
    auto made = platform::run_captured(
        "python3",
        {"-c",
         "import os, random, sys\n"
         "root = sys.argv[1]; rnd = random.Random(7)\n"
         "for i in range(2000):\n"
         "    d = os.path.join(root, 'CSXS' if i == 0 else f'assets/group{i % 40:02d}')\n"
         "    os.makedirs(d, exist_ok=True)\n"
         "    text = ''.join(f'line {j} of file {i}: brelvix panel asset\\n' for j in range(800))\n"
         "    data = rnd.randbytes(50 * 1024) + text.encode()[:30 * 1024]\n"
         "    open(os.path.join(d, f'file{i:04d}.bin'), 'wb').write(data)\n",
         tree.string()});
    if (!made || made->exit_code != 0)
      throw std::runtime_error("python3 is needed to make the package");
    auto zipped = platform::run_captured(
        "sh", {"-c", "cd \"$1\" && zip -q -r -6 \"$2\" .", "sh", tree.string(), zxp.string()});
    if (!zipped || zipped->exit_code != 0) throw std::runtime_error("Info-ZIP zip is needed");
    fs::remove_all(tree);
    return zxp;
  }();
  return path;
}

fs::path fresh_out(const char* name) {
  fs::path out = fs::path(BRELVIX_BINARY_DIR) / "bench-data" / name;
  fs::remove_all(out);
  return out;
}

template <class Unpack>
void run(benchmark::State& state, const char* name, Unpack unpack) {
  const fs::path& zxp = package();
  for (auto _ : state) {
    state.PauseTiming();
    fs::path out = fresh_out(name);
    state.ResumeTiming();
    unpack(zxp, out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(zxp)));
  fresh_out(name);
}

void tool(const std::string& program, const std::vector<std::string>& args) {
  auto ran = platform::run_captured(program, args);
  if (!ran || ran->exit_code != 0)
    throw std::runtime_error(program + " is needed and must succeed");
}

void BM_Unpack_extract_zxp(benchmark::State& state) {
  run(state, "out-extract_zxp", [&](const fs::path& zxp, const fs::path& out) {
    auto result = installer::extract_zxp(zxp, out);
    if (!result) state.SkipWithError(result.error().c_str());
  });
}

void BM_Unpack_bsdtar(benchmark::State& state) {
  run(state, "out-bsdtar", [](const fs::path& zxp, const fs::path& out) {
    fs::create_directories(out);
    tool("bsdtar", {"-xf", zxp.string(), "-C", out.string()});
  });
}

void BM_Unpack_unzip(benchmark::State& state) {
  run(state, "out-unzip", [](const fs::path& zxp, const fs::path& out) {
    tool("unzip", {"-q", zxp.string(), "-d", out.string()});
  });
}

BENCHMARK(BM_Unpack_extract_zxp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_Unpack_bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_Unpack_unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace
