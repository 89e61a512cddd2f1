// bad_files_test.cpp - snapshots saved where something is in the way: the
// picture of that name may not be written, it is a symbolic link, the
// directory forbids new files, the working directory itself is gone, or a
// signal comes in the middle of the save. The toy goes on drawing, a save
// that fails says so in one line on stderr, and no other file changes. (A
// directory of the picture's name and a read-only working directory with no
// picture in it are the snapshot suite's.)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/snapshot_fixture.h"

namespace fs = std::filesystem;

namespace {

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
        if (!locked.active()) continue;  // needs root on a file system with the flag
        err = save(s.key);
      }
      EXPECT_TRUE(isOneSaveFailureLine(err, s.file));
      EXPECT_EQ(lastSaveFailure(),
                lock == Lock::ModeWithoutWrite ? SaveFailure::NoPermission : SaveFailure::Locked);
      EXPECT_EQ(stateOf(dir), before);
      expectDrawingGoesOn();
    }
  }
}

bool decodes(Snapshot s, const std::string& path) {
  return s.key == keyA ? decodePng(path).ok : decodeJpeg(path, JpegColors::Rgb).ok;
}

std::string linkText(const std::string& path) {
  std::error_code error;
  return fs::read_symlink(path, error).string();
}

// The one line that says a link was not followed.
::testing::AssertionResult isOneNotFollowedLine(const std::string& err, const std::string& file,
                                                const std::string& link) {
  const std::string start = "brisomel: saving " + file + ": the link " + link + " is user ";
  if (err.rfind(start, 0) == 0 && err.find('\n') == err.size() - 1 &&
      err.find("not followed; the picture replaces it") != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected one line \"" << start << "...\"; saw:\n" << err;
}

// A link named like the picture, when it is our own user's or root's, is
// followed to where it points, as opening the name would follow it: the
// picture lands there through a file beside it, and every link stays as it
// was. Anyone else's link, in any directory (not only a sticky shared one,
// as fs.protected_symlinks has it), is not followed: the picture replaces
// that link itself, one line says so, and the file it pointed at is kept.
TEST_F(BadFilesTest, ALinkOfThePicturesNameLeadsThePictureWhereItPoints) {
  const std::string elsewhere = dir + "-elsewhere";
  const uid_t us = geteuid();
  const uid_t nobody = 65534;
  const uid_t another = 1234;  // a user that is neither root nor nobody
  const gid_t keepGroup = static_cast<gid_t>(-1);  // chown leaves the group alone
  const std::string onTheName = "(the picture's own name)";  // savedAt: the link itself is replaced
  enum class Directory { Ours, StickyShared, Nobodys, OpenToAll };
  struct Case {
    const char* description;
    std::string linkText;    // what the picture's name links to
    std::string middleText;  // if set, "middle" in the working directory links on to this
    std::string savedAt;     // where the picture lands; empty: the save is refused
    SaveFailure refusal;     // what refused it
    Directory directory;     // the working directory's owner and mode
    uid_t linkOwner;         // of the picture's name's link
    uid_t middleOwner;       // of "middle"
    bool asNobody;           // the toy saves as the user nobody
  };
  const Case cases[] = {
      {"relative, to a picture beside it", "kept", "", dir + "/kept", SaveFailure::None, Directory::Ours,
       us, us, false},
      {"absolute, to a picture in another directory", elsewhere + "/kept", "", elsewhere + "/kept",
       SaveFailure::None, Directory::Ours, us, us, false},
      {"two links in a row", "middle", elsewhere + "/kept", elsewhere + "/kept", SaveFailure::None,
       Directory::Ours, us, us, false},
      {"dangling, into a directory that exists", elsewhere + "/new", "", elsewhere + "/new",
       SaveFailure::None, Directory::Ours, us, us, false},
      {"dangling, into a directory that does not", elsewhere + "/missing/new", "", "", SaveFailure::NotFound,
       Directory::Ours, us, us, false},
      {"our own, in a sticky shared directory", elsewhere + "/kept", "", elsewhere + "/kept",
       SaveFailure::None, Directory::StickyShared, us, us, false},
      {"another user's, in our directory", elsewhere + "/kept", "", onTheName, SaveFailure::None,
       Directory::Ours, nobody, us, false},
      {"another user's, in that user's directory", elsewhere + "/kept", "", onTheName,
       SaveFailure::None, Directory::Nobodys, nobody, us, false},
      {"another user's, in a sticky shared directory", elsewhere + "/kept", "", onTheName,
       SaveFailure::None, Directory::StickyShared, nobody, us, false},
      {"our own, on to another user's", "middle", elsewhere + "/kept", dir + "/middle", SaveFailure::None,
       Directory::Ours, us, nobody, false},
      {"root's, saved by an ordinary user", elsewhere + "/kept", "", elsewhere + "/kept", SaveFailure::None,
       Directory::OpenToAll, 0, 0, true},
      {"the ordinary user's own", elsewhere + "/kept", "", elsewhere + "/kept", SaveFailure::None,
       Directory::OpenToAll, nobody, nobody, true},
      {"another user's, saved by an ordinary user", elsewhere + "/kept", "", onTheName,
       SaveFailure::None, Directory::OpenToAll, another, another, true},
  };
  for (const Case& c : cases) {
    for (Snapshot s : snapshots) {
      SCOPED_TRACE(s.file);
      SCOPED_TRACE(c.description);
      // Only root can give links away or save as another user.
      if ((c.linkOwner != us || c.middleOwner != us || c.asNobody) && us != 0) continue;
      const std::string savedAt = c.savedAt == onTheName ? dir + "/" + s.file : c.savedAt;
      const bool linkReplaced = savedAt == dir + "/" + s.file || savedAt == dir + "/middle";
      ASSERT_EQ(chmod(".", 0755), 0);
      ASSERT_EQ(chown(".", us, keepGroup), 0);
      emptyDirectory();
      fs::remove_all(elsewhere);
      ASSERT_TRUE(fs::create_directory(elsewhere));
      ASSERT_EQ(chmod(elsewhere.c_str(), 0777), 0);
      for (const std::string& kept : {dir + "/kept", elsewhere + "/kept"}) {
        writeText(kept, "an older picture");
        ASSERT_EQ(chmod(kept.c_str(), 0666), 0);
      }
      ASSERT_EQ(symlink(c.linkText.c_str(), s.file), 0);
      ASSERT_EQ(lchown(s.file, c.linkOwner, keepGroup), 0);
      if (!c.middleText.empty()) {
        ASSERT_EQ(symlink(c.middleText.c_str(), "middle"), 0);
        ASSERT_EQ(lchown("middle", c.middleOwner, keepGroup), 0);
      }
      const mode_t modes[] = {0755, 01777, 0755, 0777};
      ASSERT_EQ(chmod(".", modes[static_cast<int>(c.directory)]), 0);
      ASSERT_EQ(chown(".", c.directory == Directory::Nobodys ? nobody : us, keepGroup), 0);
      const std::string before = stateOf(dir) + stateOf(elsewhere);
      const size_t filesBefore = listDirectory(".").size() + listDirectory(elsewhere).size();
      const bool targetWasThere = !savedAt.empty() && fs::exists(fs::symlink_status(savedAt));
      std::string err;
      {
        AsOrdinaryUser user(c.asNobody);
        err = save(s.key);
      }
      if (savedAt.empty()) {
        EXPECT_TRUE(isOneSaveFailureLine(err, s.file));
        EXPECT_EQ(lastSaveFailure(), c.refusal);
        EXPECT_EQ(stateOf(dir) + stateOf(elsewhere), before) << "nothing changed";
      } else {
        if (linkReplaced) {
          EXPECT_TRUE(isOneNotFollowedLine(err, s.file, fs::path(savedAt).filename().string()));
        } else {
          EXPECT_EQ(err, "");
        }
        EXPECT_EQ(lastSaveFailure(), SaveFailure::None);
        EXPECT_TRUE(isRegularFile(savedAt));
        EXPECT_TRUE(decodes(s, savedAt));
        for (const std::string& kept : {dir + "/kept", elsewhere + "/kept"}) {
          if (kept == savedAt) continue;
          const std::vector<uint8_t> bytes = readBytes(kept);
          EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "an older picture") << kept << " kept";
        }
        if (savedAt != dir + "/" + s.file) {
          EXPECT_EQ(linkText(s.file), c.linkText) << "the link stays a link";
        }
        if (!c.middleText.empty() && savedAt != dir + "/middle") {
          EXPECT_EQ(linkText("middle"), c.middleText);
        }
        const size_t files = listDirectory(".").size() + listDirectory(elsewhere).size();
        EXPECT_EQ(files, filesBefore + (targetWasThere ? 0 : 1)) << "no file beside the picture stays";
      }
      ASSERT_EQ(chmod(".", 0755), 0);
      ASSERT_EQ(chown(".", us, keepGroup), 0);
      expectDrawingGoesOn();
    }
  }
  fs::remove_all(elsewhere);
}

