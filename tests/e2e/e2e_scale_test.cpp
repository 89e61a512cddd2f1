// e2e_scale_test.cpp - the toy on an X11 desktop of scale 2, as such desktops
// say so: Xft.dpi 192 in the display's resources (xrdb -merge), on a screen
// large enough for the window at 2560 x 1920. The window takes the desktop's
// scale (or the user's), the frame is drawn at it, the pointer is mapped
// back to picture pixels, and the snapshots keep the picture's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "real_window.h"

namespace {

// The settings the desktop's scale could come from, none of them set unless a case sets it.
const std::vector<std::string> scaleSettings = {"GDK_SCALE", "BRISOMEL_SCALE"};

uint32_t rgbOf(e2e::Rgba c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// Pixels that are neither white nor black.
long neitherWhiteNorBlack(const Image& s) {
  return countWhere(Rect{0, 0, s.width, s.height}, [&](int x, int y) { return !s.isWhite(x, y) && !s.isBlack(x, y); });
}

class ScaledDesktop : public RealWindow {
 public:
  void SetUp() override {
    RealWindow::SetUp();
    if (HasFatalFailure()) return;
    suiteDisplay_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    std::string error;
    ASSERT_TRUE(display_.start(error, screen_)) << error;  // names itself in DISPLAY
    const std::string resources = root_ + "/resources";
    ASSERT_TRUE(e2e::writeFile(resources, "Xft.dpi:\t192\n"));
    const e2e::CommandResult merged = e2e::runCommand({"xrdb", "-nocpp", "-merge", resources});
    ASSERT_EQ(merged.status, 0) << "xrdb: " << merged.err;
  }

  void TearDown() override {
    RealWindow::TearDown();  // closes the toy while its display is there
    display_.stop();
    setenv("DISPLAY", suiteDisplay_.c_str(), 1);
  }

  // The toy with none of the scale's settings but `set`.
  e2e::ToyOptions withSettings(std::vector<std::pair<std::string, std::string>> set) const {
    e2e::ToyOptions options;
    options.unsetEnv = scaleSettings;
    options.setEnv = std::move(set);
    return options;
  }

  // The first frame at the window's full size w x h: the help overlay found
  // at the scale that fills it (the window may show black before that).
  bool waitForFirstFrameAt(int w, int h, Image& out) {
    return waitForShot(
        "first-frame", 10.0, out,
        [&](const Image& s) {
          const Placement p = placementOf(s);
          return s.width == w && s.height == h && p.found && std::fabs(p.scaleX - w / double(width)) < 0.02 &&
                 std::fabs(p.scaleY - h / double(height)) < 0.02;
        },
        false);
  }

  // A right click at window pixel (px, py) of the frozen, empty field: the
  // dots are born under the pointer (their centre within `radius`).
  AssertionResult burstLandsAt(int px, int py, double radius) {
    if (!e2e::holdButtonAt(toy_.window(), px, py, 3, 0.06)) return AssertionFailure() << "xdotool failed";
    Image burst;
    auto anyDot = [](const Image& s) { return nonWhite(s, Rect{0, 0, s.width, s.height}) > 0; };
    if (!waitForShot("burst", 2.0, burst, anyDot, false)) {
      return AssertionFailure() << "expected dots after a right click at " << point(px, py)
                                << "; the window stayed white";
    }
    const Spread a = spreadIn(burst, Rect{0, 0, burst.width, burst.height}, px, py);
    if (std::hypot(a.cx - px, a.cy - py) < radius) return AssertionSuccess();
    return AssertionFailure() << "expected the dots centred on the click at " << point(px, py)
                              << "; their centre is (" << a.cx << ", " << a.cy << ")";
  }

  // While set, screenshots of a scaled window are read as the picture
  // (each picture pixel the first of its device pixels), so that the steps
  // the suites share, which read a 1280 x 960 picture, work here too.
  bool grab(Image& out, std::string& error) override {
    if (!RealWindow::grab(out, error)) return false;
    if (asPicture_ && out.width > width) out = pictureOf(out);
    return true;
  }
  bool asPicture_ = false;
  std::string screen_ = "2800x2200x24";  // the X server's, set before SetUp

 private:
  static Image pictureOf(const Image& device) {
    const double scale = double(device.width) / width;
    Image picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(size_t{width} * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t dx = size_t(deviceEdgeAt(scale, x)), dy = size_t(deviceEdgeAt(scale, y));
        const uint8_t* from = &device.rgba[(dy * size_t(device.width) + dx) * 4];
        std::copy(from, from + 4, &picture.rgba[(size_t(y) * width + size_t(x)) * 4]);
      }
    }
    picture.encoded = device.encoded;  // the failure's artefacts keep what the window showed
    return picture;
  }

  e2e::VirtualDisplay display_;
  std::string suiteDisplay_;
};

TEST_F(ScaledDesktop, TheWindowTakesTheDesktopsScaleUnlessTheUserNamesOne) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> set;
    int width, height;      // the client area
    double scale;           // the help overlay's, in the screenshot
    const char* complaint;  // a line on stderr that says it, or "" for none at all
  };
  const Row rows[] = {
      {"Xft.dpi 192", {}, 2560, 1920, 2.0, ""},
      {"BRISOMEL_SCALE=1", {{"BRISOMEL_SCALE", "1"}}, 1280, 960, 1.0, ""},
      {"BRISOMEL_SCALE=1.5", {{"BRISOMEL_SCALE", "1.5"}}, 1920, 1440, 1.5, ""},
      {"GDK_SCALE=1 before Xft.dpi", {{"GDK_SCALE", "1"}}, 1280, 960, 1.0, ""},
      {"BRISOMEL_SCALE no number", {{"BRISOMEL_SCALE", "big"}}, 2560, 1920, 2.0, "BRISOMEL_SCALE='big' is no number"},
      {"BRISOMEL_SCALE with a newline and an escape sequence", {{"BRISOMEL_SCALE", "2\n\x1b[2J"}}, 2560, 1920, 2.0,
       "brisomel: BRISOMEL_SCALE='2\\x0A\\x1B[2J' is no number: ignored\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorkDir();
    ASSERT_TRUE(launch(withSettings(row.set)));
    Rect client;
    ASSERT_TRUE(e2e::clientGeometry(toy_.window(), client));
    EXPECT_EQ(client.right - client.left, row.width) << "client width";
    EXPECT_EQ(client.bottom - client.top, row.height) << "client height";
    const std::string hints = e2e::windowProperty(toy_.window(), "WM_NORMAL_HINTS");
    const std::string size = std::to_string(row.width) + " by " + std::to_string(row.height);
    EXPECT_NE(hints.find("minimum size: " + size), std::string::npos) << "hints:\n" << hints;
    EXPECT_NE(hints.find("maximum size: " + size), std::string::npos) << "hints:\n" << hints;

    Image first;
    ASSERT_TRUE(waitForFirstFrameAt(row.width, row.height, first))
        << "expected the help overlay in a " << size << " screenshot; saw " << first.width << " x " << first.height;
    const Placement p = placementOf(first);
    EXPECT_NEAR(p.scaleX, row.scale, 0.02) << describe(p);
    EXPECT_NEAR(p.scaleY, row.scale, 0.02) << describe(p);
    EXPECT_EQ(neitherWhiteNorBlack(first), 0) << "the help is drawn in white and black only, at any scale";
    if (row.width == width) e2e::expectOnlyTheHelp(first);

    EXPECT_EQ(closeToy(), 0);
    const std::string err = toy_.stderrText();
    if (*row.complaint == '\0') {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(row.complaint), std::string::npos) << "stderr: " << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line; stderr: " << err;
    }
  }
}

