// The archive-entry name rule: a name it accepts, read as a Windows path and
// joined to a folder, never resolves outside that folder.

#include <cstdint>

#include "fuzz_support.h"
#include "installer/install.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view name = fuzz::as_text(data, size);
  auto safe = brelvix::installer::safe_relative_name(name);
  if (!safe) return 0;
  if (*safe != name) fuzz::finding("the rule changed the name it accepted");
  if (name.find('\0') != std::string_view::npos) fuzz::finding("a name with a NUL was accepted");
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    fuzz::finding("a name with a drive was accepted");
  }
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
    fuzz::finding("a rooted name was accepted");
  }
  // Resolved lexically with both separators, as Windows resolves "." and "..".
  std::string posix(name);
  for (char& c : posix) {
    if (c == '\\') c = '/';
  }
  const fuzz::fs::path root = "/fuzz-root/dest";
  std::string resolved = (root / posix).lexically_normal().string();
  if (resolved != "/fuzz-root/dest" && !resolved.starts_with("/fuzz-root/dest/")) {
    fuzz::finding("an accepted name resolves outside the folder");
  }
  return 0;
}
