// wine_window_test.cpp - the Windows build's toy under wine, in a virtual X
// display (Xvfb + openbox), driven from outside as the X11 suite drives the
// Linux build (real_window.h's fixture and helpers): its window, keys, the
// pause while minimised, the end, its snapshots and one held open by another
// program, a prefix of 144 DPI; and the headless session of both builds
// against the same script, whose pictures must agree.
//
// Each test process has a wine prefix of its own (a copy of the build's),
// whose wineserver it ends by its pid when it is done.
//
// Run: brisomel_wine_window --exe=brisomel.exe --wine-run=scripts/wine-run
//      --prefix=BASE --holder=hold_file.exe --scripted=brisomel_scripted
//      --scripted-exe=brisomel_scripted.exe (CTest passes them).
#include <gtest/gtest.h>
#include <signal.h>    // Required for: kill
#include <sys/stat.h>  // Required for: chmod
#include <sys/wait.h>  // Required for: waitpid
#include <unistd.h>    // Required for: mkdtemp

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/real_window.h"

namespace {

struct WineArguments {
  std::string exe;           // the toy's exe, its font beside it
  std::string wineRun;       // scripts/wine-run
  std::string basePrefix;    // the build's prefix, copied for this process
  std::string holder;        // hold_file.exe: holds a file open
  std::string scripted;      // the headless session, built for Linux
  std::string scriptedExe;   // the same, built for Windows
};

WineArguments wine;
std::string prefixRoot;  // this process's prefix and the toy's launcher live here
std::string prefix;
std::string wineError;   // why the prefix could not be made

WineArguments readWineArguments(int argc, char** argv) {
  WineArguments found;
  const std::pair<const char*, std::string*> names[] = {
      {"--exe=", &found.exe},           {"--wine-run=", &found.wineRun}, {"--prefix=", &found.basePrefix},
      {"--holder=", &found.holder},     {"--scripted=", &found.scripted}, {"--scripted-exe=", &found.scriptedExe},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    for (const auto& [name, value] : names) {
      if (arg.rfind(name, 0) == 0) *value = arg.substr(std::strlen(name));
    }
  }
  return found;
}

// A command run under wine in this process's prefix.
std::vector<std::string> underWine(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {wine.wineRun, prefix});
  return argv;
}

// The prefix's registry changed with wine's reg; its output is thrown away,
// since the programs wine starts beside it (its services) keep the pipes open.
bool changeRegistry(const std::string& arguments) {
  const std::string command = "'" + wine.wineRun + "' '" + prefix + "' reg " + arguments + " >/dev/null 2>&1 </dev/null";
  return e2e::runCommand({"sh", "-c", command}, 60.0).status == 0;
}

// The prefix of this process, and a launcher of the toy in it, which the
// fixture starts as it would start the Linux build.
class WineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brisomel-wine-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      wineError = "mkdtemp failed";
      return;
    }
    prefixRoot = pattern;
    prefix = prefixRoot + "/prefix";
    const e2e::CommandResult copied = e2e::runCommand({wine.wineRun, "--copy", wine.basePrefix, prefix}, 120.0);
    if (copied.status != 0) {
      wineError = "wine-run --copy failed: " + copied.err;
      return;
    }
    const std::string launcher = prefixRoot + "/brisomel";
    e2e::writeFile(launcher, "#!/bin/sh\nexec '" + wine.wineRun + "' '" + prefix + "' '" + wine.exe + "' \"$@\"\n");
    chmod(launcher.c_str(), 0755);
    arguments.toy = launcher;
  }
  void TearDown() override {
    if (prefixRoot.empty()) return;
    e2e::runCommand({wine.wineRun, "--end", prefix}, 30.0);
    std::error_code ignored;
    fs::remove_all(prefixRoot, ignored);
  }
};

class WineWindow : public RealWindow {
 public:
  void SetUp() override {
    ASSERT_TRUE(wineError.empty()) << wineError;
    RealWindow::SetUp();
  }
};

// --- The window ---------------------------------------------------------------------

