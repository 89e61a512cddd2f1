// faults.cpp - the fault fixture of faults.h. Each undoing is checked: a test
// that cannot put things back fails rather than leave its fault to the next.
#include "faults.h"

#include <fcntl.h>      // Required for: open
#include <linux/fs.h>   // Required for: FS_IOC_GETFLAGS, FS_IMMUTABLE_FL
#include <sys/ioctl.h>  // Required for: ioctl
#include <unistd.h>     // Required for: geteuid, seteuid, close

#include <gtest/gtest.h>

namespace {
constexpr uid_t nobody = 65534;
}

AsOrdinaryUser::AsOrdinaryUser(bool wanted)
    : dropped(wanted && geteuid() == 0 && seteuid(nobody) == 0) {}

AsOrdinaryUser::~AsOrdinaryUser() {
  if (dropped) {
    EXPECT_EQ(seteuid(0), 0);
  }
}

bool AsOrdinaryUser::notRoot() { return geteuid() != 0; }

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &saved);
  savedHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit lower = saved;
  lower.rlim_cur = bytes;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
}

FileSizeLimit::~FileSizeLimit() {
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, savedHandler);
}

Immutable::Immutable(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  int flags = 0;
  if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags |= FS_IMMUTABLE_FL;
    set = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
}

Immutable::~Immutable() {
  int flags = 0;
  if (set && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags &= ~FS_IMMUTABLE_FL;
    EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
  }
  if (fd >= 0) close(fd);
}
