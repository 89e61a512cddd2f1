// Saves written beside the frame loop: a save keeps the picture of the moment
// it was taken, whatever the passes after it draw; saves of one name land in
// the order they were taken; endPlatform waits for a save in flight; and a
// save that fails in the background still says so and records why.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/snapshot_fixture.h"

namespace {

// A surface's pixels as they are now.
std::vector<Color> copyOf(int32_t surface) {
  const SurfaceView v = viewSurface(surface);
  return {v.pixels, v.pixels + static_cast<int64_t>(v.width) * v.height};
}

// Pixels of the PNG at `path` that differ from `picture` (1280 wide), or -1
// when it does not decode at that size.
int64_t differingPixels(const std::string& path, const std::vector<Color>& picture) {
  const PngImage png = decodePng(path);
  if (!png.ok || png.width != 1280 || static_cast<size_t>(png.width) * png.height != picture.size()) return -1;
  int64_t differing = 0;
  for (int32_t y = 0; y < static_cast<int32_t>(png.height); ++y) {
    for (int32_t x = 0; x < 1280; ++x) {
      differing += png.pixel(x, y) != picture[static_cast<size_t>(y) * 1280 + static_cast<size_t>(x)];
    }
  }
  return differing;
}

int64_t opaquePixels(const std::vector<Color>& picture) {
  int64_t n = 0;
  for (Color c : picture) n += c >> 24 == 0xFF;
  return n;
}

bool savePngOf(int32_t surface, const char* name) {
  setDrawTarget(surface);
  const bool taken = SaveDrawScreen(0, 0, 1280, 960, name, ImageFormat::Png) == 0;
  setDrawTarget(backBuffer);
  return taken;
}

}  // namespace

// The save is taken and the canvas changes at once, before the worker can
// have written the file: by the command that follows A in the same pass, by
// the frame of the next pass, or by a clear and a drawing straight after.
TEST_F(SnapshotTest, WhatIsSavedIsThePictureOfTheMomentItWasTaken) {
  enum class Change { ClearPoolAndDrawNextFrame, ClearAndDrawOnTheCanvas };
  for (Change change : {Change::ClearPoolAndDrawNextFrame, Change::ClearAndDrawOnTheCanvas}) {
    SCOPED_TRACE(change == Change::ClearPoolAndDrawNextFrame ? "F8 with A, then the next frame"
                                                             : "clear and draw on the canvas");
    ASSERT_TRUE(restart(3));
    emptyDirectory();
    moveEnabled = -1;  // the dots stand still and keep their size: every
    costRate = 0;      // frame is the same until the pool is cleared
    fillPool();
    ToyTest::passHolding({});
    openDebounce();
    const std::vector<Color> taken = copyOf(canvas);
    ASSERT_GT(opaquePixels(taken), 100000);
    if (change == Change::ClearPoolAndDrawNextFrame) {
      // F8 clears the pool in the pass of the save, and the next frame, which
      // comes at once, clears the canvas and draws it empty.
      ToyTest::passHolding({keyA, keyF8});
      ASSERT_EQ(liveDotCount(), 0);
      ToyTest::passHolding({});
    } else {
      ASSERT_TRUE(savePngOf(canvas, "x.png"));
      setDrawTarget(canvas);
      clearDrawTarget();
      drawRectangle(0, 0, 1280, 960, makeColor(10, 200, 30), 1);
      setDrawTarget(backBuffer);
    }
    EXPECT_NE(copyOf(canvas), taken) << "the canvas changed after the save";
    headlessWaitForSaves();
    EXPECT_EQ(lastSaveFailure(), SaveFailure::None);
    EXPECT_EQ(differingPixels("x.png", taken), 0);
    EXPECT_EQ(listDirectory("."), std::vector<std::string>{"x.png"});
  }
}