// The first image of a window's _NET_WM_ICON (wine gives the window manager
// the class icon at sizes of its own choosing), as xprop lists it.
bool firstIcon(const std::string& window, Image& out) {
  const e2e::CommandResult listed = e2e::runCommand({"xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"});
  const size_t equals = listed.out.find('=');
  if (listed.status != 0 || equals == std::string::npos) return false;
  std::string numbers = listed.out.substr(equals + 1);
  std::replace(numbers.begin(), numbers.end(), ',', ' ');
  std::istringstream in(numbers);
  unsigned long w = 0, h = 0;
  if (!(in >> w >> h) || w == 0 || h == 0 || w > 512 || h > 512) return false;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.rgba.clear();
  for (unsigned long i = 0; i < w * h; ++i) {
    unsigned long argb = 0;
    if (!(in >> argb)) return false;
    out.rgba.insert(out.rgba.end(), {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                                     static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24)});
  }
  return true;
}

// The toy's icon, at whatever size: a red circle at the top left, a blue
// square at the top right and a green triangle below, on white.
void expectTheToysIcon(const Image& icon) {
  auto where = [&](int fromX, int fromY, auto pred) {
    long n = 0;
    for (int y = fromY * icon.height / 2; y < (fromY + 1) * icon.height / 2; ++y) {
      for (int x = fromX * icon.width / 2; x < (fromX + 1) * icon.width / 2; ++x) n += pred(icon.at(x, y)) ? 1 : 0;
    }
    return n;
  };
  const long quarter = long(icon.width) * icon.height / 4;
  auto red = [](e2e::Rgba c) { return c.r > 160 && c.g < 110 && c.b < 110; };
  auto blue = [](e2e::Rgba c) { return c.b > 160 && c.r < 110; };
  auto green = [](e2e::Rgba c) { return c.g > 120 && c.r < 110 && c.b < 130; };
  EXPECT_GT(where(0, 0, red) * 5, quarter) << "a red circle at the top left";
  EXPECT_GT(where(1, 0, blue) * 5, quarter) << "a blue square at the top right";
  EXPECT_GT((where(0, 1, green) + where(1, 1, green)) * 5, quarter) << "a green triangle below";
  EXPECT_TRUE(icon.isWhite(0, 0)) << "on white";
}


TEST_F(WineWindow, OpensAFixedCaptionedWindowWithItsIconShowingOnlyTheHelp) {
  ASSERT_TRUE(launch());
  Image first;
  ASSERT_TRUE(waitForShot("first-frame", 10.0, first, helpDrawn))
      << "expected the help overlay within 10 s of start; the window shows " << nonWhite(first, wholeWindow)
      << " non-white pixels\nstderr: " << toy_.stderrText();
  EXPECT_EQ(e2e::windowName(toy_.window()), "Brisomel") << "window caption";
  Rect client;
  ASSERT_TRUE(e2e::clientGeometry(toy_.window(), client));
  EXPECT_EQ(client.right - client.left, width) << "client width";
  EXPECT_EQ(client.bottom - client.top, height) << "client height";
  const std::string hints = e2e::windowProperty(toy_.window(), "WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 1280 by 960"), std::string::npos) << "not resizable; hints:\n" << hints;
  EXPECT_NE(hints.find("maximum size: 1280 by 960"), std::string::npos) << "not resizable; hints:\n" << hints;
  Image icon;
  ASSERT_TRUE(firstIcon(toy_.window(), icon)) << "no icon on the window: "
                                              << e2e::windowProperty(toy_.window(), "_NET_WM_ICON").substr(0, 80);
  SCOPED_TRACE("the window's icon, " + std::to_string(icon.width) + " x " + std::to_string(icon.height));
  expectTheToysIcon(icon);
  e2e::expectOnlyTheHelp(first);
}

