/*
 * Keeps a file from being deleted while an Undeletable lives: as root by setting the file's
 * immutable flag, otherwise by taking write permission off its folder. The destructor undoes
 * whichever was done, and only when it succeeded; why_ holds the reason when it did not.
 */
#include "support/undeletable.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace brelvix::testing {

namespace {

namespace fs = std::filesystem;

bool set_immutable(const fs::path& file, bool on, std::string& why) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    why = std::string("open: ") + std::strerror(errno);
    return false;
  }
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Only the immutable bit changes; the other flags read from the file are written back as they
    // were.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (!ok) why = std::string("FS_IOC_SETFLAGS (immutable flag): ") + std::strerror(errno);
  ::close(fd);
  return ok;
}

}  // namespace

Undeletable::Undeletable(fs::path file) : file_(std::move(file)) {
  if (::geteuid() == 0) {
    immutable_ = set_immutable(file_, true, why_);
    ready_ = immutable_;
    return;
  }
  std::error_code ec;
  fs::permissions(file_.parent_path(), fs::perms::owner_read | fs::perms::owner_exec, ec);
  ready_ = !ec;
  if (ec) why_ = "chmod: " + ec.message();
}

Undeletable::~Undeletable() {
  if (!ready_) return;
  if (immutable_) {
    std::string ignored;
    set_immutable(file_, false, ignored);
  } else {
    std::error_code ec;
    fs::permissions(file_.parent_path(), fs::perms::owner_all, ec);
  }
}

}  // namespace brelvix::testing