TEST_F(ScaledDesktop, AtScaleTwoTheFrameIsTheDevicesOwnAndTheBurstIsUnderThePointer) {
  ASSERT_TRUE(launch(withSettings({})));
  Image help;
  ASSERT_TRUE(waitForFirstFrameAt(2560, 1920, help)) << "saw " << help.width << " x " << help.height;
  // Letters drawn at 32 px: their edges fall between device pixels that a
  // doubled 1280 x 960 picture would keep in pairs; and no smoothing.
  EXPECT_GT(mixedBlocks(help, 2), 1000) << "aligned 2 x 2 blocks of more than one colour";
  EXPECT_EQ(neitherWhiteNorBlack(help), 0) << "the help is drawn in white and black only";
  e2e::sleepSeconds(e2e::debounceGap);

  // Motion frozen on the empty field, the help hidden: the burst stays where it is made.
  asPicture_ = true;
  ASSERT_TRUE(zeroCost());
  ASSERT_TRUE(pressBlind("F2"));
  ASSERT_TRUE(hideHelp());
  asPicture_ = false;
  const int px = 1800, py = 1240;  // picture (900, 620)
  EXPECT_TRUE(burstLandsAt(px, py, 80.0));

  // A full field that stands still, against x.png of the same moment: the
  // window holds its dots' colours and white, nothing else (a picture scaled
  // up with smoothing has colours between them at every edge). A dot that
  // scale 1 hides wholly may show a sliver at scale 2: a few pixels are
  // allowed for that.
  asPicture_ = true;
  ASSERT_TRUE(clear());
  ASSERT_TRUE(fill());
  ASSERT_TRUE(ensureFrozen());
  asPicture_ = false;
  Image window;
  ASSERT_TRUE(grabKept("window", window));
  const std::string png = work_ + "/x.png";
  ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(png); })) << "expected A to write x.png";
  Image canvas;
  std::string error;
  ASSERT_TRUE(e2e::readPngFile(png, canvas, error)) << error;
  EXPECT_EQ(canvas.width, width) << "x.png keeps the picture's size";
  EXPECT_EQ(canvas.height, height) << "x.png keeps the picture's size";
  std::unordered_set<uint32_t> drawn = {0xFFFFFFu};
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      if (canvas.at(x, y).a == 255) drawn.insert(rgbOf(canvas.at(x, y)));
    }
  }
  EXPECT_GT(drawn.size(), 1u) << "x.png holds the dots";
  const Rect all{0, 0, window.width, window.height};
  const long stray = countWhere(all, [&](int x, int y) { return drawn.count(rgbOf(window.at(x, y))) == 0; });
  EXPECT_LE(stray * 200, nonWhite(window, all))
      << stray << " pixels of colours x.png has not, of " << nonWhite(window, all) << " coloured; first at "
      << firstWhere(all, [&](int x, int y) { return drawn.count(rgbOf(window.at(x, y))) == 0; });

  expectF11KeepsThePictureSize(work_);
  EXPECT_EQ(closeToy(), 0);
}