// The window as shown against x.png of the same moment: outside the help
// overlay (which is not on the canvas) every pixel is x.png's over white.
void expectWindowIsThePngOverWhite(const Image& window, const std::string& workDir) {
  Image canvas;
  std::string error;
  ASSERT_TRUE(e2e::readPngFile(workDir + "/x.png", canvas, error)) << error;
  ASSERT_EQ(canvas.width, width);
  ASSERT_EQ(canvas.height, height);
  auto differs = [&](int x, int y) {
    if (overlayBox.contains(x, y)) return false;
    const e2e::Rgba c = canvas.at(x, y), w = window.at(x, y);
    const e2e::Rgba over = c.a == 255 ? c : e2e::Rgba{255, 255, 255, 255};
    return over.r != w.r || over.g != w.g || over.b != w.b;
  };
  EXPECT_EQ(countWhere(wholeWindow, differs), 0)
      << "pixels of the window that are not x.png over white; first at " << firstWhere(wholeWindow, differs);
}

// x.png as WIC wrote it: 8-bit RGBA (colour type 6), not interlaced, and no
// chunk but IHDR, IDAT and IEND.
void expectPlainRgbaPng(const std::string& path) {
  std::string bytes;
  ASSERT_TRUE(e2e::readFile(path, bytes));
  ASSERT_GT(bytes.size(), 33u);
  ASSERT_EQ(bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "a PNG signature";
  auto byteAt = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  EXPECT_EQ(byteAt(24), 8) << "bit depth";
  EXPECT_EQ(byteAt(25), 6) << "colour type (RGBA)";
  EXPECT_EQ(byteAt(28), 0) << "interlace method";
  std::string chunks;
  for (size_t at = 8; at + 8 <= bytes.size();) {
    const size_t length = size_t{byteAt(at)} << 24 | size_t{byteAt(at + 1)} << 16 | size_t{byteAt(at + 2)} << 8 | byteAt(at + 3);
    const std::string type = bytes.substr(at + 4, 4);
    if (chunks.empty() || chunks.compare(chunks.size() - 4, 4, type) != 0) chunks += (chunks.empty() ? "" : " ") + type;
    at += 12 + length;
  }
  EXPECT_EQ(chunks, "IHDR IDAT IEND") << "the chunks, runs of one kind listed once";
}

TEST_F(WineWindow, F7FillsF3AndF2FreezeTheSnapshotsShowTheWindowAndF1HidesTheHelp) {
  ASSERT_TRUE(startToy()) << "stderr: " << toy_.stderrText();
  expectSnapshotKeysSaveTheWindow(work_);  // F3, F2, F7, F11, A
  if (HasFatalFailure()) return;
  expectWindowIsThePngOverWhite(shot("frozen"), work_);
  expectPlainRgbaPng(work_ + "/x.png");
  EXPECT_TRUE(hideHelp());
  EXPECT_EQ(listing(work_), "x.jpg x.png") << "no temporary file is left";
  EXPECT_EQ(closeToy(), 0);
}

TEST_F(WineWindow, KeyTapsShorterThanAFrameEachReachTheCommand) {
  ASSERT_TRUE(startToy()) << "stderr: " << toy_.stderrText();
  expectTapsReachTheCommand(work_);
}

// F10 and a lone Alt would put a window into menu mode, where the keys that
// follow go to the menu bar: they must stay with the toy.
TEST_F(WineWindow, AfterF10OrALoneAltTheKeysStillReachTheToy) {
  ASSERT_TRUE(startToy()) << "stderr: " << toy_.stderrText();
  ASSERT_TRUE(tapKey("F10", e2e::tapSeconds));
  e2e::sleepSeconds(e2e::debounceGap);
  ASSERT_TRUE(hideHelp()) << "after F10";
  ASSERT_TRUE(tapKey("alt", e2e::tapSeconds));
  e2e::sleepSeconds(e2e::debounceGap);
  EXPECT_TRUE(pressUntilShown("F1", "help-again", helpDrawn, "expected F1 after a lone Alt to show the help"));
  EXPECT_EQ(closeToy(), 0);
}

TEST_F(WineWindow, MinimisedItStandsStillWithoutCpuAndGoesOnAtOnceWhenRestored) {
  ASSERT_TRUE(startToy()) << "stderr: " << toy_.stderrText();
  ASSERT_TRUE(fill());
  const long activeStart = toy_.cpuTicks();
  e2e::sleepSeconds(1.0);
  const long activeTicks = toy_.cpuTicks() - activeStart;
  const Image before = shot("before-minimising");
  ASSERT_TRUE(e2e::minimizeWindow(toy_.window()));
  e2e::sleepSeconds(0.3);
  const long start = toy_.cpuTicks();
  const long switchesStart = toy_.contextSwitches();
  e2e::sleepSeconds(1.0);
  const long ticks = toy_.cpuTicks() - start;
  std::printf("minimised: %ld ticks of 1/100 s in 1 s (%ld while active), %ld context switches\n", ticks,
              activeTicks, toy_.contextSwitches() - switchesStart);
  EXPECT_LE(ticks, 3) << "expected (almost) no CPU while minimised: " << ticks << " ticks in one second ("
                      << activeTicks << " while active)";
  const double restoredAt = e2e::nowSeconds();
  ASSERT_TRUE(e2e::activateWindow(toy_.window())) << "could not restore the toy";
  Image moved;
  ASSERT_TRUE(waitForShot("restored", 2.0, moved, [&](const Image& s) { return differing(before, s, overlayBox) > 10000; }))
      << "expected the dots to move on once restored";
  std::printf("restored: the dots moved on within %.2f s\n", e2e::nowSeconds() - restoredAt);
  EXPECT_EQ(closeToy(), 0);
}

TEST_F(WineWindow, TheCloseBoxAndAltF4EachEndWithExitCodeZero) {
  ASSERT_TRUE(startToy()) << "stderr: " << toy_.stderrText();
  EXPECT_EQ(closeToy(), 0) << "closed by the window manager (WM_CLOSE)";
  freshWorkDir();
  ASSERT_TRUE(startToy()) << "stderr: " << toy_.stderrText();
  ASSERT_TRUE(tapKey("alt+F4", e2e::tapSeconds));
  EXPECT_EQ(toy_.waitExit(5.0), 0) << "closed with Alt+F4";
  EXPECT_EQ(listing(work_), "(empty)") << "no files";
}

// A failed start: the exe without its font beside it exits with -1 (255 to
// the shell), saying why on stderr, which the shell gave it; no window.
TEST_F(WineWindow, WithoutItsFontBesideItExitsAt255WithOneLine) {
  const std::string lone = root_ + "/lone";
  fs::create_directories(lone);
  fs::copy_file(wine.exe, lone + "/brisomel.exe");
  e2e::ChildOptions options;
  options.workDir = work_;
  options.stderrPath = stderrPath();
  std::string error;
  const pid_t pid = e2e::startChild(underWine({lone + "/brisomel.exe"}), options, error);
  ASSERT_GT(pid, 0) << error;
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(e2e::exitStatusOf(status), 255);
  std::string text;
  e2e::readFile(stderrPath(), text);
  EXPECT_EQ(text.rfind("brisomel: the font file ", 0), 0u) << "stderr: " << text;
  EXPECT_NE(text.find("ipag.ttf is missing"), std::string::npos) << "stderr: " << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line; stderr: " << text;
  EXPECT_EQ(listing(work_), "(empty)") << "no files";
}

// A viewer may hold x.png open without letting it be replaced: the save is
// reported and the old picture stays whole; once let go, the next save
// replaces it.
TEST_F(WineWindow, ASaveWhileAnotherProgramHoldsXPngLeavesTheOldPictureWhole) {
  ASSERT_TRUE(startToy()) << "stderr: " << toy_.stderrText();
  ASSERT_TRUE(fill());
  const std::string png = work_ + "/x.png";
  ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(png); })) << "expected A to write x.png";
  std::string first;
  ASSERT_TRUE(e2e::readFile(png, first));

  e2e::ChildOptions holding;
  holding.workDir = work_;
  holding.stderrPath = root_ + "/holder.txt";
  std::string error;
  pid_t holder = e2e::startChild(underWine({wine.holder, "x.png", "held"}), holding, error);
  ASSERT_GT(holder, 0) << error;
  const double deadline = e2e::nowSeconds() + 15.0;
  while (!fs::exists(work_ + "/held") && e2e::nowSeconds() < deadline) e2e::sleepSeconds(0.05);
  ASSERT_TRUE(fs::exists(work_ + "/held")) << "the holder did not open x.png";

  ASSERT_TRUE(pressUntil("a", [&] { return toy_.stderrText().find("cannot save x.png") != std::string::npos; }))
      << "expected the save to be reported; stderr: " << toy_.stderrText();
  std::string kept;
  ASSERT_TRUE(e2e::readFile(png, kept));
  EXPECT_TRUE(kept == first) << "expected the old x.png untouched while it is held";
  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  fs::remove(work_ + "/held");

  ASSERT_TRUE(pressUntil("a", [&] {
    std::string now;
    return e2e::readFile(png, now) && now != first;
  })) << "expected the next save to replace x.png once let go";
  EXPECT_EQ(listing(work_), "x.png") << "no temporary file is left";
  EXPECT_EQ(closeToy(), 0);
}

