// The file log's cost per record and the registry's cost per value read.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "interleave.h"
#include "logging/file_logger.h"
#include "platform/registry.h"
#include "support/sandbox.h"
#include "support/time.h"

namespace {

using namespace brelvix;

// One log folder for the process, stored in LOG_FILE_PATH as start-up does
// (the cell is filled once per process, so every log benchmark shares it).
const platform::Path& log_folder() {
  static const auto sandbox = std::make_unique<testing::Sandbox>();
  static const platform::Path folder = [] {
    platform::Path dir = sandbox->local_app_data() / "ZerozovAdidodAdozuziro/logs";
    std::filesystem::create_directories(dir);
    logging::set_log_file_path(dir / "installer.log");
    return dir;
  }();
  return folder;
}

const log::Record kRecord{log::Level::Info, "qbauzlc_jqecrj_installer::installer",
                          "Downloaded 1048576 bytes"};

void BM_FileLoggerLog(benchmark::State& state) {
  log_folder();
  for (auto _ : state) logging::FileLogger::log(kRecord);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileLoggerLog);

// Records per second of FileLogger::log on one thread against a loop that
// only opens, appends the same line and closes, per record: the ratio of the
// rates (goal: at least 0.95).
void BM_FileLoggerVsOpenWriteClose(benchmark::State& state) {
  const platform::Path floor_file = log_folder() / "floor.log";
  const std::string line =
      "[2025-03-07 09:15:02.481] [INFO] qbauzlc_jqecrj_installer::installer: Downloaded 1048576 "
      "bytes\n";
  constexpr int kRecords = 100;
  bench::Sample logger = [] {
    return bench::seconds_of([] {
      for (int i = 0; i < kRecords; ++i) logging::FileLogger::log(kRecord);
    });
  };
  bench::Sample floor = [&] {
    return bench::seconds_of([&] {
      for (int i = 0; i < kRecords; ++i) {
        int fd = ::open(floor_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
        ::close(fd);
      }
    });
  };
  for (auto _ : state) {
    bench::report(state, bench::interleaved(static_cast<int>(state.range(0)), logger, floor, true),
                  0.95);
  }
}
BENCHMARK(BM_FileLoggerVsOpenWriteClose)->Arg(800)->Iterations(1)->Unit(benchmark::kMillisecond);

// The stamp of one record: a reading of the clock and its local time to the
// millisecond, the part of a record's cost that the floor does not have.
void BM_LogStamp(benchmark::State& state) {
  timefmt::StampBuffer buffer;
  for (auto _ : state) {
    benchmark::DoNotOptimize(timefmt::format_local_stamp(timefmt::Clock::now(), buffer));
  }
}
BENCHMARK(BM_LogStamp);

// Open a key and read one value, as detection does per candidate; the file
// holds `range(0)` other keys besides.
void BM_RegistryValueRead(benchmark::State& state) {
  testing::Sandbox sandbox;
  std::string body;
  for (int i = 0; i < state.range(0); ++i) {
    body += fmt::format("[HKEY_CLASSES_ROOT\\.ext{}]\n@=\"file{}\"\n\n", i, i);
  }
  body +=
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Adobe\\Illustrator\\29.0]\n"
      "\"InstallPath\"=\"C:\\\\Program Files\\\\Adobe\\\\Adobe Illustrator 2025\"\n";
  sandbox.write_registry(body);
  for (auto _ : state) {
    auto key = platform::registry::open_key(platform::registry::Root::LocalMachine,
                                            "SOFTWARE\\Adobe\\Illustrator\\29.0");
    auto value = platform::registry::read_text_value(*key, "InstallPath");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_RegistryValueRead)->Arg(10)->Arg(20000);

}  // namespace
