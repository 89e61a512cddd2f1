// faults.cpp - the fault fixture of faults.h. Each undoing is checked: a test
// that cannot put things back fails rather than leave its fault to the next.
#include "faults.h"

#include <fcntl.h>      // Required for: open
#include <linux/fs.h>   // Required for: FS_IOC_GETFLAGS, FS_IMMUTABLE_FL
#include <sys/ioctl.h>  // Required for: ioctl
#include <sys/mount.h>  // Required for: mount, umount
#include <sys/stat.h>   // Required for: mkdir
#include <unistd.h>     // Required for: geteuid, seteuid, close, getcwd, chdir, rmdir, write

#include <cerrno>
#include <climits>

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

FileSizeLimit::FileSizeLimit(rlim_t bytes, bool ignoreSignal) {
  getrlimit(RLIMIT_FSIZE, &saved);
  if (ignoreSignal) {
    savedHandler = signal(SIGXFSZ, SIG_IGN);
    ignoring = true;
  }
  rlimit lower = saved;
  lower.rlim_cur = bytes;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
}

FileSizeLimit::~FileSizeLimit() {
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  if (ignoring) signal(SIGXFSZ, savedHandler);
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

SmallFileSystem::SmallFileSystem(const std::string& path, long bytes) : path_(path) {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd) || mkdir(path.c_str(), 0755) != 0) return;
  previous_ = cwd;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  mounted = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  if (!mounted || chdir(path.c_str()) != 0) {
    if (mounted) umount(path.c_str());
    mounted = false;
    rmdir(path.c_str());
  }
}

SmallFileSystem::~SmallFileSystem() {
  if (!mounted) return;
  EXPECT_EQ(chdir(previous_.c_str()), 0);
  EXPECT_EQ(umount(path_.c_str()), 0);
  EXPECT_EQ(rmdir(path_.c_str()), 0);
}

void SmallFileSystem::fill(const std::string& name) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_NE(fd, -1);
  static const char zeros[4096] = {};
  ssize_t n = 0;
  do {
    n = write(fd, zeros, sizeof zeros);
  } while (n > 0);
  const int error = errno;
  close(fd);
  EXPECT_EQ(error, ENOSPC);
}