// --- At a DPI of 144 -------------------------------------------------------------------

class WineAt144Dpi : public WineWindow {
 public:
  void SetUp() override {
    WineWindow::SetUp();
    if (HasFatalFailure()) return;
    // The display first: the first program of the prefix (reg) starts wine's
    // desktop process, which takes the screen's size from the display it finds.
    suiteDisplay_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    std::string error;
    ASSERT_TRUE(display_.start(error, "2400x1900x24")) << error;  // names itself in DISPLAY
    ASSERT_TRUE(changeRegistry("add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d 144 /f"))
        << "reg add LogPixels failed";
  }
  void TearDown() override {
    WineWindow::TearDown();
    display_.stop();
    setenv("DISPLAY", suiteDisplay_.c_str(), 1);
    changeRegistry("delete 'HKCU\\Control Panel\\Desktop' /v LogPixels /f");
  }

 private:
  e2e::VirtualDisplay display_;
  std::string suiteDisplay_;
};

TEST_F(WineAt144Dpi, TheClientAreaIsAtOneAndAHalfAndTheBurstIsUnderThePointer) {
  ASSERT_TRUE(launch());
  const int w = 1920, h = 1440;
  Image help;
  ASSERT_TRUE(waitForShot(
      "first-frame", 10.0, help, [&](const Image& s) { return s.width == w && s.height == h && black(s, Rect{0, 0, 600, 340}) > 0; },
      false))
      << "expected a client area of " << w << " x " << h << " showing the help; saw " << help.width << " x "
      << help.height << "\nstderr: " << toy_.stderrText();
  e2e::sleepSeconds(e2e::debounceGap);
  // Help hidden and motion frozen on the empty field: the burst stays where it is made.
  ASSERT_TRUE(pressUntilShown(
      "F1", "help-hidden", [](const Image& s) { return black(s, Rect{0, 0, s.width, s.height}) == 0; },
      "expected F1 to hide the help", false));
  ASSERT_TRUE(tapKey("F2", e2e::tapSeconds));
  e2e::sleepSeconds(e2e::debounceGap);
  const int px = 1350, py = 930;  // picture (900, 620)
  ASSERT_TRUE(e2e::holdButtonAt(toy_.window(), px, py, 3, 0.06));
  Image burst;
  ASSERT_TRUE(waitForShot(
      "burst", 2.0, burst, [](const Image& s) { return nonWhite(s, Rect{0, 0, s.width, s.height}) > 0; }, false))
      << "expected dots after a right click at " << point(px, py);
  const Spread a = spreadIn(burst, Rect{0, 0, burst.width, burst.height}, px, py);
  EXPECT_LT(std::hypot(a.cx - px, a.cy - py), 60.0)
      << "expected the dots centred on the click at " << point(px, py) << "; their centre is (" << a.cx << ", "
      << a.cy << ")";
  EXPECT_EQ(closeToy(), 0);
}