// The directory forbids new files, so no file can be made beside the picture;
// a picture there that may be written is written in place, as a plain save
// would. Every other failure stays what it was.
TEST_F(BadFilesTest, WhereNoFileMayBeMadeAWritablePictureIsWrittenInPlace) {
  enum class Forbid { ReadOnlyDirectory, ImmutableDirectory };
  struct Case {
    const char* description;
    Forbid forbid;
    mode_t pictureMode;
    bool throughLink;       // the picture's name links to "kept" beside it
    rlim_t fileSizeLimit;   // 0: none
    SaveFailure failure;    // why the save fails; None: it succeeds
  };
  const Case cases[] = {
      {"read-only directory", Forbid::ReadOnlyDirectory, 0666, false, 0, SaveFailure::None},
      {"read-only directory, through a link", Forbid::ReadOnlyDirectory, 0666, true, 0,
       SaveFailure::None},
      {"immutable directory", Forbid::ImmutableDirectory, 0666, false, 0, SaveFailure::None},
      {"read-only directory, read-only picture", Forbid::ReadOnlyDirectory, 0444, false, 0,
       SaveFailure::NoPermission},
      {"read-only directory, the disk full part-way", Forbid::ReadOnlyDirectory, 0666, false,
       64 * 1024, SaveFailure::FileTooLarge},
  };
  for (const Case& c : cases) {
    for (Snapshot s : snapshots) {
      SCOPED_TRACE(s.file);
      SCOPED_TRACE(c.description);
      ASSERT_EQ(chmod(".", 0755), 0);
      emptyDirectory();
      const char* picture = c.throughLink ? "kept" : s.file;
      writeText(picture, "an older picture");
      ASSERT_EQ(chmod(picture, c.pictureMode), 0);
      if (c.throughLink) {
        ASSERT_EQ(symlink("kept", s.file), 0);
      }
      struct stat old{};
      ASSERT_EQ(stat(picture, &old), 0);
      const std::string before = stateOf(dir);
      std::string err;
      if (c.forbid == Forbid::ReadOnlyDirectory) {
        ASSERT_EQ(chmod(".", 0555), 0);
        AsOrdinaryUser user;
        if (c.fileSizeLimit != 0) {
          FileSizeLimit limit(c.fileSizeLimit);
          err = save(s.key);
        } else {
          err = save(s.key);
        }
      } else {
        Immutable locked(dir);
        if (!locked.active()) continue;  // needs root on a file system with the flag
        err = save(s.key);
      }
      ASSERT_EQ(chmod(".", 0755), 0);
      struct stat now{};
      ASSERT_EQ(stat(picture, &now), 0);
      EXPECT_EQ(now.st_ino, old.st_ino) << "the same file";
      EXPECT_EQ(now.st_mode, old.st_mode);
      EXPECT_EQ(lastSaveFailure(), c.failure);
      if (c.failure != SaveFailure::None) {
        EXPECT_TRUE(isOneSaveFailureLine(err, s.file));
        EXPECT_EQ(stateOf(dir), before) << "the old picture byte for byte";
      } else {
        EXPECT_EQ(err, "");
        EXPECT_TRUE(decodes(s, picture));
      }
      EXPECT_EQ(listDirectory(".").size(), c.throughLink ? 2u : 1u) << "no other file";
      expectDrawingGoesOn();
    }
  }
}