// The desktop's scale changed while the toy runs (xrdb -merge of a new
// Xft.dpi, as GNOME's and KDE's settings daemons change it): the window
// takes the new scale's size, told to the manager as its fixed one, and the
// next frame is drawn at that scale, running and paused (F2).
TEST_F(ScaledDesktop, ANewXftDpiResizesTheWindowAndTheFrameFollowsRunningOrPaused) {
  ASSERT_TRUE(launch(withSettings({})));
  Image first;
  ASSERT_TRUE(waitForFirstFrameAt(2560, 1920, first)) << "saw " << first.width << " x " << first.height;
  e2e::sleepSeconds(e2e::debounceGap);
  struct Row {
    const char* dpi;
    int width, height;
    bool paused;
  };
  bool paused = false;
  for (const Row row : {Row{"96", 1280, 960, false}, Row{"144", 1920, 1440, true}, Row{"192", 2560, 1920, true}}) {
    SCOPED_TRACE(std::string("Xft.dpi ") + row.dpi + (row.paused ? ", paused" : ", running"));
    if (row.paused && !paused) {
      ASSERT_TRUE(pressBlind("F2"));
      paused = true;
    }
    const std::string resources = root_ + "/resources";
    ASSERT_TRUE(e2e::writeFile(resources, std::string("Xft.dpi:\t") + row.dpi + "\n"));
    const double t0 = e2e::nowSeconds();
    const e2e::CommandResult merged = e2e::runCommand({"xrdb", "-nocpp", "-merge", resources});
    ASSERT_EQ(merged.status, 0) << "xrdb: " << merged.err;
    Image shot;
    ASSERT_TRUE(waitForFirstFrameAt(row.width, row.height, shot))
        << "expected the frame at " << row.width << " x " << row.height << "; saw " << shot.width << " x "
        << shot.height;
    std::printf("Xft.dpi %s: the frame at %d x %d within %.2f s\n", row.dpi, shot.width, shot.height,
                e2e::nowSeconds() - t0);
    const std::string hints = e2e::windowProperty(toy_.window(), "WM_NORMAL_HINTS");
    const std::string size = std::to_string(row.width) + " by " + std::to_string(row.height);
    EXPECT_NE(hints.find("minimum size: " + size), std::string::npos) << "hints:\n" << hints;
    EXPECT_NE(hints.find("maximum size: " + size), std::string::npos) << "hints:\n" << hints;
  }
  EXPECT_EQ(closeToy(), 0);
  EXPECT_EQ(toy_.stderrText(), "");
}

}  // namespace

