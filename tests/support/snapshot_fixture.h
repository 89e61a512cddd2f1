// snapshot_fixture.h - what the snapshot and failure suites share: a started
// toy in a fresh working directory of its own, the two snapshot keys, files
// listed and written, and the check of the line a failed save prints.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/faults.h"
#include "support/image_files.h"
#include "support/scratch_directory.h"
#include "support/toy_fixture.h"

// --- Files ----------------------------------------------------------------------
std::vector<std::string> listDirectory(const std::string& path);  // sorted, no "." or ".."
bool isRegularFile(const std::string& path);                      // lstat: links are not
void writeText(const std::string& path, const std::string& text);

// --- Saves ------------------------------------------------------------------------
// A snapshot key and the file it writes.
struct Snapshot {
  ScanCode key;
  const char* file;
};
inline constexpr Snapshot snapshots[] = {{keyF11, "x.jpg"}, {keyA, "x.png"}};

// stderr of a failed save: exactly one line, "brisomel: cannot save FILE: "
// and a reason (the system's words, not checked: lastSaveFailure says what
// failed).
::testing::AssertionResult isOneSaveFailureLine(const std::string& stderrText,
                                                const std::string& file);

// What stands where a snapshot would go: a working directory the user may
// not write in (only for an ordinary user: root writes anywhere), or a
// directory of the snapshot's name.
enum class SaveBlock { ReadOnlyDirectory, DirectoryOfThatName };
inline constexpr SaveBlock saveBlocks[] = {SaveBlock::ReadOnlyDirectory, SaveBlock::DirectoryOfThatName};
const char* describe(SaveBlock block);     // for a trace
SaveFailure failureOf(SaveBlock block);    // the kind the save fails with
// Puts `block` in the way of `file` in the working directory.
::testing::AssertionResult blockSave(SaveBlock block, const char* file);

// So that a failed comparison of kinds names them.
void PrintTo(SaveFailure kind, std::ostream* out);

// --- The fixture ------------------------------------------------------------------
// A started toy whose working directory is a new empty directory for the test.
class SnapshotTest : public ToyTest {
 protected:
  void SetUp() override;

  // One pass holding exactly the given keys, then its saves written: the
  // platform writes them beside the frame loop, and these suites read the
  // files and lastSaveFailure right after the pass.
  void passHolding(std::initializer_list<ScanCode> keys) {
    ToyTest::passHolding(keys);
    headlessWaitForSaves();
  }
  // Fills the pool (F7), then opens the debounce.
  void fillPool();
  // Opens the debounce, so a debounced key acts in the next pass.
  static void openDebounce() { frameCount = wrapAdd(lastCommandFrame, 100); }
  void emptyDirectory();  // removes everything in the working directory

  // Made before SetUp starts the toy, removed after TearDown has stopped it.
  ScratchDirectory scratch{"brisomel-snapshot"};
  const std::string& dir = scratch.path;  // the test's working directory (absolute)
};
