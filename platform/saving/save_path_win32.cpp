// save_path_win32.cpp - where a picture goes on Windows: the name given, its
// links never followed, and whether the file there may be replaced.
//
// A link at the name (a symbolic link or a junction: a reparse point) is not
// followed: anyone who may write the directory may have planted it, and
// Windows gives no cheap way to ask whose it is. The picture replaces the
// link itself (the replace renames over the name, not through it), and one
// line on stderr says so, as POSIX does for another user's link. A read-only
// picture stays as it is: the save fails. Runs on the save worker.
#include <windows.h>  // Required for: GetFileAttributesW

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "save_steps.h"

namespace plat {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// The name's attributes; INVALID_FILE_ATTRIBUTES when nothing has it (or it
// may not be looked at: the save's own calls then say why it fails).
DWORD attributesOf(const char* path, FailureRecord& f) {
  wchar_t wide[PATH_MAX];
  if (!widePath(path, wide, f)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(wide);
}

}  // namespace

int directoryLength(const char* path) {
  for (int i = static_cast<int>(std::strlen(path)); i > 0; --i) {
    if (isSeparator(path[i - 1])) return i;
  }
  return 0;
}

bool findDestination(const char* name, SaveDestination& d, FailureRecord& f) {
  const size_t length = std::strlen(name);
  if (length >= sizeof d.path) {
    noteSystemFailure(f, ENAMETOOLONG);
    return false;
  }
  if (length == 0 || isSeparator(name[length - 1])) {
    noteSystemFailure(f, EISDIR);
    return false;
  }
  std::memcpy(d.path, name, length + 1);
  const DWORD attributes = attributesOf(d.path, f);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    std::fprintf(stderr, "brisomel: saving %s: it is a link, not followed; the picture replaces it\n", name);
  }
  return true;
}

// The replace would overwrite a file made read-only, which opening it for
// writing would refuse: such a picture stays as it is.
bool mayReplace(const char* path, FailureRecord& f) {
  const DWORD attributes = attributesOf(path, f);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    noteSystemFailure(f, EISDIR);
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return true;
  noteSystemFailure(f, EACCES);
  return false;
}

}  // namespace plat
