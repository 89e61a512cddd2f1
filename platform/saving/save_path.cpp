// save_path.cpp - where a picture goes: the name given, with its symbolic
// links followed, and whether the file there may be replaced.
//
// A symbolic link of the name is followed as opening the name would follow
// it, so the picture lands where the link points and the link stays a link;
// in a sticky world-writable directory (/tmp) a link of another user is not
// followed, as the kernel's protected-symlinks rule has it. A file that may
// not be written is left alone (the save fails). Runs on the save worker.
#include <fcntl.h>     // Required for: AT_FDCWD, AT_EACCESS
#include <sys/stat.h>  // Required for: lstat, stat
#include <unistd.h>    // Required for: faccessat, readlink, geteuid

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

// The kernel's protected-symlinks rule, applied whatever fs.protected_symlinks
// says, since a link followed by its text escapes the kernel's own check: in
// a sticky world-writable directory only a link of our own or of the
// directory's owner is followed, so another user cannot point our picture at
// a file of ours there.
bool mayFollow(const char* linkPath, const struct stat& link, FailureRecord& f) {
  char directory[PATH_MAX];
  const int length = directoryLength(linkPath);
  if (!setPath(directory, length ? linkPath : ".", length ? length : 1, "", f)) return false;
  struct stat dir{};
  if (stat(directory, &dir) != 0) {
    noteSystemFailure(f, errno);
    return false;
  }
  const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  if (!shared || link.st_uid == geteuid() || link.st_uid == dir.st_uid) return true;
  noteFailure(f, SaveFailure::ForeignLink,
              "a link of another user in a sticky world-writable directory is not followed");
  return false;
}

}  // namespace

int directoryLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<int>(slash + 1 - path) : 0;
}

// Follows the name's symbolic links, a relative one from its own directory,
// to the file they lead to, which need not exist yet.
bool findDestination(const char* name, SaveDestination& d, FailureRecord& f) {
  if (!setPath(d.path, "", 0, name, f)) return false;
  for (int hops = 0;; ++hops) {
    struct stat st{};
    if (lstat(d.path, &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == maxLinkHops) {
      noteSystemFailure(f, ELOOP);
      return false;
    }
    if (!mayFollow(d.path, st, f)) return false;
    char target[PATH_MAX];
    const ssize_t n = readlink(d.path, target, sizeof target);
    if (n < 0 || static_cast<size_t>(n) >= sizeof target) {
      noteSystemFailure(f, n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    target[n] = '\0';
    const int keep = target[0] == '/' ? 0 : directoryLength(d.path);
    char next[PATH_MAX];
    if (!setPath(next, d.path, keep, target, f)) return false;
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
