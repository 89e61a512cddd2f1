// image_file.cpp - SaveDrawScreen: a rectangle of the draw target saved as a
// JPEG or a PNG, without stopping the picture.
//
// In the pass it judges only what needs no file system (the platform
// running, a file name, the rectangle on the screen), then copies the
// rectangle as it is at that moment and hands the copy to the save worker
// (save_queue.cpp): what is saved no longer changes, whatever the pass draws
// or clears next. The worker finds where the picture goes (save_path.cpp),
// encodes it (encoders.cpp) and writes it whole or not at all (save_file.cpp).
// A failure, in the pass or on the worker, prints one line on stderr and
// records what stopped it (lastSaveFailure: a kind that callers and tests
// tell apart without reading the system's words); nothing is retried.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/internal.h"

namespace plat {
namespace {

// SaveDrawScreen's calls, numbered as they are made; the kind of the latest
// of them whose end is known (None after one that succeeded). A save that
// ends after a later call was refused leaves the later call's kind: the
// value follows the order of the calls, not of their ends. Written by the
// worker and the pass alike.
struct LastFailure {
  std::mutex lock;
  int64_t calls = 0;
  int64_t sequence = 0;  // the call the kind is of
  SaveFailure kind = SaveFailure::None;
};

LastFailure last;

int64_t numberCall() {
  std::lock_guard<std::mutex> hold(last.lock);
  return ++last.calls;
}

// The kind of a failure the system reported with `error` (an errno value).
SaveFailure kindOf(int error) {
  switch (error) {
    case ENAMETOOLONG: return SaveFailure::NameTooLong;
    case ELOOP: return SaveFailure::TooManyLinks;
    case ENOENT:
    case ENOTDIR: return SaveFailure::NotFound;
    case EISDIR: return SaveFailure::IsDirectory;
    case EACCES: return SaveFailure::NoPermission;
    case EPERM: return SaveFailure::Locked;
    case EFBIG: return SaveFailure::FileTooLarge;
    case ENOSPC:
    case EDQUOT: return SaveFailure::DiskFull;
    case ENOMEM: return SaveFailure::OutOfMemory;
    default: return SaveFailure::System;
  }
}

// The end of a save: its line on stderr when it failed, then its kind,
// unless a later call's end is known already.
void report(const char* name, int64_t sequence, bool ok, const FailureRecord& f) {
  if (!ok) std::fprintf(stderr, "brisomel: cannot save %s: %s\n", name, f.reason);
  std::lock_guard<std::mutex> hold(last.lock);
  if (sequence < last.sequence) return;
  last.sequence = sequence;
  last.kind = ok ? SaveFailure::None : f.kind;
}

// Inside the screen (the back buffer's size) and inside the target itself.
bool rectangleFits(const Surface& target, const WindowSettings& screen, const SaveRect& r) {
  const int32_t w = std::min(target.width, screen.width);
  const int32_t h = std::min(target.height, screen.height);
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= w &&
         r.bottom <= h;
}

}  // namespace

void noteFailure(FailureRecord& f, SaveFailure kind, const char* text) {
  f.kind = kind;
  std::snprintf(f.reason, saveReasonCapacity, "%s", text);
}

void noteSystemFailure(FailureRecord& f, int error) { noteFailure(f, kindOf(error), std::strerror(error)); }

void noteLibraryFailure(FailureRecord& f, const char* message) {
  if (f.savedErrno != 0) {
    f.kind = kindOf(f.savedErrno);
    std::snprintf(f.reason, saveReasonCapacity, "%s (%s)", message, std::strerror(f.savedErrno));
  } else {
    noteFailure(f, SaveFailure::Encoder, message);
  }
}

void carryOutSave(const SaveJob& job) {
  FailureRecord f;
  SaveDestination destination;
  const bool ok = findDestination(job.name, destination, f) && mayReplace(destination.path, f) &&
                  writePicture(destination.path, job, f);
  report(job.name, job.sequence, ok, f);
}

}  // namespace plat

using namespace plat;

int32_t SaveDrawScreen(int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char* fileName, ImageFormat format, int32_t jpegQuality) {
  const char* name = fileName ? fileName : "";
  const size_t nameLength = std::strlen(name);
  Surface* target = drawTargetAsIs();  // takeSave flushes it, or copies its queue for the worker
  const WindowSettings& screen = windowSettings();  // the back buffer's size, read without flushing it
  const SaveRect r{left, top, right, bottom};
  const int64_t sequence = numberCall();
  FailureRecord f;
  bool taken = false;
  if (!target) {
    noteFailure(f, SaveFailure::NotRunning, "the platform is not running");
  } else if (nameLength == 0 || name[nameLength - 1] == '/') {
    noteFailure(f, SaveFailure::NoFileName, "no file name");
  } else if (nameLength >= PATH_MAX) {
    noteSystemFailure(f, ENAMETOOLONG);
  } else if (!rectangleFits(*target, screen, r)) {
    f.kind = SaveFailure::OffScreen;
    std::snprintf(f.reason, saveReasonCapacity, "the rectangle (%d, %d)-(%d, %d) is not on the screen",
                  left, top, right, bottom);
  } else {
    SaveJob how;
    how.order = pixelOrder();
    how.format = format;
    how.quality = jpegQuality;
    how.sequence = sequence;
    std::memcpy(how.name, name, nameLength + 1);
    const int64_t screenPixels = static_cast<int64_t>(screen.width) * screen.height;
    taken = takeSave(*target, r, screenPixels, how, f);
  }
  if (taken) return 0;
  report(name, sequence, false, f);
  return -1;
}

SaveFailure lastSaveFailure() {
  std::lock_guard<std::mutex> hold(last.lock);
  return last.kind;
}
