// Saves that cannot or must not happen: the previous picture survives, no
// temporary file is left behind, one line on stderr says why, and the toy
// goes on. Also what SaveDrawScreen does with other rectangles and targets.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/snapshot_fixture.h"

// No file can be made where the snapshot goes: nothing is written, the
// debounce closes as always, and the next frame comes.
TEST_F(SnapshotTest, AnUnwritablePlaceGetsNoFileAndTheToyGoesOn) {
  for (SaveBlock block : saveBlocks) {
    for (Snapshot s : snapshots) {
      SCOPED_TRACE(s.file);
      SCOPED_TRACE(describe(block));
      ASSERT_TRUE(restart(7));
      emptyDirectory();
      fillPool();
      ASSERT_TRUE(blockSave(block, s.file));
      if (block == SaveBlock::DirectoryOfThatName) writeText(std::string(s.file) + "/inside", "kept");
      const std::vector<std::string> before = listDirectory(".");
      const int64_t flips = headlessFlipCount();
      const int32_t passFrame = frameCount;

      ::testing::internal::CaptureStderr();
      {
        AsOrdinaryUser user(block == SaveBlock::ReadOnlyDirectory);
        if (block == SaveBlock::ReadOnlyDirectory && !AsOrdinaryUser::notRoot()) {
          ::testing::internal::GetCapturedStderr();
          GTEST_SKIP() << "cannot drop root, so no directory is read-only";
        }
        passHolding({s.key});
      }
      const std::string err = ::testing::internal::GetCapturedStderr();
      ASSERT_EQ(chmod(".", 0755), 0);

      EXPECT_TRUE(isOneSaveFailureLine(err, s.file));
      EXPECT_EQ(lastSaveFailure(), failureOf(block));
      EXPECT_EQ(listDirectory("."), before);
      EXPECT_FALSE(isRegularFile(s.file));
      EXPECT_EQ(lastCommandFrame, passFrame);
      passHolding({});
      EXPECT_EQ(headlessFlipCount(), flips + 2);
      EXPECT_GT(liveDotCount(), 0);
      if (block == SaveBlock::DirectoryOfThatName) {
        EXPECT_EQ(readBytes(std::string(s.file) + "/inside").size(), 4u);
      }
    }
  }
}

// The disk fills (here: the file size limit) while the new picture is half
// written. The last good snapshot stays exactly as it was. The toy ignores
// SIGXFSZ itself from its start, so the limit is an ordinary failed write
// also where nothing else ignores it (the test process leaves it at its
// default, as a shell does); the signal would end the whole test.
TEST_F(SnapshotTest, AWriteThatFailsPartWayLeavesThePreviousFileIntact) {
  for (bool testIgnoresSignal : {true, false}) {
    for (Snapshot s : snapshots) {
      SCOPED_TRACE(s.file);
      SCOPED_TRACE(testIgnoresSignal ? "SIGXFSZ ignored by the test too" : "SIGXFSZ ignored by the toy alone");
      ASSERT_TRUE(restart(11));
      emptyDirectory();
      helpVisible = -1;
      openDebounce();
      passHolding({s.key});  // the empty picture: the last good snapshot
      const std::vector<uint8_t> good = readBytes(s.file);
      ASSERT_FALSE(good.empty());

      fillPool();
      const rlim_t limit = 64 * 1024;  // well below a full picture, in either format
      ::testing::internal::CaptureStderr();
      {
        FileSizeLimit small(limit, testIgnoresSignal);
        passHolding({s.key});
      }
      const std::string err = ::testing::internal::GetCapturedStderr();

      EXPECT_TRUE(isOneSaveFailureLine(err, s.file));
      EXPECT_EQ(lastSaveFailure(), SaveFailure::FileTooLarge);
      EXPECT_EQ(readBytes(s.file), good);
      EXPECT_EQ(listDirectory("."), std::vector<std::string>{s.file});
      // The same save without the limit is far larger, so it really broke off.
      openDebounce();
      passHolding({s.key});
      EXPECT_GT(readBytes(s.file).size(), 2 * limit);
    }
  }
}

