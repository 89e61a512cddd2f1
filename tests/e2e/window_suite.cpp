// window_suite.cpp - the end-to-end suites' shared steps (see window_suite.h).
#include "window_suite.h"

#include <fcntl.h>     // Required for: open (the allocation counter's file)
#include <sys/mman.h>  // Required for: mmap
#include <sys/stat.h>  // Required for: fchmod
#include <unistd.h>    // Required for: ftruncate, close

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/screen_reading.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace screen;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// Reads the --name=value options after the program's own name. rfind with position 0 matches only
// at the start of the argument, so "--alloc-counter=x" isn't taken for "--counter=". Each substr
// offset is the length of its prefix ("--toy=" is 6), and the two must change together. Unknown
// arguments are passed over, and of a repeated option the last one wins.
SuiteArguments readArguments(int argc, char** argv, const std::string& defaultFailures) {
  SuiteArguments found;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--toy=", 0) == 0) found.toy = arg.substr(6);
    if (arg.rfind("--input=", 0) == 0) found.input = arg.substr(8);
    if (arg.rfind("--counter=", 0) == 0) found.counter = arg.substr(10);
    if (arg.rfind("--remote=", 0) == 0) found.remote = arg.substr(9);
    if (arg.rfind("--alloc-counter=", 0) == 0) found.allocCounter = arg.substr(16);
    if (arg.rfind("--failures=", 0) == 0) found.failures = arg.substr(11);
  }
  // Covers both a missing option and a bare "--failures=". The default is anchored to the
  // directory the suite was started in, while a path given explicitly is kept as typed.
  if (found.failures.empty()) found.failures = (fs::current_path() / defaultFailures).string();
  return found;
}

// The two rectangles meet at the overlay's lower edge without overlapping, so no pixel is counted
// twice in the sum.
void expectOnlyTheHelp(const Image& s) {
  const Rect below{0, overlayBox.bottom, width, height}, right{overlayBox.right, 0, width, overlayBox.bottom};
  EXPECT_EQ(nonWhite(s, below) + nonWhite(s, right), 0)
      << "expected white outside the help overlay; first other pixel at " << firstNonWhite(s, below) << " / "
      << firstNonWhite(s, right);
  // Unsmoothed letters: only pure white and pure black.
  auto grey = [&](int x, int y) { return !s.isWhite(x, y) && !s.isBlack(x, y); };
  EXPECT_EQ(countWhere(overlayBox, grey), 0)
      << "expected only white and black in the overlay; first other at " << firstWhere(overlayBox, grey);
  // White letters with a black edge: much white lies enclosed by black.
  const long edge = black(s, overlayBox), letters = enclosedWhite(s, overlayBox);
  // Asks for more than one enclosed white pixel per three black ones: against 300 black, 100 fails
  // (300 > 300) and 101 passes. Solid black letters without a white inside would fail here.
  EXPECT_GT(letters * 3, edge) << "expected white letters inside black edges: " << letters
                               << " enclosed white pixels against " << edge << " black ones";
  // Counts the digits rather than reading them; zeroCost relies on the same count dropping to 1.
  EXPECT_EQ(digitsShown(s, costDigits), 2) << "expected the cost rate 10 on help line 14";
}

void expectDotsWithinTheField(const Image& s) {
  EXPECT_EQ(nonWhite(s, bottomStrip), 0) << "rows 947..959 must stay white; first other pixel at "
                                         << firstNonWhite(s, bottomStrip);
  EXPECT_EQ(nonWhite(s, leftStrip), 0) << "columns 0..13 below the overlay must stay white; first other at "
                                       << firstNonWhite(s, leftStrip);
}

