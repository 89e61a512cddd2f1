// Saves written beside the frame loop: a save keeps the picture of the moment
// it was taken, whatever the passes after it draw; saves of one name land in
// the order they were taken; endPlatform waits for a save in flight; and a
// save that fails in the background still says so and records why.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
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

// Paints the whole canvas one colour: a picture of its own for each save.
void paintCanvas(int32_t red, int32_t green, int32_t blue) {
  setDrawTarget(canvas);
  drawRectangle(0, 0, 1280, 960, makeColor(red, green, blue), 1);
  setDrawTarget(backBuffer);
}

// The names renamed into a directory (each a file written whole), in order,
// as inotify reports them.
class RenamesInto {
 public:
  explicit RenamesInto(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
  }
  ~RenamesInto() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::vector<std::string> read() const {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        if (e->len > 0) names.emplace_back(e->name);
        at += sizeof(inotify_event) + e->len;
      }
    }
    return names;
  }

 private:
  int fd_;
};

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
// save finishing first would show. The third replaces the second if that has
// not started yet. The last picture taken is the one left, and no temporary
// file stays.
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
  for (SaveBlock block : saveBlocks) {
    for (const char* name : {"x.png", "x.jpg"}) {
      SCOPED_TRACE(name);
      SCOPED_TRACE(describe(block));
      ASSERT_EQ(chmod(".", 0755), 0);
      emptyDirectory();
      ASSERT_TRUE(blockSave(block, name));
      const ImageFormat format = name[2] == 'p' ? ImageFormat::Png : ImageFormat::Jpeg;
      ::testing::internal::CaptureStderr();
      int32_t result = 0;
      {
        AsOrdinaryUser user(block == SaveBlock::ReadOnlyDirectory);
        if (block == SaveBlock::ReadOnlyDirectory && !AsOrdinaryUser::notRoot()) {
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
      EXPECT_EQ(lastSaveFailure(), failureOf(block));
      EXPECT_FALSE(isRegularFile(name));

      ASSERT_EQ(SaveDrawScreen(0, 0, 1280, 960, "good.png", ImageFormat::Png), 0);
      headlessWaitForSaves();
      EXPECT_EQ(lastSaveFailure(), SaveFailure::None);
    }
  }
}

// Saves of x.png and x.jpg taken while the worker is held: the pass never
// waits (it would hang here), each name is written once, with its latest
// picture, and the names in the order of their latest saves.
TEST_F(SnapshotTest, SavesOfANameTakenBeforeItsSaveStartsAreWrittenOnceWithTheLatestPicture) {
  RenamesInto renames(dir);
  ASSERT_TRUE(renames.ok());
  headlessHoldSaves(true);
  const struct {
    const char* name;
    ImageFormat format;
    int32_t red;
  } saves[] = {{"x.png", ImageFormat::Png, 10}, {"x.jpg", ImageFormat::Jpeg, 40},
               {"x.png", ImageFormat::Png, 70}, {"x.png", ImageFormat::Png, 100},
               {"x.jpg", ImageFormat::Jpeg, 130}, {"x.png", ImageFormat::Png, 160}};
  for (const auto& save : saves) {
    paintCanvas(save.red, 50, 200);
    setDrawTarget(canvas);
    ASSERT_EQ(SaveDrawScreen(0, 0, 1280, 960, save.name, save.format), 0) << save.name;
    setDrawTarget(backBuffer);
  }
  EXPECT_TRUE(listDirectory(".").empty()) << "nothing was written while held";
  const std::vector<Color> last = copyOf(canvas);
  headlessHoldSaves(false);
  headlessWaitForSaves();
  EXPECT_EQ(lastSaveFailure(), SaveFailure::None);
  EXPECT_EQ(renames.read(), (std::vector<std::string>{"x.jpg", "x.png"}));
  EXPECT_EQ(differingPixels("x.png", last), 0);
  const JpegImage jpg = decodeJpeg("x.jpg", JpegColors::Rgb);
  ASSERT_TRUE(jpg.ok) << jpg.error;
  const size_t middle = (480u * 1280u + 640u) * 3u;
  EXPECT_NEAR(static_cast<int>(jpg.samples[middle]), 130, 3) << "the latest x.jpg: red 130";
  EXPECT_EQ(listDirectory("."), (std::vector<std::string>{"x.jpg", "x.png"}));
}

// lastSaveFailure follows the order of the calls: a save that ends after a
// later call was refused leaves the refusal's kind, and once everything is
// written it is the last call's outcome, however the ends fell.
TEST_F(SnapshotTest, LastSaveFailureIsTheOutcomeOfTheLatestCallWhoseEndIsKnown) {
  ASSERT_EQ(mkdir("taken.png", 0755), 0);  // a save of that name fails on the worker
  enum class Call { FailsOnTheWorker, Refused, Succeeds };
  const struct {
    const char* description;
    Call first, second;
    SaveFailure whileHeld, atTheEnd;
  } cases[] = {
      {"taken and failing, then refused", Call::FailsOnTheWorker, Call::Refused, SaveFailure::OffScreen,
       SaveFailure::OffScreen},
      {"refused, then taken and failing", Call::Refused, Call::FailsOnTheWorker, SaveFailure::OffScreen,
       SaveFailure::IsDirectory},
      {"refused, then taken and good", Call::Refused, Call::Succeeds, SaveFailure::OffScreen,
       SaveFailure::None},
      {"taken and good, then refused", Call::Succeeds, Call::Refused, SaveFailure::OffScreen,
       SaveFailure::OffScreen},
  };
  auto make = [](Call call) {
    switch (call) {
      case Call::FailsOnTheWorker: return SaveDrawScreen(0, 0, 64, 64, "taken.png", ImageFormat::Png);
      case Call::Refused: return SaveDrawScreen(0, 0, 1281, 64, "refused.png", ImageFormat::Png);
      case Call::Succeeds: return SaveDrawScreen(0, 0, 64, 64, "good.png", ImageFormat::Png);
    }
    return 0;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    ::testing::internal::CaptureStderr();
    headlessHoldSaves(true);
    make(c.first);
    make(c.second);
    EXPECT_EQ(lastSaveFailure(), c.whileHeld);
    headlessHoldSaves(false);
    headlessWaitForSaves();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lastSaveFailure(), c.atTheEnd);
  }
}

