// scratch_directory.h - what tests, benchmarks and the soak share for files,
// without GoogleTest: a scratch working directory, and a look for a file by
// the start of its name.
#pragma once

#include <string>

// A new empty directory under the system's temporary directory
// ("PREFIX-XXXXXX"), the working directory while it lives. On the way out the
// previous working directory is entered again and the scratch one removed
// with all it holds, even if a test made it read-only.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const char* prefix);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // False when it could not be made or entered; path is then empty.
  bool entered() const { return !path.empty(); }

  std::string path;  // absolute

 private:
  std::string previous_;
};

// Whether the directory holds a file whose name starts with `prefix`.
bool hasEntryStartingWith(const std::string& dir, const std::string& prefix);
