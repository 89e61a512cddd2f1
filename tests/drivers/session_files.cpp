// session_files.cpp - the files of a compositor's session (xsession.h): its
// directories owned by the session's user, programs copied where that user
// may run them, the tail of its log for an error message.
#include "drivers/xsession.h"

#include <sys/stat.h>  // Required for: mkdir, chmod
#include <unistd.h>    // Required for: chown

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace e2e {

bool makeOwnedDirectory(const std::string& path, mode_t mode, bool forNobody) {
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  if (chmod(path.c_str(), mode) != 0) return false;
  return !forNobody || chown(path.c_str(), nobodyId, nobodyId) == 0;
}

std::string installProgramIn(const std::string& dir, const std::string& path) {
  const std::string copy = dir + "/" + std::filesystem::path(path).filename().string();
  std::error_code ignored;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ignored);
  chmod(copy.c_str(), 0755);
  return copy;
}

std::string lastLines(const std::string& text, size_t lines) {
  size_t at = text.size();
  while (lines-- > 0 && at > 0) {
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) return text;
  }
  return text.substr(at);
}

}  // namespace e2e
