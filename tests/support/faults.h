// faults.h - the fault fixture: what the tests put in a save's way, each for
// as long as the object lives. The ordinary user (for root no mode forbids
// anything), a file size limit (a disk that fills part-way) and the immutable
// flag (a lock that no mode shows, not even root may pass), and a small file
// system to fill (a full disk).
#pragma once

#include <sys/resource.h>  // Required for: rlimit, rlim_t
#include <signal.h>        // Required for: sighandler_t

#include <string>

// The process works as the user nobody if it was root and `wanted`.
class AsOrdinaryUser {
 public:
  explicit AsOrdinaryUser(bool wanted = true);
  ~AsOrdinaryUser();
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
  static bool notRoot();  // whether modes stop the process now

 private:
  bool dropped;
};

// Files may grow to `bytes` and no further: a write beyond fails with EFBIG
// instead of the signal that would end the process, which the fixture
// ignores meanwhile unless told not to (then only the toy's own ignoring of
// SIGXFSZ keeps the process alive).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes, bool ignoreSignal = true);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved{};
  sighandler_t savedHandler = SIG_DFL;
  bool ignoring = false;
};

// The immutable flag on a file or directory: then not even root may write,
// rename over or remove it. active() is false when the file system or the
// user cannot set it (not root, or no such flag there).
class Immutable {
 public:
  explicit Immutable(const std::string& path);
  ~Immutable();
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool active() const { return set; }

 private:
  int fd;
  bool set = false;
};

// A tmpfs of `bytes` mounted on the new directory `path`, which is the
// working directory while it lives; the previous one is entered again, the
// file system unmounted and the directory removed on the way out. active()
// is false where no file system may be mounted (not root, or a container
// that forbids it): then nothing was changed.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, long bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool active() const { return mounted; }
  // Writes a file of zeros there until the disk is full.
  void fill(const std::string& name);

 private:
  std::string path_;
  std::string previous_;
  bool mounted = false;
};