// Reads both files back and compares them with a screenshot of the same still picture. The fatal
// checks return from this function only, and they must come before the loop, which uses one pair
// of coordinates for all three images.
void expectSnapshotsShowTheWindow(const Image& window, const std::string& workDir) {
  std::string error;
  Image photo, canvas;
  ASSERT_TRUE(readJpegFile(workDir + "/x.jpg", photo, error)) << error;
  ASSERT_TRUE(readPngFile(workDir + "/x.png", canvas, error)) << error;
  ASSERT_EQ(photo.width, width);
  ASSERT_EQ(photo.height, height);
  ASSERT_EQ(canvas.width, width);
  ASSERT_EQ(canvas.height, height);
  // JPEG keeps brightness at full resolution and halves colour: compare luma.
  double sum = 0;
  // n and the luma sum take in everything outside the counter box; wrong also leaves out the
  // overlay.
  long n = 0, wrong = 0;
  std::string firstWrong;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (counterBox.contains(x, y)) continue;
      sum += std::fabs(luma(photo.at(x, y)) - luma(window.at(x, y)));
      ++n;
      // The overlay counts for the JPEG, whose luma was added above, but not for the PNG, which is
      // expected to hold the dots alone.
      if (overlayBox.contains(x, y)) continue;
      const Rgba c = canvas.at(x, y), w = window.at(x, y);
      // A fully transparent pixel must be white in the window, and a fully opaque one must have
      // exactly the window's colour. Any alpha in between, such as 128, is a mismatch whatever its
      // colour.
      const bool same = c.a == 0 ? window.isWhite(x, y) : (c.a == 255 && c.r == w.r && c.g == w.g && c.b == w.b);
      if (!same && firstWrong.empty()) firstWrong = point(x, y);
      wrong += same ? 0 : 1;
    }
  }
  EXPECT_LT(sum / double(n), 2.0) << "x.jpg should match the window within JPEG error; mean luma error "
                                  << sum / double(n);
  EXPECT_EQ(wrong, 0) << "x.png should be the window's dots, transparent where it is white; first mismatch at "
                      << firstWrong;
}

// --- Screenshots --------------------------------------------------------------------

Image WindowSuite::shot(const std::string& label) {
  Image img;
  std::string error;
  // A failed grab marks the test as failed but doesn't stop it, so the caller still gets an image
  // to work with.
  if (!grab(img, error)) {
    ADD_FAILURE() << "screenshot \"" << label << "\" failed: " << error;
  } else {
    // Stored before the size is checked, so a picture of the wrong size still ends up among the
    // artefacts.
    shots_.emplace_back(label, img.encoded);
    if (img.width != width || img.height != height) {
      ADD_FAILURE() << "screenshot \"" << label << "\" is " << img.width << " x " << img.height;
    }
  }
  if (img.width != width || img.height != height) {  // keep the pixel readers in bounds
    img.width = width;
    img.height = height;
    // Four zero bytes per pixel stand in for the missing picture. The size_t cast makes the whole
    // product be computed in that type instead of int.
    img.rgba.assign(size_t(width) * height * 4, 0);
  }
  return img;
}

// Unlike shot, this reports no test failure and doesn't check the size; a caller that reads pixels
// has to do so itself, as standsStill does.
bool WindowSuite::grabKept(const std::string& label, Image& out) {
  std::string error;
  if (!grab(out, error)) return false;
  shots_.emplace_back(label, out.encoded);
  return true;
}

std::pair<Image, Image> WindowSuite::shotsApart(const std::string& label, double seconds) {
  Image first = shot(label + "-1");
  sleepSeconds(seconds);
  return {std::move(first), shot(label + "-2")};
}

bool WindowSuite::waitForShot(const std::string& label, double seconds, Image& out, const Predicate& pred,
                              bool fullSize) {
  // Polls until pred accepts a picture. The body runs before the deadline is tested, so even 0
  // seconds gives one grab. Pictures that pred refuses aren't stored, except the last one, which
  // is kept as "-timed-out" when time runs out.
  const double deadline = nowSeconds() + seconds;
  bool any = false;
  do {
    Image img;
    std::string error;
    if (grab(img, error) && (!fullSize || (img.width == width && img.height == height))) {
      any = true;
      // pred has to run before the move, which hands img's contents to out. Out thus holds the
      // latest usable picture even when the wait fails.
      const bool done = pred(img);
      out = std::move(img);
      if (done) {
        shots_.emplace_back(label, out.encoded);
        return true;
      }
    }
    sleepSeconds(0.05);
  } while (nowSeconds() < deadline);
  if (any) {
    shots_.emplace_back(label + "-timed-out", out.encoded);
  } else if (fullSize) {
    // No usable picture came at all. shot records the reason as a test failure and gives out the
    // full size, so a caller may still measure it for its message. Without fullSize, out stays as
    // the caller passed it.
    out = shot(label);
  }
  return false;
}

bool WindowSuite::shows(const std::string& label, const Predicate& pred, bool fullSize) {
  Image img;
  return waitForShot(label, 0.0, img, pred, fullSize);
}

