// save_path_posix.cpp - where a picture goes: the name given, with its symbolic
// links followed, and whether the file there may be replaced.
//
// A symbolic link of the name is followed as opening the name would follow
// it, so the picture lands where the link points and the link stays a link;
// but only a link of the process's own user or of root. Anyone else's link,
// in any directory, is not followed: the picture replaces the link itself,
// and one line on stderr says so. (The kernel's protected-symlinks rule
// guards only sticky world-writable directories such as /tmp, and lets root
// follow a link that the directory's owner planted.) A file that may not be
// written is left alone (the save fails). Runs on the save worker.
#include <fcntl.h>     // Required for: open, O_PATH, O_NOFOLLOW, AT_FDCWD, AT_EACCESS
#include <sys/stat.h>  // Required for: fstat, lstat
#include <unistd.h>    // Required for: faccessat, readlinkat, geteuid, close

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "save_steps.h"

namespace plat {
namespace {

constexpr int maxLinkHops = 40;  // as many links as the kernel follows in a row

// out = the first `keep` characters of `start`, then `rest`.
bool setPath(char (&out)[PATH_MAX], const char* start, int keep, const char* rest, FailureRecord& f) {
  const int n = std::snprintf(out, sizeof out, "%.*s%s", keep, start, rest);
  if (n >= 0 && static_cast<size_t>(n) < sizeof out) return true;
  noteSystemFailure(f, ENAMETOOLONG);
  return false;
}

struct Link {
  bool found = false;  // the path names a symbolic link
  uid_t owner = 0;
  char target[PATH_MAX] = "";
};

// The link at path, if it is one: its owner and its text are read from the
// link opened without following it, so both are of the same link, whatever
// replaces it meanwhile. A path that names nothing (or that may not be
// looked at) is no link; the save's own calls then say why it fails.
bool readLink(const char* path, Link& link, FailureRecord& f) {
  link.found = false;
  const int fd = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd == -1) return true;
  struct stat st{};
  bool ok = true;
  if (fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
    const ssize_t n = readlinkat(fd, "", link.target, sizeof link.target);
    ok = n >= 0 && static_cast<size_t>(n) < sizeof link.target;
    if (ok) {
      link.target[n] = '\0';
      link.found = true;
      link.owner = st.st_uid;
    } else {
      noteSystemFailure(f, n < 0 ? errno : ENAMETOOLONG);
    }
  }
  close(fd);
  return ok;
}

// Only our own user's links and root's lead the picture elsewhere: another
// user's link could point it at any file of ours (the classic symlink attack
// on a program run as root).
bool mayFollow(const Link& link) { return link.owner == geteuid() || link.owner == 0; }

}  // namespace

int directoryLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<int>(slash + 1 - path) : 0;
}

// Follows the name's symbolic links, a relative one from its own directory,
// to the file they lead to, which need not exist yet; stops at a link that
// may not be followed, which is then the file to replace.
bool findDestination(const char* name, SaveDestination& d, FailureRecord& f) {
  if (!setPath(d.path, "", 0, name, f)) return false;
  for (int hops = 0;; ++hops) {
    Link link;
    if (!readLink(d.path, link, f)) return false;
    if (!link.found) break;
    if (!mayFollow(link)) {
      std::fprintf(stderr, "brisomel: saving %s: the link %s is user %u's, not followed; the picture replaces it\n",
                   name, d.path, static_cast<unsigned>(link.owner));
      return true;
    }
    if (hops == maxLinkHops) {
      noteSystemFailure(f, ELOOP);
      return false;
    }
    const int keep = link.target[0] == '/' ? 0 : directoryLength(d.path);
    char next[PATH_MAX];
    if (!setPath(next, d.path, keep, link.target, f)) return false;
    std::memcpy(d.path, next, sizeof next);
  }
  const size_t length = std::strlen(d.path);
  if (length == 0 || d.path[length - 1] == '/') {
    noteSystemFailure(f, EISDIR);
    return false;
  }
  return true;
}

// The rename would replace a file that may not be written, which opening it
// for writing would refuse: a picture made read-only stays as it is.
bool mayReplace(const char* path, FailureRecord& f) {
  struct stat st{};
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0) return true;
  noteSystemFailure(f, errno);
  return false;
}

}  // namespace plat
