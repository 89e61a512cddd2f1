// bad_files_test.cpp - snapshots saved where something is in the way: the
// picture of that name may not be written, it is a link into another
// directory, or the working directory itself is gone. The toy goes on
// drawing, a save that fails says so in one line on stderr, and no other
// file changes. (A directory of the picture's name and a read-only working
// directory are the snapshot suite's.)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "snapshot_support.h"

namespace fs = std::filesystem;

namespace {

struct Snapshot {
  ScanCode key;
  const char* file;
};
constexpr Snapshot snapshots[] = {{keyF11, "x.jpg"}, {keyA, "x.png"}};

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Every entry under `root`: its path, type and mode, a link's target and a
// file's bytes, so that any change shows as a difference.
std::string stateOf(const std::string& root) {
  std::string out;
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    struct stat st{};
    lstat(name.c_str(), &st);
    out += name + " mode " + std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) out += " -> " + fs::read_symlink(name).string();
    if (S_ISREG(st.st_mode)) {
      std::vector<uint8_t> bytes = readBytes(name);
      out += " bytes " + std::string(bytes.begin(), bytes.end());
    }
    out += "\n";
  }
  return out;
}

int64_t nonWhitePixels(int32_t surface) {
  SurfaceView v = viewSurface(surface);
  int64_t n = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(v.width) * v.height; ++i) {
    n += (v.pixels[i] & 0xFFFFFFu) != 0xFFFFFFu ? 1 : 0;
  }
  return n;
}

size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// While it lives, the process works as the user nobody if it was root, for
// whom the mode of a file stops nothing.
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() : dropped(geteuid() == 0 && seteuid(65534) == 0) {}
  ~AsOrdinaryUser() {
    if (dropped) {
      EXPECT_EQ(seteuid(0), 0);
    }
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

 private:
  bool dropped;
};

// Sets the immutable flag on a file while it lives: then not even root may
// write, rename over or remove it. False when the file system or the user
// cannot (not root, or no such flag there).
class Immutable {
 public:
  explicit Immutable(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      set = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  ~Immutable() {
    int flags = 0;
    if (set && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
    }
    if (fd >= 0) close(fd);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool active() const { return set; }

 private:
  int fd;
  bool set = false;
};

class BadFilesTest : public SnapshotTest {
 protected:
  void SetUp() override {
    SnapshotTest::SetUp();
    helpVisible = -1;  // dots alone on the back buffer
    costRate = 0;      // and none of them dies of age during the test
    fillPool();
  }

  // One pass holding the snapshot key with the debounce open; its stderr.
  std::string save(ScanCode key) {
    openDebounce();
    ::testing::internal::CaptureStderr();
    passHolding({key});
    return ::testing::internal::GetCapturedStderr();
  }

  // The toy goes on: every pass presents a frame with the dots on it.
  void expectDrawingGoesOn() {
    const int64_t flips = headlessFlipCount();
    for (int i = 0; i < 3; ++i) {
      passHolding({});
      EXPECT_GT(nonWhitePixels(backBuffer), 10000);
    }
    EXPECT_EQ(headlessFlipCount(), flips + 3);
    EXPECT_EQ(liveDotCount(), maxDots);
  }
};

TEST_F(BadFilesTest, APictureThatMayNotBeWrittenIsLeftAsItWas) {
  enum class Lock { ModeWithoutWrite, ImmutableFlag };
  for (Lock lock : {Lock::ModeWithoutWrite, Lock::ImmutableFlag}) {
    for (Snapshot s : snapshots) {
      SCOPED_TRACE(s.file);
      SCOPED_TRACE(lock == Lock::ModeWithoutWrite ? "mode 0444" : "immutable");
      emptyDirectory();
      writeText(s.file, "an older picture, made read-only");
      ASSERT_EQ(chmod(s.file, 0444), 0);
      // Anyone may write in the directory: only the file's own lock counts.
      ASSERT_EQ(chmod(".", 0777), 0);
      const std::string before = stateOf(dir);
      std::string err;
      if (lock == Lock::ModeWithoutWrite) {
        AsOrdinaryUser user;
        err = save(s.key);
      } else {
        Immutable locked(s.file);
        if (!locked.active()) {
          GTEST_SKIP() << "no immutable flag here (needs root on a file system that has it)";
        }
        err = save(s.key);
      }
      const char* reason =
          lock == Lock::ModeWithoutWrite ? "Permission denied" : "Operation not permitted";
      EXPECT_EQ(lineCount(err), 1u) << err;
      EXPECT_NE(err.find(std::string("cannot save ") + s.file + ": " + reason), std::string::npos)
          << err;
      EXPECT_EQ(stateOf(dir), before);
      expectDrawingGoesOn();
    }
  }
}

TEST_F(BadFilesTest, ALinkIntoAnotherDirectoryIsReplacedAndNothingThereChanges) {
  // The other directory holds a picture the link names, and no file of the
  // name that a dangling link names: neither may be written through the link.
  const std::string elsewhere = dir + "-elsewhere";
  ASSERT_TRUE(fs::create_directory(elsewhere));
  writeText(elsewhere + "/kept.png", "someone else's picture");
  struct Link {
    const char* description;
    std::string target;
  };
  const Link links[] = {{"to a file there", elsewhere + "/kept.png"},
                        {"dangling, to a name there", elsewhere + "/new.png"}};
  const std::string elsewhereBefore = stateOf(elsewhere);
  for (const Link& link : links) {
    for (Snapshot s : snapshots) {
      SCOPED_TRACE(s.file);
      SCOPED_TRACE(link.description);
      emptyDirectory();
      ASSERT_EQ(symlink(link.target.c_str(), s.file), 0);
      EXPECT_EQ(save(s.key), "") << "the link is replaced: the save succeeds";
      EXPECT_TRUE(isRegularFile(s.file));
      EXPECT_TRUE(s.key == keyA ? decodePng(s.file).ok : decodeJpeg(s.file, false).ok);
      EXPECT_EQ(listDirectory("."), std::vector<std::string>{s.file});
      EXPECT_EQ(stateOf(elsewhere), elsewhereBefore);
      expectDrawingGoesOn();
    }
  }
  fs::remove_all(elsewhere);
}

TEST_F(BadFilesTest, AWorkingDirectoryRemovedWhileTheToyRunsGetsNoFile) {
  // A picture saved there, then the directory removed with everything in it.
  EXPECT_EQ(save(keyA), "");
  ASSERT_TRUE(isRegularFile("x.png"));
  const std::string parent = fs::path(dir).parent_path().string();
  fs::remove_all(dir);
  auto snapshotNamesIn = [](const std::string& path) {
    std::vector<std::string> found;
    for (const std::string& name : listDirectory(path)) {
      if (name.find("x.png") != std::string::npos || name.find("x.jpg") != std::string::npos) {
        found.push_back(name);
      }
    }
    return found;
  };
  const std::vector<std::string> parentBefore = snapshotNamesIn(parent);
  for (int round = 0; round < 2; ++round) {
    for (Snapshot s : snapshots) {
      SCOPED_TRACE(s.file);
      const std::string err = save(s.key);
      EXPECT_EQ(lineCount(err), 1u) << err;
      EXPECT_NE(err.find(std::string("cannot save ") + s.file + ": No such file or directory"),
                std::string::npos)
          << err;
      expectDrawingGoesOn();
    }
  }
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(snapshotNamesIn(parent), parentBefore);
}

}  // namespace