// --- The same script on both systems ---------------------------------------------------

// Runs a build of the scripted session in dir; its exit status.
int runScripted(const std::vector<std::string>& argv, const std::string& dir) {
  fs::create_directories(dir);
  e2e::ChildOptions options;
  options.workDir = dir;
  options.stderrPath = dir + "/stderr.txt";
  std::string error;
  pid_t pid = e2e::startChild(argv, options, error);
  if (pid <= 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return e2e::exitStatusOf(status);
}

struct PixelComparison {
  long differing = 0;
  long differingNotBlack = 0;  // differing pixels that are black in neither picture
  long maxSampleDelta = 0;
};

PixelComparison compare(const Image& a, const Image& b) {
  PixelComparison c;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const e2e::Rgba p = a.at(x, y), q = b.at(x, y);
      const long delta = std::max({std::labs(p.r - q.r), std::labs(p.g - q.g), std::labs(p.b - q.b), std::labs(p.a - q.a)});
      c.maxSampleDelta = std::max(c.maxSampleDelta, delta);
      if (delta == 0) continue;
      ++c.differing;
      const bool blackInOne = (p.a == 255 && a.isBlack(x, y)) || (q.a == 255 && b.isBlack(x, y));
      if (!blackInOne) ++c.differingNotBlack;
    }
  }
  return c;
}

