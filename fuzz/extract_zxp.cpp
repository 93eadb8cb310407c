// Unpacking a package into a fresh folder: whatever the archive holds, nothing
// appears outside that folder, and everything inside it is a plain file or folder.

#include <sys/resource.h>
#include <zip.h>

#include <csignal>

#include <cstdint>
#include <set>

#include "fuzz_support.h"
#include "installer/install.h"

namespace {

// The sizes the central directory declares, added up; libzip reads them the
// way the product's reader does. Nothing when the archive does not open.
std::optional<std::uint64_t> declared_size(const fuzz::fs::path& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return std::nullopt;
  std::uint64_t total = 0;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE)) {
      total += st.size;
    }
  }
  zip_discard(archive);
  return total;
}

// Everything below `dir` that is not `allowed` or inside it.
void check_nothing_else(const fuzz::fs::path& dir, const std::set<fuzz::fs::path>& allowed) {
  for (const auto& item : fuzz::fs::directory_iterator(dir)) {
    if (!allowed.contains(item.path())) {
      fuzz::finding("the unpacking wrote outside its folder: " + item.path().string());
    }
  }
}

}  // namespace

// An entry whose declared size lies is still cut at 8 MiB a file: the write
// fails (EFBIG) instead of filling the disk.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{rlim_t{8} << 20, rlim_t{8} << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // scratch/package.zxp beside scratch/a/b/c/dest: a climb of up to four
  // levels lands in a folder that is watched.
  const fuzz::fs::path& root = fuzz::scratch();
  const fuzz::fs::path package = root / "package.zxp";
  const fuzz::fs::path a = root / "a", b = a / "b", c = b / "c", dest = c / "dest";
  fuzz::fs::remove_all(a);
  fuzz::fs::create_directories(c);
  fuzz::write_file(package, fuzz::as_text(data, size));

  // Bombs fill the disk slowly and tell nothing new.
  auto declared = declared_size(package);
  if (declared && *declared > (std::uint64_t{4} << 20)) return 0;

  (void)brelvix::installer::extract_zxp(package, dest);

  check_nothing_else(root, {package, a});
  check_nothing_else(a, {b});
  check_nothing_else(b, {c});
  check_nothing_else(c, {dest});
  if (fuzz::fs::exists(dest)) {
    for (const auto& item : fuzz::fs::recursive_directory_iterator(dest)) {
      if (!item.is_directory() && !item.is_regular_file()) {
        fuzz::finding("the unpacking made something other than a file or folder");
      }
      if (item.is_symlink()) fuzz::finding("the unpacking made a link");
    }
  }
  return 0;
}