// A canvas whose picture is still a clear and a queue when A is pressed is
// saved as that queue, drawn by the save worker while the pass goes on (and
// here while the pass draws the same canvas itself): the PNG is the canvas
// as the pass draws it, for each kind of queue, and no later change reaches
// it. Labels of other letters than numbers, whose glyphs the worker may not
// render, are drawn in the pass as before.
TEST_F(SnapshotTest, ACanvasSavedFromItsQueueIsTheCanvasOfThatMoment) {
  struct Case {
    const char* what;
    void (*draw)();
  };
  const Case cases[] = {
      {"a full labelled field", [] {
         helpVisible = 1;
         for (int32_t i = 0; i < maxDots; ++i) drawDot(i);
       }},
      {"grown dots hiding one another", [] {
         helpVisible = 1;
         for (Dot& d : dots) d.life = 60 * 10000;
         for (int32_t i = 0; i < maxDots; ++i) drawDot(i);
       }},
      {"labels of other letters", [] {
         drawRectangle(20, 20, 400, 300, makeColor(40, 80, 200), 1);
         drawFormattedText(30, 40, makeColor(0, 0, 0), "保存%d,%d 枚", 12, -7);
         drawFormattedText(1270, 950, makeColor(0, 0, 0), "%d,%d ", 4999, 123456);
       }},
      {"nothing but the clear", [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(restart(7));
    emptyDirectory();
    fillPool();
    setDrawTarget(canvas);
    clearDrawTarget();
    c.draw();
    setDrawTarget(backBuffer);
    ASSERT_TRUE(savePngOf(canvas, "x.png"));
    const std::vector<Color> taken = copyOf(canvas);  // drawn by the pass, beside the worker
    setDrawTarget(canvas);
    clearDrawTarget();
    drawCircle(640, 480, 300, makeColor(250, 250, 0), 1);
    setDrawTarget(backBuffer);
    ASSERT_NE(copyOf(canvas), taken);
    headlessWaitForSaves();
    EXPECT_EQ(lastSaveFailure(), SaveFailure::None);
    EXPECT_EQ(differingPixels("x.png", taken), 0);
  }
}

// Three saves of one name, one straight after the other: the first two slow
// (a full labelled field), the last quick (an empty canvas), so that a later
// save finishing first would show. The third waits for a free slot. The last
// picture taken is the one left, and no temporary file stays.
TEST_F(SnapshotTest, SavesOfOneNameLandInTheOrderTheyWereTaken) {
  helpVisible = 1;
  fillPool();
  ToyTest::passHolding({});
  const std::vector<Color> full = copyOf(canvas);
  ASSERT_TRUE(savePngOf(canvas, "x.png"));
  ASSERT_TRUE(savePngOf(canvas, "x.png"));
  setDrawTarget(canvas);
  clearDrawTarget();
  drawRectangle(100, 200, 300, 250, makeColor(200, 20, 90), 1);
  setDrawTarget(backBuffer);
  const std::vector<Color> last = copyOf(canvas);
  ASSERT_TRUE(savePngOf(canvas, "x.png"));
  headlessWaitForSaves();
  EXPECT_EQ(lastSaveFailure(), SaveFailure::None);
  EXPECT_EQ(differingPixels("x.png", last), 0);
  EXPECT_GT(differingPixels("x.png", full), 100000);
  EXPECT_EQ(listDirectory("."), std::vector<std::string>{"x.png"});
}

// The toy ends right after A (the window closed, or a signal): endPlatform
// waits for the save, which leaves the whole picture and nothing beside it.
TEST_F(SnapshotTest, ASaveInFlightWhenThePlatformEndsIsWrittenWhole) {
  for (Snapshot s : snapshots) {
    SCOPED_TRACE(s.file);
    ASSERT_TRUE(restart(9));
    emptyDirectory();
    helpVisible = 1;
    fillPool();
    ToyTest::passHolding({});
    openDebounce();
    const int32_t source = s.key == keyA ? canvas : backBuffer;
    ToyTest::passHolding({s.key});
    const std::vector<Color> taken = copyOf(source);  // the frame this pass presented, as saved
    stop();
    EXPECT_EQ(lastSaveFailure(), SaveFailure::None);
    EXPECT_EQ(listDirectory("."), std::vector<std::string>{s.file});
    if (s.key == keyA) {
      EXPECT_EQ(differingPixels(s.file, taken), 0);
    } else {
      const JpegImage jpg = decodeJpeg(s.file, JpegColors::Rgb);
      ASSERT_TRUE(jpg.ok) << jpg.error;
      EXPECT_EQ(jpg.width, 1280);
      EXPECT_EQ(jpg.height, 960);
    }
  }
}

// The pass cannot know that the file will not be written: the save is taken
// (0), and the worker's failure gives the one line and its kind once it is
// done. A good save afterwards records None again.
TEST_F(SnapshotTest, ASaveThatFailsInTheBackgroundSaysWhyOnStderr) {
  enum class Block { ReadOnlyDirectory, DirectoryOfThatName };
  const struct {
    Block block;
    SaveFailure kind;
  } cases[] = {{Block::ReadOnlyDirectory, SaveFailure::NoPermission},
               {Block::DirectoryOfThatName, SaveFailure::IsDirectory}};
  for (const auto& c : cases) {
    for (const char* name : {"x.png", "x.jpg"}) {
      SCOPED_TRACE(name);
      SCOPED_TRACE(c.block == Block::ReadOnlyDirectory ? "read-only directory" : "directory in the way");
      ASSERT_EQ(chmod(".", 0755), 0);
      emptyDirectory();
      if (c.block == Block::DirectoryOfThatName) {
        ASSERT_EQ(mkdir(name, 0755), 0);
      }
      ASSERT_EQ(chmod(".", c.block == Block::ReadOnlyDirectory ? 0555 : 0755), 0);
      const ImageFormat format = name[2] == 'p' ? ImageFormat::Png : ImageFormat::Jpeg;
      ::testing::internal::CaptureStderr();
      int32_t result = 0;
      {
        AsOrdinaryUser user(c.block == Block::ReadOnlyDirectory);
        if (c.block == Block::ReadOnlyDirectory && !AsOrdinaryUser::notRoot()) {
          ::testing::internal::GetCapturedStderr();
          GTEST_SKIP() << "cannot drop root, so no directory is read-only";
        }
        result = SaveDrawScreen(0, 0, 1280, 960, name, format);
        headlessWaitForSaves();  // the worker writes as the ordinary user too
      }
      const std::string err = ::testing::internal::GetCapturedStderr();
      ASSERT_EQ(chmod(".", 0755), 0);
      EXPECT_EQ(result, 0) << "taken: only the worker finds the file cannot be written";
      EXPECT_TRUE(isOneSaveFailureLine(err, name));
      EXPECT_EQ(lastSaveFailure(), c.kind);
      EXPECT_FALSE(isRegularFile(name));

      ASSERT_EQ(SaveDrawScreen(0, 0, 1280, 960, "good.png", ImageFormat::Png), 0);
      headlessWaitForSaves();
      EXPECT_EQ(lastSaveFailure(), SaveFailure::None);
    }
  }
}
