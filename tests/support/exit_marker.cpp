/*
 * Stores one marker path in a global and registers an atexit handler that creates it as an empty
 * file.
 */
#include "support/exit_marker.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace brelvix::testing {

namespace {

std::string g_marker;

void create_marker() {
  if (std::FILE* file = std::fopen(g_marker.c_str(), "w")) std::fclose(file);
}

}  // namespace

void create_file_on_exit(const platform::Path& path) {
  g_marker = path.string();
  std::atexit(create_marker);
}

}  // namespace brelvix::testing
