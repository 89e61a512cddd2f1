// save_file.cpp - writing a picture's file so that it is never half there.
//
// A save never touches the picture's file until the new picture is complete.
// The picture is encoded into a temporary file beside it (".<name>.XXXXXX" in
// the same directory, so the rename stays on one file system), flushed to the
// disk, and renamed over the file. Only where the directory forbids new files
// but the picture's file may be written is that file truncated and written in
// place. Any failure removes the temporary file and leaves the previous
// picture as it was; nothing is retried. Runs on the save worker.
#include <fcntl.h>     // Required for: open, O_CLOEXEC, AT_FDCWD, AT_EACCESS
#include <sys/stat.h>  // Required for: fchmod, umask, lstat, fstat
#include <unistd.h>    // Required for: fsync, unlink, close, faccessat, ftruncate

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "internal.h"

namespace plat {
namespace {

struct TempFile {
  char path[PATH_MAX] = "";
  FILE* file = nullptr;
  int createErrno = 0;  // why mkostemp could not make it; 0 if it did
};

// Permissions a file created with fopen would get: 0666 less the umask.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);  // umask can only be read by setting it; put it straight back
  return 0666 & ~mask;
}

bool openTemp(const char* path, TempFile& t, FailureRecord& f) {
  const int dirLength = directoryLength(path);
  const int n = std::snprintf(t.path, sizeof t.path, "%.*s.%s.XXXXXX", dirLength, path,
                              path + dirLength);
  if (n < 0 || static_cast<size_t>(n) >= sizeof t.path) {
    noteSystemFailure(f, ENAMETOOLONG);
    t.path[0] = '\0';
    return false;
  }
  const int fd = mkostemp(t.path, O_CLOEXEC);
  if (fd == -1) {
    t.createErrno = errno;
    noteSystemFailure(f, errno);
    t.path[0] = '\0';
    return false;
  }
  // mkostemp makes the file 0600; the snapshot should look like any new file.
  if (fchmod(fd, newFileMode()) == -1 || !(t.file = fdopen(fd, "wb"))) {
    noteSystemFailure(f, errno);
    close(fd);
    return false;
  }
  return true;
}

// Everything written reaches the disk before the file is done with.
bool flushAndClose(FILE*& file, FailureRecord& f) {
  bool ok = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  if (!ok) noteSystemFailure(f, errno);
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  if (ok && !closed) noteSystemFailure(f, errno);
  return ok && closed;
}

void discardTemp(TempFile& t) {
  if (t.file) std::fclose(t.file);  // the save failed already; its reason stands
  t.file = nullptr;
  if (t.path[0] != '\0') unlink(t.path);
}

// No temporary file may be made because the directory forbids new files, yet
// the picture's own file is there and may be written: a plain save would work.
bool mayWriteInPlace(const char* path, const TempFile& t) {
  struct stat st{};
  return (t.createErrno == EACCES || t.createErrno == EPERM) && lstat(path, &st) == 0 &&
         S_ISREG(st.st_mode) && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

// Opens the picture's own file to be truncated and written: a regular file
// only (the links were followed already), never waiting on a FIFO.
FILE* openInPlace(const char* path, FailureRecord& f) {
  const int fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st{};
  FILE* file = nullptr;
  if (fd != -1 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) errno = EINVAL;
  if (fd != -1 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0) file = fdopen(fd, "wb");
  if (file) return file;
  noteSystemFailure(f, errno);
  if (fd != -1) close(fd);
  return nullptr;
}

bool encode(FILE* file, const SaveJob& job, FailureRecord& f) {
  return encodePicture(file, job.picture, job.order, job.format, job.quality, f);
}

}  // namespace

bool writePicture(const char* path, const SaveJob& job, FailureRecord& f) {
  TempFile temp;
  if (openTemp(path, temp, f)) {
    bool ok = encode(temp.file, job, f) && flushAndClose(temp.file, f);
    if (ok && std::rename(temp.path, path) != 0) {
      noteSystemFailure(f, errno);
      ok = false;
    }
    if (!ok) discardTemp(temp);
    return ok;
  }
  discardTemp(temp);
  if (!mayWriteInPlace(path, temp)) return false;
  FILE* file = openInPlace(path, f);
  if (!file) return false;
  if (encode(file, job, f) && flushAndClose(file, f)) return true;
  if (file) std::fclose(file);
  return false;
}

}  // namespace plat
