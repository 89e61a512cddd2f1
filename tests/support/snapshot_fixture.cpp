// snapshot_fixture.cpp - the snapshot fixture of snapshot_fixture.h: each test
// works in a new temporary directory, removed again however the test left it.
#include "snapshot_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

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

::testing::AssertionResult isOneSaveFailureLine(const std::string& stderrText,
                                                const std::string& file) {
  const std::string start = "brisomel: cannot save " + file + ": ";
  const size_t newline = stderrText.find('\n');
  if (newline == std::string::npos || newline + 1 != stderrText.size()) {
    return ::testing::AssertionFailure() << "expected one line on stderr; saw:\n" << stderrText;
  }
  if (stderrText.rfind(start, 0) != 0 || newline == start.size()) {
    return ::testing::AssertionFailure()
           << "expected \"" << start << "\" and a reason; saw:\n" << stderrText;
  }
  return ::testing::AssertionSuccess();
}

void PrintTo(SaveFailure kind, std::ostream* out) {
  switch (kind) {
    case SaveFailure::None: *out << "None"; return;
    case SaveFailure::NotRunning: *out << "NotRunning"; return;
    case SaveFailure::NoFileName: *out << "NoFileName"; return;
    case SaveFailure::OffScreen: *out << "OffScreen"; return;
    case SaveFailure::NameTooLong: *out << "NameTooLong"; return;
    case SaveFailure::TooManyLinks: *out << "TooManyLinks"; return;
    case SaveFailure::ForeignLink: *out << "ForeignLink"; return;
    case SaveFailure::NotFound: *out << "NotFound"; return;
    case SaveFailure::IsDirectory: *out << "IsDirectory"; return;
    case SaveFailure::NoPermission: *out << "NoPermission"; return;
    case SaveFailure::Locked: *out << "Locked"; return;
    case SaveFailure::FileTooLarge: *out << "FileTooLarge"; return;
    case SaveFailure::DiskFull: *out << "DiskFull"; return;
    case SaveFailure::OutOfMemory: *out << "OutOfMemory"; return;
    case SaveFailure::Encoder: *out << "Encoder"; return;
    case SaveFailure::System: *out << "System"; return;
  }
  *out << "SaveFailure(" << static_cast<int>(kind) << ")";
}

// --- The fixture ------------------------------------------------------------------

void SnapshotTest::SetUp() {
  ToyTest::SetUp();
  std::string pattern = (fs::temp_directory_path() / "brisomel-snapshot-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir = pattern;
  previousDir = fs::current_path();
  fs::current_path(dir);
}

void SnapshotTest::TearDown() {
  if (!previousDir.empty()) fs::current_path(previousDir);
  if (!dir.empty()) {
    chmod(dir.c_str(), 0700);  // a test may have left it read-only
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  ToyTest::TearDown();
}

void SnapshotTest::fillPool() {
  passHolding({keyF7});
  openDebounce();
}

void SnapshotTest::emptyDirectory() {
  for (const std::string& name : listDirectory(dir)) fs::remove_all(fs::path(dir) / name);
}