// Compares two grabs 0.2 s apart, leaving out the counter box, which may change while the dots
// rest. A failed grab or a wrong size counts as not still, and the sizes are tested before
// differing reads any pixels.
bool WindowSuite::standsStill(const std::string& label) {
  Image a, b;
  std::string error;
  if (!grab(a, error)) return false;
  sleepSeconds(0.2);
  if (!grabKept(label, b)) return false;
  return a.width == width && b.width == width && a.height == height && b.height == height &&
         differing(a, b, counterBox) == 0;
}

// --- Keys ---------------------------------------------------------------------------

bool WindowSuite::pressUntil(const std::string& key, const std::function<bool()>& done) {
  // Presses up to three times and polls done for 1.5 s after each press, at least once. With a key
  // that toggles, a second press would undo a first whose effect showed too late, so done must be
  // able to see the effect within that time.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!holdKey(key, tapSeconds)) return false;
    const double deadline = nowSeconds() + 1.5;
    do {
      if (done()) {
        // Leaves the debounce time to run out, so that the caller's next key press isn't
        // swallowed.
        sleepSeconds(debounceGap);
        return true;
      }
      sleepSeconds(0.05);
    } while (nowSeconds() < deadline);
  }
  return false;
}

AssertionResult WindowSuite::pressBlind(const std::string& key) {
  if (!holdKey(key, tapSeconds)) return AssertionFailure() << inputError(key);
  sleepSeconds(debounceGap);
  return AssertionSuccess();
}

AssertionResult WindowSuite::holdUntil(const std::string& key, const std::string& label, double seconds,
                                       const Predicate& pred, const std::function<std::string(const Image&)>& unmet) {
  // The key stays down while the pictures are polled, for actions that go on as long as it is
  // held. The tapSeconds wait gives the press a minimum length even if the first picture already
  // satisfies pred.
  if (!keyDown(key)) return AssertionFailure() << inputError(key);
  sleepSeconds(tapSeconds);
  Image last;
  const bool done = waitForShot(label, seconds, last, pred);
  // Released before the outcome is looked at, so a timeout doesn't leave the key down for later
  // steps.
  if (!keyUp(key)) return AssertionFailure() << inputError(key);
  if (done) return AssertionSuccess();
  return AssertionFailure() << unmet(last);
}

AssertionResult WindowSuite::pressUntilShown(const std::string& key, const std::string& label, const Predicate& pred,
                                             const char* expected, bool fullSize) {
  if (pressUntil(key, [&] { return shows(label, pred, fullSize); })) return AssertionSuccess();
  return AssertionFailure() << expected;
}

// --- Common steps -------------------------------------------------------------------

AssertionResult WindowSuite::fill() {
  // Done once more than a tenth of the field is coloured: of 1000 pixels, 101 would do and 100
  // would not.
  return holdUntil(
      "F7", "filled", 3.0, [](const Image& i) { return colouredInField(i) * 10 > fieldArea; },
      [](const Image& s) {
        return "expected F7 to fill the field; " + std::to_string(colouredInField(s)) + " of " +
               std::to_string(fieldArea) + " pixels coloured";
      });
}

AssertionResult WindowSuite::zeroCost() {
  return pressUntilShown(
      "F3", "cost-0", [](const Image& s) { return digitsShown(s, costDigits) == 1; },
      "expected F3 to show the cost rate 0 (one digit) in the overlay");
}

AssertionResult WindowSuite::ensureFrozen() {
  // Looks before pressing, so F2 isn't sent when the dots already stand still.
  if (standsStill("frozen") || pressUntil("F2", [&] { return standsStill("frozen"); })) return AssertionSuccess();
  return AssertionFailure() << "expected F2 to freeze the dots";
}

AssertionResult WindowSuite::freezeFullField() {
  // Each step runs only if the one before succeeded, and the first failure is returned with its
  // message. F2 is pressed blind because a picture without dots looks still either way; the freeze
  // is checked once the field is filled.
  AssertionResult step = zeroCost();
  if (step) step = pressBlind("F2");
  if (step) step = fill();
  if (step) step = ensureFrozen();
  return step;
}

AssertionResult WindowSuite::hideHelp(bool fullSize) {
  // Measures the picture by its own size, so it also works for windows of another size when
  // fullSize is false.
  return pressUntilShown(
      "F1", "help-hidden", [](const Image& s) { return black(s, Rect{0, 0, s.width, s.height}) == 0; },
      "expected F1 to hide the help overlay and the labels (no black pixels)", fullSize);
}

