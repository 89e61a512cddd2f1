// save_file.cpp - writing a picture's file so that it is never half there.
//
// A save never touches the picture's file until the new picture is complete.
// The picture is encoded into a temporary file beside it (".<name>.XXXXXX" in
// the same directory, so the rename stays on one file system), flushed to the
// disk, and renamed over the file, the rename itself made durable. Where the
// system allows no new file beside the picture, but the picture's own file may
// be written, the OS's file writes it in place (POSIX only; see
// save_file_posix.cpp). Any failure leaves the previous picture byte for byte
// as it was; nothing is retried. Runs on the save worker.
//
// What the OS decides (creating the file, the flush to the disk, the replace)
// is in save_file_posix.cpp and save_file_win32.cpp.
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "save_steps.h"

namespace plat {
namespace {

constexpr int tempNameTries = 100;  // names already taken before giving up

struct TempFile {
  char path[PATH_MAX] = "";
  FILE* file = nullptr;
  int createErrno = 0;  // why it could not be made; 0 if it was
};

// Six letters or digits, different at each call.
void fillTempSuffix(char* out) {
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t calls = 0;
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (++calls * 0x9E3779B97F4A7C15u);
  for (int i = 0; i < 6; ++i) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9u;
    out[i] = letters[x % (sizeof letters - 1)];
  }
}

// The file is created under a name the end knows (noteTempFile), so that a
// save abandoned part-way leaves nothing behind.
bool openTemp(const char* path, TempFile& t, FailureRecord& f) {
  const int dirLength = directoryLength(path);
  for (int attempt = 0; attempt < tempNameTries; ++attempt) {
    const int n = std::snprintf(t.path, sizeof t.path, "%.*s.%s.XXXXXX", dirLength, path, path + dirLength);
    if (n < 0 || static_cast<size_t>(n) >= sizeof t.path) {
      noteSystemFailure(f, ENAMETOOLONG);
      t.path[0] = '\0';
      return false;
    }
    fillTempSuffix(t.path + n - 6);
    noteTempFile(t.path, true);
    int error = 0;
    t.file = createNewFile(t.path, error, f);
    noteTempFile(t.file || error == 0 ? t.path : "", false);
    if (t.file) return true;
    if (error == 0) return false;  // made, but not opened: discardTemp removes it
    if (error == EEXIST) continue;
    t.createErrno = error;
    t.path[0] = '\0';
    return false;
  }
  noteSystemFailure(f, EEXIST);
  t.path[0] = '\0';
  return false;
}

// Everything written reaches the disk before the file is done with.
bool flushAndClose(FILE*& file, FailureRecord& f) {
  bool ok = std::fflush(file) == 0;
  if (!ok) noteSystemFailure(f, errno);
  ok = ok && syncToDisk(file, f);
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  if (ok && !closed) noteSystemFailure(f, errno);
  return ok && closed;
}

void discardTemp(TempFile& t) {
  if (t.file) std::fclose(t.file);  // the save failed already; its reason stands
  t.file = nullptr;
  if (t.path[0] != '\0') std::remove(t.path);
  noteTempFile("", false);
}

bool writeThroughTemp(const char* path, const SaveJob& job, TempFile& temp, FailureRecord& f) {
  const bool ok = encodePicture(temp.file, job.picture, job.order, job.format, job.quality, f) &&
                  flushAndClose(temp.file, f) && replaceFile(temp.path, path, f);
  if (!ok) {
    discardTemp(temp);
    return false;
  }
  noteTempFile("", false);
  return syncDirectory(path, f);
}

}  // namespace

bool writePicture(const char* path, const SaveJob& job, FailureRecord& f) {
  TempFile temp;
  if (openTemp(path, temp, f)) return writeThroughTemp(path, job, temp, f);
  discardTemp(temp);
  if (!mayWriteInPlace(path, temp.createErrno)) return false;
  return writeInPlace(path, job, f);
}

}  // namespace plat
