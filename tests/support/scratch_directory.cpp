// scratch_directory.cpp - the scratch working directory of scratch_directory.h.
#include "scratch_directory.h"

#include <dirent.h>    // Required for: opendir, readdir
#include <sys/stat.h>  // Required for: chmod
#include <unistd.h>    // Required for: chdir

#include <cstdio>
#include <cstdlib>  // Required for: mkdtemp
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory(const char* prefix) {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) return;
  const fs::path current = fs::current_path(error);
  if (error) return;
  std::string pattern = (temporary / (std::string(prefix) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return;
  if (chdir(pattern.c_str()) != 0) {
    fs::remove(pattern, error);
    return;
  }
  previous_ = current.string();
  path = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  if (path.empty()) return;
  std::error_code error;
  fs::current_path(previous_, error);
  chmod(path.c_str(), 0700);  // a test may have left it read-only
  fs::remove_all(path, error);
  if (error) std::fprintf(stderr, "scratch directory %s left behind: %s\n", path.c_str(), error.message().c_str());
}

bool hasEntryStartingWith(const std::string& dir, const std::string& prefix) {
  DIR* d = opendir(dir.c_str());
  bool found = false;
  for (dirent* e; d && !found && (e = readdir(d));) found = std::string(e->d_name).rfind(prefix, 0) == 0;
  if (d) closedir(d);
  return found;
}
