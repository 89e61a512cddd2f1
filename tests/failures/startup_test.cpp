// startup_test.cpp - start-ups that fail, on the headless backend: the whole
// program returns -1 after one line on stderr, leaves nothing behind, and a
// later start works. And a canvas that cannot be made: the toy runs on,
// drawing straight onto the back buffer, snapshots included.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "snapshot_support.h"

namespace fs = std::filesystem;

namespace {

// A fresh empty working directory for the test, and the previous one again
// afterwards.
class InEmptyDirectory {
 public:
  InEmptyDirectory() {
    std::string pattern = (fs::temp_directory_path() / "brisomel-start-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
    previous = fs::current_path();
    fs::current_path(path);
  }
  ~InEmptyDirectory() {
    fs::current_path(previous);
    fs::remove_all(path);
  }
  InEmptyDirectory(const InEmptyDirectory&) = delete;
  InEmptyDirectory& operator=(const InEmptyDirectory&) = delete;

  std::string path;

 private:
  fs::path previous;
};

class StartFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSimulation();
    headlessReleaseAll();
    headlessSetSeed(3);
    canvas = -1;  // as in a fresh process
  }
  void TearDown() override {
    headlessFailStart(false);
    endPlatform();
    resetSimulation();
  }

  // runBrisomel in an empty directory: its result, its stderr, and whether
  // the directory is still empty afterwards.
  struct Run {
    int result;
    std::string err;
    bool leftNothing;
  };
  static Run runInEmptyDirectory() {
    InEmptyDirectory empty;
    ::testing::internal::CaptureStderr();
    Run run{};
    run.result = runBrisomel();
    run.err = ::testing::internal::GetCapturedStderr();
    run.leftNothing = listDirectory(empty.path).empty();
    return run;
  }

  // After a failed start nothing is half started: the toy starts normally.
  static void expectAStartThatWorks() {
    ASSERT_EQ(startUp(), 0);
    EXPECT_NE(canvas, -1);
    runPass();
    EXPECT_EQ(headlessFlipCount(), 1);
  }
};

TEST_F(StartFailureTest, NoJapaneseFontEndsTheProgramWithMinusOne) {
  InEmptyDirectory place;  // the fontconfig configuration and its cache
  fs::create_directory(place.path + "/no-fonts");
  std::ofstream(place.path + "/fonts.conf")
      << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << place.path
      << "/no-fonts</dir>\n  <cachedir>" << place.path << "/cache</cachedir>\n</fontconfig>\n";
  const char* saved = getenv("FONTCONFIG_FILE");
  const std::string previous = saved ? saved : "";
  ASSERT_EQ(setenv("FONTCONFIG_FILE", (place.path + "/fonts.conf").c_str(), 1), 0);
  const Run run = runInEmptyDirectory();
  if (saved) {
    setenv("FONTCONFIG_FILE", previous.c_str(), 1);
  } else {
    unsetenv("FONTCONFIG_FILE");
  }

  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.err,
            "brisomel: no Japanese font found; install the package fonts-ipafont-gothic\n");
  EXPECT_TRUE(run.leftNothing);
  EXPECT_EQ(headlessFlipCount(), 0);
  expectAStartThatWorks();
}

TEST_F(StartFailureTest, APlatformThatCannotStartEndsTheProgramWithMinusOne) {
  headlessFailStart(true);
  const Run run = runInEmptyDirectory();
  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.err, "brisomel: the platform could not start (headless start failure)\n");
  EXPECT_TRUE(run.leftNothing);
  EXPECT_EQ(canvas, -1) << "no canvas is made after a failed start";
  headlessFailStart(false);
  expectAStartThatWorks();
}

// makeSurface fails at start-up: the toy draws every frame straight onto the
// back buffer, and both snapshots save the back buffer, over many passes of
// every command.
class NoCanvasTest : public SnapshotTest {
 protected:
  void SetUp() override {
    headlessFailMakeSurface(true);
    SnapshotTest::SetUp();
  }
};

TEST_F(NoCanvasTest, TheToyDrawsOnTheBackBufferAndItsSnapshotsAreThatPicture) {
  ASSERT_EQ(canvas, -1);
  // Rounds of: fill, snapshots, some motion, clear, respawn, remove.
  const std::initializer_list<ScanCode> schedule[] = {
      {keyF7}, {}, {keyA}, {keyF11}, {keyF1}, {keyA}, {keyF2}, {}, {keyF2},
      {keyF9}, {keyF6}, {keyF11}, {keyZ}, {keyF8}, {keyA}, {keyF1}};
  int64_t passes = 0;
  int saves = 0;
  for (int round = 0; round < 4; ++round) {
    for (const auto& keys : schedule) {
      openDebounce();
      const int32_t commandBefore = lastCommandFrame;
      passHolding(keys);
      ++passes;
      ASSERT_EQ(headlessFlipCount(), passes);
      const bool saved = lastCommandFrame != commandBefore;
      if (saved && keys.size() == 1 && *keys.begin() == keyA) {
        // The PNG holds the frame just presented, pixel for pixel, opaque.
        ++saves;
        PngImage png = decodePng("x.png");
        ASSERT_TRUE(png.ok);
        SurfaceView back = viewSurface(backBuffer);
        ASSERT_EQ(png.width, static_cast<uint32_t>(back.width));
        ASSERT_EQ(png.height, static_cast<uint32_t>(back.height));
        int64_t differing = 0;
        for (int32_t y = 0; y < back.height; ++y) {
          for (int32_t x = 0; x < back.width; ++x) {
            differing += (png.pixel(x, y) & 0xFFFFFFu) !=
                         (back.pixels[static_cast<int64_t>(y) * back.width + x] & 0xFFFFFFu);
          }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(png.pixel(0, 0) >> 24, 255u) << "no transparent background without a canvas";
      }
      if (saved && keys.size() == 1 && *keys.begin() == keyF11) {
        ++saves;
        EXPECT_TRUE(decodeJpeg("x.jpg", false).ok);
      }
    }
    // Dots drawn in the last pass of a round that left some live.
    passHolding({keyF7});
    passHolding({});
    passes += 2;
    const Box drawn = boxOf(backBuffer, dots[maxDots - 1].color);
    EXPECT_GT(drawn.count, 0) << "the last dot is on the back buffer";
  }
  EXPECT_EQ(saves, 20);
  EXPECT_EQ(listDirectory("."), (std::vector<std::string>{"x.jpg", "x.png"}));
}

}  // namespace