class WineHeadless : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(wineError.empty()) << wineError;
    std::string pattern = (fs::temp_directory_path() / "brisomel-scripted-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string root_;
};

// The same seed and keys on the headless backend: without labels (a field
// with the help hidden; the help alone) both pictures are the Linux build's
// to the pixel. The labels are emboldened by each system's own code
// (FreeType's outline on Linux, whole pixels on Windows), so where they
// differ a label's black is in one of the two; that x.jpg is only reported.
TEST_F(WineHeadless, TheSameScriptDrawsTheLinuxBuildsPictures) {
  struct Row {
    const char* script;
    bool labels;
  };
  for (const Row row : {Row{"plain", false}, Row{"help", false}, Row{"labels", true}}) {
    SCOPED_TRACE(row.script);
    const std::string linux = root_ + "/" + row.script + "-linux", windows = root_ + "/" + row.script + "-windows";
    ASSERT_EQ(runScripted({wine.scripted, row.script}, linux), 0) << "the Linux build's session";
    ASSERT_EQ(runScripted(underWine({wine.scriptedExe, row.script}), windows), 0)
        << "the Windows build's session; stderr: " << [&] {
             std::string text;
             e2e::readFile(windows + "/stderr.txt", text);
             return text;
           }();
    for (const char* file : {"x.png", "x.jpg"}) {
      SCOPED_TRACE(file);
      const bool png = std::strcmp(file, "x.png") == 0;
      auto read = [&](const std::string& dir, Image& out) {
        std::string error;
        const bool ok = png ? e2e::readPngFile(dir + "/" + file, out, error) : e2e::readJpegFile(dir + "/" + file, out, error);
        EXPECT_TRUE(ok) << error;
        return ok;
      };
      Image a, b;
      if (!read(linux, a) || !read(windows, b)) continue;
      ASSERT_EQ(a.width, b.width);
      ASSERT_EQ(a.height, b.height);
      const PixelComparison c = compare(a, b);
      std::printf("%s %s: %ld of %ld pixels differ (%ld not a label's black), largest sample step %ld\n", row.script,
                  file, c.differing, long(a.width) * a.height, c.differingNotBlack, c.maxSampleDelta);
      if (!row.labels) {
        EXPECT_EQ(c.differing, 0) << "the Linux build's picture to the pixel";
      } else if (png) {
        EXPECT_EQ(c.differingNotBlack, 0) << "x.png differs only where a label's black is";
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  arguments = e2e::readArguments(argc, argv, "failures-wine");
  wine = readWineArguments(argc, argv);
  ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);
  ::testing::AddGlobalTestEnvironment(new WineEnvironment);
  return RUN_ALL_TESTS();
}
