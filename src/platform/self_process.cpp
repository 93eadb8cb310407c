#include "platform/self_process.h"

#include <cstdio>
#include <cstdlib>

namespace brelvix::platform {

void fast_exit(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace brelvix::platform
