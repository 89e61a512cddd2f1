// present_counter_file.h - the file the preloaded present counter
// (present_counter.c) keeps its figures in, made and read from outside the
// toy: the presents so far, the longest gap between two since it was last
// restarted, and the late presents. Single-threaded.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/xsession.h"  // Required for: ChildOptions

namespace e2e {

class PresentCounter {
 public:
  PresentCounter() = default;
  PresentCounter(const PresentCounter&) = delete;
  PresentCounter& operator=(const PresentCounter&) = delete;
  ~PresentCounter() { release(); }

  // Makes the file at `path`, zeroed and writable by any user (the toy may
  // run as another), and maps it; the file goes with the counter, or with
  // the next create. False with why.
  bool create(const std::string& path, std::string& error);
  // The same under the system's temporary directory, named for `name`.
  bool createTemporary(const std::string& name, std::string& error);
  const std::string& path() const { return path_; }
  // LD_PRELOAD and the counter's file, for the toy's ChildOptions.
  void addTo(ChildOptions& options, const std::string& library) const;

  uint64_t presents() const;  // 0 before create
  // The longest gap between two presents since the last restartGap, in ms.
  double longestGapMs() const;
  void restartGap();
  // Presents so far that came more than 20 ms after the one before.
  uint64_t latePresents() const;
  // Waits until the count reaches `atLeast`; false after timeoutSeconds.
  bool waitFor(uint64_t atLeast, double timeoutSeconds) const;

 private:
  void release();

  std::string path_;
  volatile uint64_t* words_ = nullptr;
};

}  // namespace e2e
