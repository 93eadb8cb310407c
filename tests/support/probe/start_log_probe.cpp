// A fresh process for the tests of the start's log preparation where the
// rest of the program (the window) is not built; its modes are those of
// start_log_modes.h.

#include <cstdio>

#include "start_log_modes.h"

int main(int argc, char** argv) {
  if (std::optional<int> code = brelvix::testing::run_start_log_mode(argc > 1 ? argv[1] : "")) {
    return *code;
  }
  std::fprintf(stderr, "unknown mode\n");
  return 2;
}