AssertionResult WindowSuite::waitForFirstFrame() {
  Image first;
  if (!waitForShot("first-frame", 10.0, first, helpDrawn)) {
    return AssertionFailure() << "expected the help overlay within 10 s; the window shows "
                              << nonWhite(first, wholeWindow) << " non-white pixels";
  }
  sleepSeconds(debounceGap);
  return AssertionSuccess();
}

void WindowSuite::expectSnapshotKeysSaveTheWindow(const std::string& workDir) {
  const std::string jpg = workDir + "/x.jpg", png = workDir + "/x.png";
  // The JPEG, the PNG and the screenshot are taken one after the other, so they can only agree if
  // nothing moves in between.
  ASSERT_TRUE(freezeFullField());
  // Existence is the only sign of success, so workDir must not already hold an x.jpg or x.png from
  // an earlier step.
  ASSERT_TRUE(pressUntil("F11", [&] { return fs::exists(jpg); })) << "expected F11 to write x.jpg";
  ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(png); })) << "expected A to write x.png";
  expectSnapshotsShowTheWindow(shot("window"), workDir);
}

void WindowSuite::expectF11KeepsThePictureSize(const std::string& workDir) {
  const std::string jpg = workDir + "/x.jpg";
  ASSERT_TRUE(pressUntil("F11", [&] { return fs::exists(jpg); })) << "expected F11 to write x.jpg";
  Image photo;
  std::string error;
  ASSERT_TRUE(readJpegFile(jpg, photo, error)) << error;
  EXPECT_EQ(photo.width, width) << "x.jpg keeps the picture's size";
  EXPECT_EQ(photo.height, height) << "x.jpg keeps the picture's size";
}

void WindowSuite::expectTapsReachTheCommand(const std::string& workDir) {
  const std::string jpg = workDir + "/x.jpg";
  struct Row {
    const char* name;
    double seconds;  // between press and release
  };
  for (const Row row : {Row{"press and release sent together", 0.0}, Row{"5 ms taps", 0.005}}) {
    SCOPED_TRACE(row.name);
    int saved = 0;
    for (int tap = 0; tap < tapsPerRow; ++tap) {
      std::error_code ignored;
      // Removing the old file makes its existence proof of this very tap. The error_code overload
      // keeps a removal that fails from throwing.
      fs::remove(jpg, ignored);
      // Sent exactly once, without pressUntil, whose repeated presses would hide a lost tap.
      ASSERT_TRUE(tapKey("F11", row.seconds)) << inputError("F11");
      // A busy machine may take a while to write it; a tap that was lost never does.
      const double deadline = nowSeconds() + 5.0;
      while (!fs::exists(jpg) && nowSeconds() < deadline) sleepSeconds(0.01);
      saved += fs::exists(jpg) ? 1 : 0;
      // The next tap finds the debounce open even at 10 passes a second (a
      // busy machine drawing the GPU way in software).
      sleepSeconds(3 * debounceGap);
    }
    std::printf("%s: %d of %d F11 taps wrote x.jpg\n", row.name, saved, tapsPerRow);
    // Not fatal, so the second row is still measured when the first one loses taps.
    EXPECT_EQ(saved, tapsPerRow) << "expected every F11 tap to write x.jpg";
  }
}

void WindowSuite::expectClickTapsBurst(const std::function<bool()>& click) {
  // Both tests look at the whole picture, so the help and labels must be hidden and the field
  // empty before the first click; otherwise anyDot is true at once and cleared can't be reached.
  auto anyDot = [](const Image& s) { return nonWhite(s, Rect{0, 0, s.width, s.height}) > 0; };
  auto cleared = [](const Image& s) { return nonWhite(s, Rect{0, 0, s.width, s.height}) == 0; };
  int burst = 0;
  for (int tap = 0; tap < tapsPerRow / 2; ++tap) {
    ASSERT_TRUE(click()) << inputError("the button");
    Image s;
    burst += waitForShot("clicked", 1.0, s, anyDot, false) ? 1 : 0;
    // Empties the field after every click, so that dots left from one burst can't pass for the
    // next.
    ASSERT_TRUE(holdUntil("F8", "cleared", 3.0, cleared, [](const Image&) {
      return std::string("expected F8 to clear the field");
    }));
  }
  std::printf("%d of %d right clicks burst dots\n", burst, tapsPerRow / 2);
  EXPECT_EQ(burst, tapsPerRow / 2) << "expected every right click to burst dots";
}

