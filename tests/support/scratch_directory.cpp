// scratch_directory.cpp - the scratch working directory of scratch_directory.h,
// in std::filesystem alone, so that the tests built for Windows use it too.
#include "scratch_directory.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int nameTries = 100;  // names already taken before giving up

// A directory made under `parent` with a name of its own, as mkdtemp makes
// one (creating it fails when the name is taken, so no two runs share one);
// empty when none could be made.
fs::path makeUniqueDirectory(const fs::path& parent, const char* prefix) {
  std::minstd_rand next(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < nameTries; ++attempt) {
    std::string name = std::string(prefix) + "-";
    for (int i = 0; i < 6; ++i) name += letters[next() % (sizeof letters - 1)];
    std::error_code error;
    if (fs::create_directory(parent / name, error)) {
      fs::permissions(parent / name, fs::perms::owner_all, error);  // as mkdtemp's 0700
      return parent / name;
    }
    if (error) return {};
  }
  return {};
}

}  // namespace

ScratchDirectory::ScratchDirectory(const char* prefix) {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) return;
  const fs::path current = fs::current_path(error);
  if (error) return;
  const fs::path made = makeUniqueDirectory(temporary, prefix);
  if (made.empty()) return;
  fs::current_path(made, error);
  if (error) {
    fs::remove(made, error);
    return;
  }
  previous_ = current.string();
  path = made.string();
}

ScratchDirectory::~ScratchDirectory() {
  if (path.empty()) return;
  std::error_code error;
  fs::current_path(previous_, error);
  fs::permissions(path, fs::perms::owner_all, error);  // a test may have left it read-only
  fs::remove_all(path, error);
  if (error) std::fprintf(stderr, "scratch directory %s left behind: %s\n", path.c_str(), error.message().c_str());
}

bool hasEntryStartingWith(const std::string& dir, const std::string& prefix) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}
