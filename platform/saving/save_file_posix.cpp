// save_file_posix.cpp - what POSIX decides in writing a picture's file
// (save_file.cpp): the temporary file made with O_EXCL, fsync, rename and the
// directory synced, and the picture written in place where the directory
// forbids new files.
//
// The temporary file is created with mode 0666 and the kernel takes the umask
// off, as for any new file: nothing of the process's own (the umask) is
// changed for it. Only where the directory forbids new files but the
// picture's file may be written is that file written in place: the picture
// is encoded into memory first, the file is given room for all of it (the
// file size limit judged, the disk space reserved), and only then are the old
// bytes overwritten and the rest cut off. Runs on the save worker.
#include <fcntl.h>         // Required for: open, fallocate, O_CLOEXEC, AT_FDCWD, AT_EACCESS
#include <pthread.h>       // Required for: pthread_setschedparam, SCHED_BATCH
#include <sys/resource.h>  // Required for: getrlimit, RLIMIT_FSIZE
#include <sys/stat.h>      // Required for: lstat, fstat
#include <unistd.h>        // Required for: fsync, close, faccessat, ftruncate, pwrite

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "save_steps.h"

namespace plat {

FILE* createNewFile(const char* path, int& error, FailureRecord& f) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd == -1) {
    error = errno;
    if (error != EEXIST) noteSystemFailure(f, error);
    return nullptr;
  }
  error = 0;
  FILE* file = fdopen(fd, "wb");
  if (file) return file;
  noteSystemFailure(f, errno);
  close(fd);
  return nullptr;
}

bool syncToDisk(FILE* file, FailureRecord& f) {
  if (fsync(fileno(file)) == 0) return true;
  noteSystemFailure(f, errno);
  return false;
}

bool replaceFile(const char* from, const char* to, FailureRecord& f) {
  if (std::rename(from, to) == 0) return true;
  noteSystemFailure(f, errno);
  return false;
}

// The rename itself is made durable: a file system that syncs no directory
// (EINVAL) or may not be written (EROFS: then nothing changed) is no failure,
// nor a directory that may not be opened for reading.
bool syncDirectory(const char* path, FailureRecord& f) {
  char directory[PATH_MAX];
  const int length = directoryLength(path);
  std::snprintf(directory, sizeof directory, "%.*s", length ? length : 1, length ? path : ".");
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return true;
  const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  if (!ok) noteSystemFailure(f, errno);
  close(fd);
  return ok;
}

// No temporary file may be made because the directory forbids new files, yet
// the picture's own file is there and may be written: a plain save would work.
bool mayWriteInPlace(const char* path, int createErrno) {
  struct stat st{};
  return (createErrno == EACCES || createErrno == EPERM) && lstat(path, &st) == 0 && S_ISREG(st.st_mode) &&
         faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

namespace {

// --- In place ----------------------------------------------------------------------------

// The picture encoded into memory: the buffer is kept from save to save (only
// the worker writes in place), so it grows to the largest picture once.
struct EncodedBytes {
  std::unique_ptr<char[]> bytes;
  size_t capacity = 0;
  size_t size = 0;
};

EncodedBytes encoded;

ssize_t appendEncoded(void* cookie, const char* data, size_t n) {
  auto& e = *static_cast<EncodedBytes*>(cookie);
  if (n > e.capacity - e.size) {
    const size_t want = std::max({e.capacity * 2, e.size + n, size_t{1} << 20});
    std::unique_ptr<char[]> more(new (std::nothrow) char[want]);
    if (!more) {
      errno = ENOMEM;
      return 0;
    }
    std::copy(e.bytes.get(), e.bytes.get() + e.size, more.get());
    e.bytes = std::move(more);
    e.capacity = want;
  }
  std::copy(data, data + n, e.bytes.get() + e.size);
  e.size += n;
  return static_cast<ssize_t>(n);
}

bool encodeIntoMemory(const SaveJob& job, FailureRecord& f) {
  encoded.size = 0;
  FILE* memory = fopencookie(&encoded, "wb", cookie_io_functions_t{nullptr, appendEncoded, nullptr, nullptr});
  if (!memory) {
    noteSystemFailure(f, errno);
    return false;
  }
  bool ok = encodePicture(memory, job.picture, job.order, job.format, job.quality, f);
  if (std::fclose(memory) != 0 && ok) {  // the last bytes go in as it closes
    noteSystemFailure(f, errno);
    ok = false;
  }
  return ok;
}

// Opens the picture's own file for writing, as it is: a regular file only
// (the links were followed already), never waiting on a FIFO. -1 on failure.
int openInPlace(const char* path, off_t& size, FailureRecord& f) {
  const int fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st{};
  if (fd != -1 && fstat(fd, &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      size = st.st_size;
      return fd;
    }
    errno = EINVAL;
  }
  noteSystemFailure(f, errno);
  if (fd != -1) close(fd);
  return -1;
}

// Writes bytes [from, to) of the encoded picture at the same offsets.
bool writeEncoded(int fd, size_t from, size_t to) {
  while (from < to) {
    const ssize_t n = pwrite(fd, encoded.bytes.get() + from, to - from, static_cast<off_t>(from));
    if (n <= 0) return false;
    from += static_cast<size_t>(n);
  }
  return true;
}

// Room for the whole new picture, with no byte of the old one changed: the
// file size limit judged first (a write past it would stop part-way), then
// the space beyond the old end reserved (or, where the file system reserves
// none, written). On failure the file gets its old size back.
bool makeRoom(int fd, off_t oldSize, FailureRecord& f) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      encoded.size > limit.rlim_cur) {
    noteSystemFailure(f, EFBIG);
    return false;
  }
  const auto old = static_cast<size_t>(oldSize);
  if (encoded.size <= old) return true;
  if (fallocate(fd, 0, 0, static_cast<off_t>(encoded.size)) == 0) return true;
  if (errno == EOPNOTSUPP && writeEncoded(fd, old, encoded.size)) return true;
  noteSystemFailure(f, errno);
  if (ftruncate(fd, oldSize) != 0) {
    std::fprintf(stderr, "brisomel: the file's old size could not be set again: %s\n", std::strerror(errno));
  }
  return false;
}

}  // namespace

bool writeInPlace(const char* path, const SaveJob& job, FailureRecord& f) {
  if (!encodeIntoMemory(job, f)) return false;
  off_t oldSize = 0;
  const int fd = openInPlace(path, oldSize, f);
  if (fd == -1) return false;
  bool ok = makeRoom(fd, oldSize, f);
  if (ok && !(writeEncoded(fd, 0, encoded.size) && ftruncate(fd, static_cast<off_t>(encoded.size)) == 0 &&
              fsync(fd) == 0)) {
    noteSystemFailure(f, errno);
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    noteSystemFailure(f, errno);
    ok = false;
  }
  return ok;
}


bool isQuotaError(int error) { return error == EDQUOT; }

// SCHED_BATCH keeps the thread's nice value, hence its share of the cores;
// should it fail, the saves are written as an ordinary thread's, as well.
void becomeSaveThread() {
  const sched_param none{};
  if (pthread_setschedparam(pthread_self(), SCHED_BATCH, &none) != 0) {
    std::fprintf(stderr, "brisomel: the save thread runs as an ordinary thread\n");
  }
}

}  // namespace plat
