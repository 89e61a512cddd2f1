// session_files.cpp - the files of a compositor's session (xsession.h): its
// directory, and those in it owned by the session's user, programs copied
// where that user may run them, the tail of its log for an error message.
#include "drivers/xsession.h"

#include <sys/stat.h>  // Required for: mkdir, chmod
#include <unistd.h>    // Required for: chown, geteuid

#include <cerrno>
#include <cstdlib>  // Required for: mkdtemp
#include <cstring>
#include <filesystem>
#include <system_error>

namespace e2e {

bool makeOwnedDirectory(const std::string& path, mode_t mode, bool forNobody) {
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  if (chmod(path.c_str(), mode) != 0) return false;
  return !forNobody || chown(path.c_str(), nobodyId, nobodyId) == 0;
}

bool makeSessionDirectory(const char* prefix, SessionDirectory& out, std::string& error) {
  std::error_code failed;
  std::string pattern = (std::filesystem::temp_directory_path(failed) / (std::string(prefix) + "-XXXXXX")).string();
  if (failed || !mkdtemp(pattern.data())) {
    error = std::string("mkdtemp: ") + (failed ? failed.message() : std::strerror(errno));
    return false;
  }
  out.path = pattern;
  chmod(out.path.c_str(), 0755);  // the session's user reaches its own directories
  out.asNobody = geteuid() == 0;
  out.runtimeDir = out.path + "/runtime";
  out.home = out.path + "/home";
  if (!makeOwnedDirectory(out.runtimeDir, 0700, out.asNobody) || !makeOwnedDirectory(out.home, 0755, out.asNobody)) {
    error = "cannot make the session's directories under " + out.path + ": " + std::strerror(errno);
    removeSessionDirectory(out);
    return false;
  }
  return true;
}

std::string makeDirectoryIn(const SessionDirectory& session, const std::string& name) {
  const std::string path = session.path + "/" + name;
  makeOwnedDirectory(path, 0755, session.asNobody);
  return path;
}

void removeSessionDirectory(SessionDirectory& session) {
  if (!session.path.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(session.path, ignored);
  }
  session = SessionDirectory{};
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