// --- Artefacts ----------------------------------------------------------------------

fs::path WindowSuite::artefactDir(const std::string& failureRoot) {
  // GoogleTest returns null here when no test is running, so this must be called during a test,
  // its set-up or its tear-down.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return fs::path(failureRoot) / (std::string(info->test_suite_name()) + "." + info->name());
}

void WindowSuite::keepArtefacts(const std::string& failureRoot) {
  const fs::path dir = artefactDir(failureRoot);
  std::error_code ec;
  fs::create_directories(dir, ec);
  int n = 0;
  for (const auto& [label, bytes] : shots_) {
    char name[128];
    // The running number keeps the order of the shots and tells equal labels apart: a third shot
    // "filled" becomes "03-filled.png". snprintf cuts an overlong label to fit the buffer.
    std::snprintf(name, sizeof name, "%02d-%s.png", ++n, label.c_str());
    writeFile((dir / name).string(), bytes);
  }
  keepOwnArtefacts(dir);
  std::printf("[ artefacts ] %s\n", dir.c_str());
}

// --- The real toy's allocations ---------------------------------------------------

bool AllocationCounter::create(const std::string& path, std::string& error) {
  // Truncating and then growing the file leaves it all zero bytes, so the counter starts disarmed.
  // O_CLOEXEC keeps the descriptor out of programs started later; they get the path instead.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || ftruncate(fd, sizeof(Counts)) != 0) {
    error = "cannot make the allocation counter's file " + path;
    if (fd >= 0) close(fd);
    return false;
  }
  fchmod(fd, 0666);  // past the umask: the toy may run as another user
  // MAP_SHARED lets this process and another that maps the same file see each other's writes. The
  // mapping stays valid after the descriptor is closed.
  void* p = mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) {
    error = "cannot map " + path;
    return false;
  }
  // Set only on success. start and stop use the pointer without a check, so create must have
  // returned true first.
  counts_ = static_cast<Counts*>(p);
  path_ = path;
  return true;
}

std::vector<std::pair<std::string, std::string>> AllocationCounter::environment(const std::string& library) const {
  // To be set when the counted process is launched: the loader reads LD_PRELOAD at program start,
  // and path_ is filled in by create.
  return {{"LD_PRELOAD", library}, {"BRISOMEL_ALLOC_COUNTER", path_}};
}

void AllocationCounter::start() {
  // Disarmed while the rows are cleared. The release store that arms it again comes last, so a
  // reader that sees armed as 1 through an acquire load also sees the zeroed rows and owners.
  __atomic_store_n(&counts_->armed, 0, __ATOMIC_RELEASE);
  std::memset(counts_->rows, 0, sizeof counts_->rows);
  counts_->owners = 0;
  __atomic_store_n(&counts_->armed, 1, __ATOMIC_RELEASE);
}

std::vector<std::pair<std::string, uint64_t>> AllocationCounter::stop() {
  __atomic_store_n(&counts_->armed, 0, __ATOMIC_RELEASE);
  sleepSeconds(0.05);  // a count under way ends
  std::vector<std::pair<std::string, uint64_t>> owners;
  // The second bound keeps the loop inside the table even if owners is larger than countRows.
  for (uint32_t i = 0; i < counts_->owners && i < countRows; ++i) {
    // strnlen stops at the array's end, since a name that fills it has no terminating zero.
    owners.emplace_back(std::string(counts_->rows[i].name, strnlen(counts_->rows[i].name, sizeof counts_->rows[i].name)),
                        counts_->rows[i].count);
  }
  // Largest count first, which is the order the report prints.
  std::sort(owners.begin(), owners.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return owners;
}

void expectOnlyLibrariesAllocate(const std::vector<std::pair<std::string, uint64_t>>& owners,
                                 const std::string& desktop, double seconds) {
  std::string line;
  // Stays 0 when the toy has no entry in the list, which passes. Allocations by other owners are
  // printed but don't fail the test.
  uint64_t own = 0;
  for (const auto& [name, count] : owners) {
    line += " " + name + " " + std::to_string(count) + ";";
    if (name == toyOwner) own = count;
  }
  std::printf("allocations on the frame loop's thread in %.1f s on %s:%s\n", seconds, desktop.c_str(),
              line.empty() ? " none" : line.c_str());
  EXPECT_EQ(own, 0u) << "the toy's own code allocated in its passes; owners:" << line;
}

}  // namespace e2e
