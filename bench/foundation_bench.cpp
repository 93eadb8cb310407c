// The file log's cost per record and the registry's cost per value read.
#include <benchmark/benchmark.h>

#include "logging/file_logger.h"
#include "platform/registry.h"
#include "support/sandbox.h"

namespace {

using namespace brelvix;

void BM_FileLoggerLog(benchmark::State& state) {
  testing::Sandbox sandbox;
  std::filesystem::create_directories(sandbox.local_app_data() / "ZerozovAdidodAdozuziro/logs");
  const log::Record record{log::Level::Info, "qbauzlc_jqecrj_installer::installer",
                           "Downloaded 1048576 bytes"};
  for (auto _ : state) logging::FileLogger::log(record);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileLoggerLog);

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
