// startup_test.cpp - start-ups that fail, on the headless backend: the whole
// program returns -1 after one line on stderr, leaves nothing behind, and a
// later start works. And a canvas that cannot be made: the toy runs on,
// drawing straight onto the back buffer, snapshots included. And faces that
// fontconfig finds but that are damaged: the line names the file.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/snapshot_fixture.h"

namespace fs = std::filesystem;

namespace {

class StartFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSimulation();
    headlessReleaseAll();
    headlessSetSeed(3);
    canvas = -1;  // as in a fresh process
  }
  void TearDown() override { stopHeadless(); }

  // runBrisomel in an empty directory: its result, its stderr, and whether
  // the directory is still empty afterwards.
  struct Run {
    int result;
    std::string err;
    bool leftNothing;
  };
  static Run runInEmptyDirectory() {
    ScratchDirectory empty("brisomel-start");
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

// While it lives, fontconfig knows only the fonts in `fonts` (FONTCONFIG_FILE),
// with a cache of its own beside them.
class OwnFontconfig {
 public:
  explicit OwnFontconfig(const std::string& place) : fonts(place + "/fonts") {
    fs::create_directory(fonts);
    std::ofstream(place + "/fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << fonts << "</dir>\n  <cachedir>"
        << place << "/cache</cachedir>\n</fontconfig>\n";
    const char* saved = getenv("FONTCONFIG_FILE");
    hadPrevious = saved != nullptr;
    if (saved) previous = saved;
    EXPECT_EQ(setenv("FONTCONFIG_FILE", (place + "/fonts.conf").c_str(), 1), 0);
  }
  ~OwnFontconfig() {
    if (hadPrevious) {
      setenv("FONTCONFIG_FILE", previous.c_str(), 1);
    } else {
      unsetenv("FONTCONFIG_FILE");
    }
  }
  OwnFontconfig(const OwnFontconfig&) = delete;
  OwnFontconfig& operator=(const OwnFontconfig&) = delete;

  const std::string fonts;

 private:
  bool hadPrevious = false;
  std::string previous;
};

TEST_F(StartFailureTest, NoJapaneseFontEndsTheProgramWithMinusOne) {
  ScratchDirectory place("brisomel-start");  // the fontconfig configuration and its cache
  Run run{};
  {
    OwnFontconfig noFonts(place.path);
    run = runInEmptyDirectory();
  }
  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.err,
            "brisomel: no Japanese font found; install the package fonts-ipafont-gothic\n");
  EXPECT_TRUE(run.leftNothing);
  EXPECT_EQ(headlessFlipCount(), 0);
  expectAStartThatWorks();
}

// The file of the face the system's fontconfig gives the toy (IPAGothic).
std::string systemJapaneseFontFile() {
  std::string file;
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic:spacing=mono"));
  FcConfigSubstitute(config, want, FcMatchPattern);
  FcDefaultSubstitute(want);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(config, want, &result);
  FcChar8* path = nullptr;
  if (found && FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch) {
    file = reinterpret_cast<const char*>(path);
  }
  if (found) FcPatternDestroy(found);
  FcPatternDestroy(want);
  FcConfigDestroy(config);
  return file;
}

// Overwrites a TrueType table with zeros; false when the file has no such table.
bool zeroTable(const std::string& file, const char tag[4]) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  auto u32 = [](const unsigned char* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  };
  unsigned char header[12];
  f.read(reinterpret_cast<char*>(header), 12);
  const int tables = header[4] << 8 | header[5];
  for (int i = 0; f && i < tables; ++i) {
    unsigned char record[16];  // tag, checksum, offset, length
    f.read(reinterpret_cast<char*>(record), 16);
    if (std::memcmp(record, tag, 4) != 0) continue;
    f.seekp(u32(record + 8));
    const std::string zeros(u32(record + 12), '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    return static_cast<bool>(f);
  }
  return false;
}

// The only font fontconfig has is a copy of the system's Japanese face, spoilt
// in one way. Damage done after fontconfig has read the font into its cache is
// what a broken installed font looks like: fontconfig still offers the face.
TEST_F(StartFailureTest, AJapaneseFaceThatIsDamagedEndsTheProgramNamingItsFile) {
  const std::string original = systemJapaneseFontFile();
  if (original.empty()) GTEST_SKIP() << "fontconfig gives no IPAGothic here";
  enum class Damage { None, LocaZeroed, TruncatedAfterCaching, EmptiedAfterCaching };
  struct Case {
    const char* name;
    Damage damage;
    const char* why;  // what the line says after the file's name; null: the toy starts
  };
  const Case cases[] = {
      {"an intact copy", Damage::None, nullptr},
      {"loca overwritten", Damage::LocaZeroed, "(it draws nothing for \".\")"},
      {"cut to half", Damage::TruncatedAfterCaching, "(FreeType cannot read it)"},
      {"emptied", Damage::EmptiedAfterCaching, "(FreeType cannot read it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory place("brisomel-start");  // the fontconfig configuration, its cache and the font
    Run run{};
    std::string copy;
    {
      OwnFontconfig own(place.path);
      copy = own.fonts + "/ipag.ttf";
      fs::copy_file(original, copy);
      if (c.damage == Damage::LocaZeroed) {
        ASSERT_TRUE(zeroTable(copy, "loca"));
      }
      if (c.damage == Damage::TruncatedAfterCaching || c.damage == Damage::EmptiedAfterCaching) {
        ASSERT_EQ(startUp(), 0) << "fontconfig reads the intact font into its cache";
        endPlatform();
        fs::resize_file(copy, c.damage == Damage::EmptiedAfterCaching ? 0 : fs::file_size(copy) / 2);
      }
      if (!c.why) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(startUp(), 0) << "the copy itself is a usable face";
        endPlatform();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        continue;
      }
      run = runInEmptyDirectory();
    }
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.err, "brisomel: the font file " + copy + " is damaged or incomplete " + c.why + "\n");
    EXPECT_TRUE(run.leftNothing);
    EXPECT_EQ(headlessFlipCount(), 0);
  }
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

// Started with standard descriptors closed, the toy opens /dev/null onto them
// before anything else, so the next file or connection gets a number of its
// own and a line meant for stderr never goes into it. Run in a child process.
TEST(StandardStreams, ClosedOnesAreOpenedOntoDevNull) {
  const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}};
  struct stat devNull{};
  ASSERT_EQ(stat("/dev/null", &devNull), 0);
  for (const std::vector<int>& closed : cases) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // Exit 10 + fd: fd is not /dev/null afterwards; 20: a later file took 0..2.
      for (int fd : closed) close(fd);
      if (!openMissingStandardStreams()) _exit(1);
      for (int fd : closed) {
        struct stat st{};
        if (fstat(fd, &st) != 0 || st.st_rdev != devNull.st_rdev || !S_ISCHR(st.st_mode)) {
          _exit(10 + fd);
        }
      }
      const int next = open("/dev/null", O_RDONLY);
      _exit(next > 2 ? 0 : 20);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// makeSurface fails at start-up: the toy draws every frame straight onto the
// back buffer, and both snapshots save the back buffer, over many passes of
// every command.
class NoCanvasTest : public SnapshotTest {
 protected:
  NoCanvasTest() { canvasAtStart = CanvasAtStart::Failing; }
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
        EXPECT_TRUE(decodeJpeg("x.jpg", JpegColors::Rgb).ok);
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