// The disk is full (a small file system, filled): the new picture cannot be
// written beside the old one, nor in place where the directory forbids new
// files. Either way the old picture stays byte for byte as it was, and the
// one line says why.
TEST_F(BadFilesTest, AFullDiskLeavesThePreviousPictureAsItWas) {
  enum class Way { ThroughTemporaryFile, InPlace };
  const std::string older(208, 'p');  // a small picture
  for (Way way : {Way::ThroughTemporaryFile, Way::InPlace}) {
    for (Snapshot s : snapshots) {
      SCOPED_TRACE(s.file);
      SCOPED_TRACE(way == Way::InPlace ? "in place" : "through a temporary file");
      SmallFileSystem small(dir + "/small", 512 * 1024);
      if (!small.active()) GTEST_SKIP() << "no file system may be mounted here";
      writeText(s.file, older);
      ASSERT_EQ(chmod(s.file, 0666), 0);
      small.fill("filler");
      std::string err;
      if (way == Way::InPlace) {
        ASSERT_EQ(chmod(".", 0555), 0);
        AsOrdinaryUser user;
        if (!AsOrdinaryUser::notRoot()) GTEST_SKIP() << "cannot drop root, so no directory is read-only";
        err = save(s.key);
      } else {
        err = save(s.key);
      }
      ASSERT_EQ(chmod(".", 0755), 0);
      EXPECT_TRUE(isOneSaveFailureLine(err, s.file));
      EXPECT_EQ(lastSaveFailure(), SaveFailure::DiskFull);
      const std::vector<uint8_t> now = readBytes(s.file);
      EXPECT_EQ(std::string(now.begin(), now.end()), older) << "the old picture byte for byte";
      EXPECT_EQ(listDirectory("."), (std::vector<std::string>{"filler", s.file})) << "no other file";
      expectDrawingGoesOn();
    }
  }
}

