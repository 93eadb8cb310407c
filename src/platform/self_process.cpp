#include "platform/self_process.h"

#include <cstdio>
#include <cstdlib>

namespace brelvix::platform {

void fast_exit(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// The processor the compiler built for, the same on every system.
std::string_view target_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

}  // namespace brelvix::platform