namespace {

// A laptop's 2560 x 1600 screen at Xft.dpi 192 (1280 x 800 logical): the
// window at scale 2 would be 2560 x 1920.
class ScaledLaptop : public ScaledDesktop {
 public:
  void SetUp() override {
    screen_ = "2560x1600x24";
    ScaledDesktop::SetUp();
  }
};

// The sides of openbox's frame round the window: left, right, top, bottom.
std::vector<int> frameExtents(const std::string& window) {
  const std::string text = e2e::windowProperty(window, "_NET_FRAME_EXTENTS");
  std::vector<int> sides;
  for (size_t at = text.find('='); at != std::string::npos && sides.size() < 4; at = text.find(',', at + 1)) {
    sides.push_back(std::atoi(text.c_str() + at + 1));
  }
  return sides;
}

// Too large for its screen, the window is made the largest size that fits
// the work area with openbox's frame round it, with the picture's aspect;
// one line says so; the frame is drawn at that fit, and a right click
// bursts the dots under the pointer.
TEST_F(ScaledLaptop, TooLargeForTheScreenTheWindowFitsItAndTheBurstIsUnderThePointer) {
  ASSERT_TRUE(launch(withSettings({})));
  Rect client;
  ASSERT_TRUE(e2e::clientGeometry(toy_.window(), client));
  const int w = client.right - client.left, h = client.bottom - client.top;
  const std::vector<int> frame = frameExtents(toy_.window());
  ASSERT_EQ(frame.size(), 4u) << e2e::windowProperty(toy_.window(), "_NET_FRAME_EXTENTS");
  std::printf("on 2560 x 1600 at dpi 192: the client area %d x %d at (%d, %d), the frame %d %d %d %d\n", w, h,
              client.left, client.top, frame[0], frame[1], frame[2], frame[3]);
  EXPECT_GE(client.left - frame[0], 0) << "the frame off the screen's left";
  EXPECT_GE(client.top - frame[2], 0) << "the title bar off the screen's top";
  EXPECT_LE(client.right + frame[1], 2560) << "the frame off the screen's right";
  EXPECT_LE(client.bottom + frame[3], 1600) << "the frame off the screen's bottom";
  EXPECT_LE(std::abs(w * 3 - h * 4), 4) << "the picture's aspect";
  // openbox's word on its frame before the window is there is for a window
  // it may resize, with a grip at the bottom the fixed window lacks.
  EXPECT_GE(h + frame[2] + frame[3], 1600 - 8) << "not the largest size that fits";
  const std::string err = toy_.stderrText();
  EXPECT_NE(err.find("brisomel: the window at scale 2 (2560 x 1920) does not fit the screen"), std::string::npos)
      << "stderr: " << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line; stderr: " << err;

  Image help;
  ASSERT_TRUE(waitForFirstFrameAt(w, h, help)) << "saw " << help.width << " x " << help.height;
  EXPECT_EQ(neitherWhiteNorBlack(help), 0) << "the help is drawn in white and black only, at the fit";
  e2e::sleepSeconds(e2e::debounceGap);
  asPicture_ = true;
  ASSERT_TRUE(zeroCost());
  ASSERT_TRUE(pressBlind("F2"));
  ASSERT_TRUE(hideHelp());
  asPicture_ = false;
  const double scale = w / double(width);
  const int px = int(900 * scale), py = int(620 * scale);
  EXPECT_TRUE(burstLandsAt(px, py, 40.0 * scale));
  EXPECT_EQ(closeToy(), 0);
}

}  // namespace