// The temporary file starts private; the snapshot must not stay so.
TEST_F(SnapshotTest, ASnapshotGetsTheModeOfAnyNewFile) {
  const mode_t savedMask = umask(027);
  openDebounce();
  passHolding({keyA});
  umask(savedMask);
  struct stat st {};
  ASSERT_EQ(stat("x.png", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SnapshotTest, SaveDrawScreenRefusesARectangleOffTheScreen) {
  struct Rect {
    int32_t left, top, right, bottom;
  };
  const Rect refused[] = {
      {-1, 0, 1280, 960}, {0, -1, 1280, 960}, {0, 0, 1281, 960}, {0, 0, 1280, 961},
      {10, 0, 10, 960},   {11, 0, 10, 960},   {0, 5, 1280, 5},   {0, 6, 1280, 5},
      {0, 0, 0, 0},       {1280, 960, 1281, 961},
  };
  fillPool();
  passHolding({});
  for (int32_t target : {backBuffer, canvas}) {
    ASSERT_EQ(setDrawTarget(target), 0);
    for (const Rect& r : refused) {
      for (ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Png}) {
        SCOPED_TRACE(::testing::Message() << target << ": " << r.left << ", " << r.top << ", "
                                          << r.right << ", " << r.bottom);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(SaveDrawScreen(r.left, r.top, r.right, r.bottom, "x.img", format), -1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(isOneSaveFailureLine(err, "x.img"));
        EXPECT_NE(err.find("rectangle"), std::string::npos) << err;
        EXPECT_EQ(lastSaveFailure(), SaveFailure::OffScreen);
      }
    }
  }
  setDrawTarget(backBuffer);
  EXPECT_TRUE(listDirectory(".").empty());
}

// A part of a surface, from either target, into a directory beside the
// working one: the rows come from the right place, in the surface's own type.
TEST_F(SnapshotTest, SaveDrawScreenSavesAPartOfEitherTarget) {
  fillPool();
  passHolding({});
  ASSERT_EQ(mkdir("shots", 0755), 0);
  const int32_t left = 101, top = 53, right = 333, bottom = 171;
  struct Case {
    int32_t target;
    int colorType;
  };
  for (Case c : {Case{canvas, 6}, Case{backBuffer, 2}}) {
    SCOPED_TRACE(c.colorType);
    ASSERT_EQ(setDrawTarget(c.target), 0);
    ASSERT_EQ(SaveDrawScreen(left, top, right, bottom, "shots/part.png", ImageFormat::Png), 0);
    ASSERT_EQ(SaveDrawScreen(left, top, right, bottom, "shots/part.jpg", ImageFormat::Jpeg), 0);
    headlessWaitForSaves();
    EXPECT_EQ(lastSaveFailure(), SaveFailure::None);
    EXPECT_EQ(listDirectory("shots"), (std::vector<std::string>{"part.jpg", "part.png"}));

    PngImage png = decodePng("shots/part.png");
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.colorType, c.colorType);
    ASSERT_EQ(png.width, uint32_t(right - left));
    ASSERT_EQ(png.height, uint32_t(bottom - top));
    int64_t wrong = 0, coloured = 0;
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = left; x < right; ++x) {
        Color want = pixel(c.target, x, y);
        if (c.colorType == 2) want |= 0xFF000000u;
        wrong += png.pixel(x - left, y - top) != want;
        coloured += (want & 0xFFFFFF) != 0xFFFFFF;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(coloured, 1000);

    JpegImage jpg = decodeJpeg("shots/part.jpg", JpegColors::Rgb);
    ASSERT_TRUE(jpg.ok);
    EXPECT_EQ(jpg.width, right - left);
    EXPECT_EQ(jpg.height, bottom - top);
  }
  setDrawTarget(backBuffer);
}
