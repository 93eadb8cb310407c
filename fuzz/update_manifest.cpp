// The update manifest: read only from a JSON text, and a pending update names
// a newer version with a payload and its signature.

#include <cstdint>

#include "fuzz_support.h"
#include "json_grammar.h"
#include "updater/semver.h"
#include "updater/updater.h"

namespace {

const brelvix::updater::UpdaterSettings& settings(bool windows) {
  static const brelvix::updater::UpdaterSettings kLinux{
      {"https://127.0.0.1/latest.json"}, "", "0.0.54", "linux", "x86_64", std::nullopt};
  static const brelvix::updater::UpdaterSettings kWindows{
      {"https://127.0.0.1/latest.json"}, "", "0.0.54", "windows", "x86_64", "nsis"};
  return windows ? kWindows : kLinux;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::as_text(data, size);
  for (bool windows : {false, true}) {
    auto update = brelvix::updater::read_manifest(settings(windows), bytes);
    if (!update) continue;
    // The reader skips a UTF-8 byte-order mark; the rest must be JSON.
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!fuzz::is_json_text(text, 1 << 20)) {
      fuzz::finding("a manifest was read from text that is not one JSON value");
    }
    if (!update->has_value()) continue;
    auto offered = brelvix::updater::parse_semver((*update)->version);
    auto running = brelvix::updater::parse_semver("0.0.54");
    if (!offered || brelvix::updater::compare_precedence(*offered, *running) <= 0) {
      fuzz::finding("an update was offered whose version is not newer");
    }
  }
  return 0;
}
