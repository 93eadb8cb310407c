// Unpacking's peak memory: extract_zxp against a reading of the same archive
// on one thread, entry after entry, each in a fresh child process whose peak
// resident size (ru_maxrss) the system reports. The packages hold 100,000 or
// 300,000 folder entries, or as many empty files: entries that hold almost no
// data, so that only the reading ahead's own bookkeeping can grow.
//   cmake --build build --target brelvix_bench
//   build/brelvix_bench --benchmark_filter=UnpackMemory
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "installer/install.h"
#include "platform/file.h"
#include "platform/process.h"
#include "support/zip_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace brelvix;

fs::path bench_dir() { return fs::path(BRELVIX_BINARY_DIR) / "bench-data"; }

// Made once by python's zipfile and kept in the build folder: `count`
// entries in 100 folders, each a folder entry of its own or an empty file.
fs::path make_package(int count, bool folders) {
  fs::path zxp =
      bench_dir() / fmt::format("entries-{}-{}.zxp", count, folders ? "folders" : "empty");
  if (fs::exists(zxp)) return zxp;
  fs::create_directories(bench_dir());
  fs::path partial = zxp;
  partial += ".partial";
  auto made = platform::run_captured(
      "python3", {"-c",
                  "import sys, zipfile\n"
                  "path, count, folders = sys.argv[1], int(sys.argv[2]), sys.argv[3] == 'folders'\n"
                  "with zipfile.ZipFile(path, 'w') as z:\n"
                  "    for i in range(count):\n"
                  "        group = f'assets/group{i % 100:02d}'\n"
                  "        if folders:\n"
                  "            z.writestr(f'{group}/folder{i:06d}/', b'')\n"
                  "        else:\n"
                  "            z.writestr(f'{group}/empty{i:06d}.txt', b'')\n",
                  partial.string(), std::to_string(count), folders ? "folders" : "files"});
  if (!made || made->exit_code != 0)
    throw std::runtime_error("python3 is needed to make a package");
  fs::rename(partial, zxp);
  return zxp;
}

// One thread reads and writes each entry in turn: the least memory an
// unpacking of the archive can take.
void unpack_on_one_thread(const fs::path& zxp, const fs::path& dest) {
  auto file = platform::File::open_read(zxp);
  if (!file) throw std::runtime_error("cannot open the package");
  auto archive = zip::Archive::open(std::move(*file));
  if (!archive) throw std::runtime_error(archive.error());
  std::vector<char> buffer(1 << 18);
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->open_entry(i);
    if (!entry) throw std::runtime_error(entry.error());
    fs::path target = dest / entry->name();
    if (entry->name().ends_with('/')) {
      fs::create_directories(target);
      continue;
    }
    fs::create_directories(target.parent_path());
    auto out = platform::File::create(target);
    if (!out) throw std::runtime_error("cannot create a file");
    for (;;) {
      auto n = entry->read(std::span<char>(buffer));
      if (!n) throw std::runtime_error(n.error());
      if (*n == 0) break;
      if (!out->write_all(std::string_view(buffer.data(), *n))) {
        throw std::runtime_error("cannot write a file");
      }
    }
    if (!out->close()) throw std::runtime_error("cannot close a file");
  }
}

struct ChildRun {
  double peak_mib = 0;
  double seconds = 0;
};

// Runs `work` in a forked child and reports its peak resident size. The child
// starts as a copy of this process, so both sides of a comparison start alike.
ChildRun in_child(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int code = 0;
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      code = 1;
    }
    std::_Exit(code);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the unpacking child failed");
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {static_cast<double>(usage.ru_maxrss) / 1024.0, seconds};  // ru_maxrss is in KiB
}

void BM_UnpackMemory(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool folders = state.range(1) == 1;
  const fs::path zxp = make_package(count, folders);
  const fs::path out = bench_dir() / "out-memory";
  ChildRun subject, baseline;
  for (auto _ : state) {
    fs::remove_all(out);
    baseline = in_child([&] { unpack_on_one_thread(zxp, out); });
    fs::remove_all(out);
    subject = in_child([&] {
      auto result = installer::extract_zxp(zxp, out);
      if (!result) throw std::runtime_error(result.error());
    });
    fs::remove_all(out);
  }
  state.counters["peak_MiB"] = subject.peak_mib;
  state.counters["one_thread_MiB"] = baseline.peak_mib;
  state.counters["above_MiB"] = subject.peak_mib - baseline.peak_mib;
  state.counters["s"] = subject.seconds;
  state.counters["one_thread_s"] = baseline.seconds;
  state.counters["package_MB"] = static_cast<double>(fs::file_size(zxp)) / 1e6;
}
BENCHMARK(BM_UnpackMemory)
    ->ArgNames({"entries", "folders"})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Args({300000, 1})
    ->Args({300000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
