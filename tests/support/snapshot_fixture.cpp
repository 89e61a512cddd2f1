// snapshot_fixture.cpp - the snapshot fixture of snapshot_fixture.h: each test
// works in a scratch directory of its own.
#include "snapshot_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Prepares the directory a snapshot test works in, puts obstacles in the way of its saves and
// judges what a failed save prints. blockSave turns a SaveBlock into a real obstacle before the
// save runs, failureOf gives the kind of failure that obstacle must lead to, and
// isOneSaveFailureLine checks the text on stderr. The "." of blockSave is the scratch directory,
// which the fixture's member enters before SetUp starts the toy.
std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// --- Saves ------------------------------------------------------------------------

const char* describe(SaveBlock block) {
  return block == SaveBlock::ReadOnlyDirectory ? "read-only directory" : "directory in the way";
}

SaveFailure failureOf(SaveBlock block) {
  return block == SaveBlock::ReadOnlyDirectory ? SaveFailure::NoPermission : SaveFailure::IsDirectory;
}

::testing::AssertionResult blockSave(SaveBlock block, const char* file) {
  if (block == SaveBlock::DirectoryOfThatName && mkdir(file, 0755) != 0) {
    return ::testing::AssertionFailure() << "cannot make the directory " << file;
  }
  // The other block sets 0755, so that the directory in the way is the sole obstacle.
  if (chmod(".", block == SaveBlock::ReadOnlyDirectory ? 0555 : 0755) != 0) {
    return ::testing::AssertionFailure() << "cannot change the working directory's mode";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult isOneSaveFailureLine(const std::string& stderrText,
                                                const std::string& file) {
  const std::string start = "brisomel: cannot save " + file + ": ";
  const size_t newline = stderrText.find('\n');
  // The first newline must also be the last character: empty text, a missing newline and a second
  // line all fail here.
  if (newline == std::string::npos || newline + 1 != stderrText.size()) {
    return ::testing::AssertionFailure() << "expected one line on stderr; saw:\n" << stderrText;
  }
  // rfind from 0 tests the start alone. For x.png the start has 29 characters, so a newline at
  // index 29 means that no reason follows.
  if (stderrText.rfind(start, 0) != 0 || newline == start.size()) {
    return ::testing::AssertionFailure()
           << "expected \"" << start << "\" and a reason; saw:\n" << stderrText;
  }
  return ::testing::AssertionSuccess();
}

void PrintTo(SaveFailure kind, std::ostream* out) {
  // Each name is the enumerator's own; with no default, a kind added later
  // and missing here stops the build (-Wswitch).
#define BRISOMEL_NAME(kind)   \
  case SaveFailure::kind:     \
    *out << #kind;            \
    return;
  // Every case returns, so the line after the switch is left for a value that is no enumerator.
  switch (kind) {
    BRISOMEL_NAME(None)
    BRISOMEL_NAME(NotRunning)
    BRISOMEL_NAME(NoFileName)
    BRISOMEL_NAME(OffScreen)
    BRISOMEL_NAME(NameTooLong)
    BRISOMEL_NAME(TooManyLinks)
    BRISOMEL_NAME(NotFound)
    BRISOMEL_NAME(IsDirectory)
    BRISOMEL_NAME(NoPermission)
    BRISOMEL_NAME(Locked)
    BRISOMEL_NAME(FileTooLarge)
    BRISOMEL_NAME(DiskFull)
    BRISOMEL_NAME(OutOfMemory)
    BRISOMEL_NAME(Encoder)
    BRISOMEL_NAME(System)
  }
#undef BRISOMEL_NAME
  *out << "SaveFailure(" << static_cast<int>(kind) << ")";
}

// --- The fixture ------------------------------------------------------------------

void SnapshotTest::SetUp() {
  ToyTest::SetUp();
  // An assertion that fails in ToyTest::SetUp leaves only that function, so this one is still
  // reached.
  ASSERT_TRUE(scratch.entered()) << "no scratch directory";
}

void SnapshotTest::fillPool() {
  passHolding({keyF7});
  openDebounce();
}

void SnapshotTest::emptyDirectory() {
  // The names are collected first, so removing entries cannot disturb the listing; remove_all also
  // takes a directory that blockSave made.
  for (const std::string& name : listDirectory(dir)) fs::remove_all(fs::path(dir) / name);
}
