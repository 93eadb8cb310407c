/*
 * File helpers for fixtures: whole-file binary writes that create missing folders and replace old
 * contents, whole-file reads, and a sorted list of the files under a folder.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/sandbox.h"

namespace brelvix::testing {

void write_file(const platform::Path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a short write both throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const platform::Path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> files_below(const platform::Path& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  // A missing root gives an empty list rather than an iterator error.
  if (!fs::exists(root)) return found;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_directory()) continue;
    std::string name = platform::path_to_text(fs::relative(item.path(), root));
    // Windows separators become '/', so "a\b.txt" is listed as "a/b.txt".
    if (platform::path_separator() == '\\') std::replace(name.begin(), name.end(), '\\', '/');
    found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace brelvix::testing