// The worker changes nothing of the whole process: files another thread
// makes during a storm of saves get the umask's mode, and the umask the main
// thread sets between saves stays as set.
TEST_F(SnapshotTest, SavesLeaveTheProcesssUmaskAlone) {
  const mode_t savedMask = umask(022);
  ASSERT_EQ(mkdir("other", 0755), 0);
  std::atomic<bool> storming{true};
  std::atomic<int64_t> made{0}, wrongMode{0};
  std::thread maker([&] {
    while (storming) {
      const std::string name = "other/" + std::to_string(made % 64);
      unlink(name.c_str());
      const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      struct stat st{};
      fstat(fd, &st);
      close(fd);
      ++made;
      // The main thread moves between 022 and 027: 0644 or 0640, never 0666.
      const mode_t mode = st.st_mode & 0777;
      if (mode != 0644 && mode != 0640) ++wrongMode;
    }
  });
  int64_t masksLost = 0;
  for (int i = 0; i < 60; ++i) {
    const mode_t mask = i % 2 ? 027 : 022;
    umask(mask);
    ASSERT_EQ(SaveDrawScreen(0, 0, 32, 32, i % 3 ? "small.jpg" : "small.png",
                             i % 3 ? ImageFormat::Jpeg : ImageFormat::Png), 0);
    usleep(2000);  // the worker writes meanwhile
    const mode_t now = umask(mask);
    masksLost += now != mask;
    headlessWaitForSaves();
  }
  storming = false;
  maker.join();
  umask(savedMask);
  EXPECT_GT(made, 0);
  EXPECT_EQ(wrongMode, 0);
  EXPECT_EQ(masksLost, 0);
  EXPECT_EQ(lastSaveFailure(), SaveFailure::None);
}