// A signal that asks the toy to end, sent while the PNG is being written
// (its temporary file is there): the save completes, no temporary file stays,
// and the toy then ends as if its window were closed.
TEST_F(BadFilesTest, ASignalInTheMiddleOfASaveEndsTheToyAfterTheSave) {
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    ASSERT_TRUE(restart(5));
    emptyDirectory();
    helpVisible = 1;  // labels too: a slow save
    fillPool();
    ASSERT_EQ(pumpMessages(), 0);
    std::atomic<bool> sent{false};
    std::thread sender([&] {
      bool seen = false;
      for (int i = 0; i < 200000 && !seen; ++i) {
        seen = hasEntryStartingWith(dir, ".x.png.");
        if (!seen) usleep(50);
      }
      sent = seen && kill(getpid(), sig) == 0;
    });
    const std::string err = save(keyA);
    sender.join();
    ASSERT_TRUE(sent) << "the signal went while the temporary file was there";
    EXPECT_EQ(err, "");
    EXPECT_EQ(pumpMessages(), -1) << "the toy ends as if closed";
    EXPECT_EQ(listDirectory("."), std::vector<std::string>{"x.png"});
    EXPECT_TRUE(decodePng("x.png").ok);
  }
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
      EXPECT_TRUE(isOneSaveFailureLine(err, s.file));
      EXPECT_EQ(lastSaveFailure(), SaveFailure::NotFound);
      expectDrawingGoesOn();
    }
  }
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(snapshotNamesIn(parent), parentBefore);
}

}  // namespace
