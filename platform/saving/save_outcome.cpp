// save_outcome.cpp - what a save came to. The worker carries a save out:
// finds where the picture goes (save_path.cpp), checks it may be replaced and
// writes it whole or not at all (save_file.cpp). A failure, refused in the
// pass (SaveDrawScreen) or met on the worker, prints one line on stderr and
// records what stopped it (lastSaveFailure: a kind that callers and tests
// tell apart without reading the system's words); nothing is retried.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "save_steps.h"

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

}  // namespace

SaveFailure kindOfError(int error) {
  if (isQuotaError(error)) return SaveFailure::DiskFull;
  switch (error) {
    case ENAMETOOLONG: return SaveFailure::NameTooLong;
    case ELOOP: return SaveFailure::TooManyLinks;
    case ENOENT:
    case ENOTDIR: return SaveFailure::NotFound;
    case EISDIR: return SaveFailure::IsDirectory;
    case EACCES: return SaveFailure::NoPermission;
    case EPERM: return SaveFailure::Locked;
    case EFBIG: return SaveFailure::FileTooLarge;
    case ENOSPC: return SaveFailure::DiskFull;
    case ENOMEM: return SaveFailure::OutOfMemory;
    default: return SaveFailure::System;
  }
}

void noteFailure(FailureRecord& f, SaveFailure kind, const char* text) {
  f.kind = kind;
  std::snprintf(f.reason, saveReasonCapacity, "%s", text);
}

void noteSystemFailure(FailureRecord& f, int error) { noteFailure(f, kindOfError(error), std::strerror(error)); }

void noteLibraryFailure(FailureRecord& f, const char* message) {
  if (f.savedErrno != 0) {
    f.kind = kindOfError(f.savedErrno);
    std::snprintf(f.reason, saveReasonCapacity, "%s (%s)", message, std::strerror(f.savedErrno));
  } else {
    noteFailure(f, SaveFailure::Encoder, message);
  }
}

int64_t numberSaveCall() {
  std::lock_guard<std::mutex> hold(last.lock);
  return ++last.calls;
}

void reportSave(const char* name, int64_t sequence, bool ok, const FailureRecord& f) {
  if (!ok) std::fprintf(stderr, "brisomel: cannot save %s: %s\n", name, f.reason);
  std::lock_guard<std::mutex> hold(last.lock);
  if (sequence < last.sequence) return;
  last.sequence = sequence;
  last.kind = ok ? SaveFailure::None : f.kind;
}

void carryOutSave(const SaveJob& job) {
  FailureRecord f;
  SaveDestination destination;
  const bool ok = findDestination(job.name, destination, f) && mayReplace(destination.path, f) &&
                  writePicture(destination.path, job, f);
  reportSave(job.name, job.sequence, ok, f);
}

}  // namespace plat

using namespace plat;

SaveFailure lastSaveFailure() {
  std::lock_guard<std::mutex> hold(last.lock);
  return last.kind;
}
