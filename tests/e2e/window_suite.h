// window_suite.h - what the end-to-end suites share, whichever display they
// drive: photographing the toy's client area until it shows something, keys
// pressed until their effect is seen, the common steps (fill, hide the help,
// the cost rate 0) and the artefacts a failing case keeps.
//
// A suite's fixture derives from WindowSuite and says how its display does the
// few things that differ: a screenshot of the client area, a key held or let
// go, the input's error text, and the artefacts of its own kind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "alloc_counts.h"
#include "drivers/xsession.h"

namespace e2e {

// A key is held for 0.1 s (a pass sees it held). A debounced command acts at
// most once in 14 passes; the gap after one covers 14 passes on an empty field
// (60 a second), and with a full field (30 a second or fewer here) the effect
// of each press is checked instead (pressUntil).
inline constexpr double tapSeconds = 0.1;
inline constexpr double debounceGap = 0.5;

// How soon the toy ends after a close or a signal: within a second; the
// sanitizer build's toy looks for leaks on its way out, which takes longer
// on a busy machine.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double endSeconds = 3.0;
#else
inline constexpr double endSeconds = 1.0;
#endif

// The command line after gtest took its own: --toy=, --input= (the Wayland
// suite's input client), --counter= (the preloaded present counter of the
// desktop suite), --alloc-counter= (the preloaded allocation counter of the
// X11 and Wayland suites), --failures= (where failing cases keep their artefacts;
// `defaultFailures` under the working directory if not given).
struct SuiteArguments {
  std::string toy;
  std::string input;
  std::string counter;
  std::string remote;  // --remote=: the desktop suite's RemoteDesktop client (GNOME)
  std::string allocCounter;  // --alloc-counter=: the preloaded allocation counter (plain builds)
  std::string failures;
};
SuiteArguments readArguments(int argc, char** argv, const std::string& defaultFailures);

// The help overlay alone, as the first frames show it: white around it, only
// white and black in it, white letters in black edges, the cost rate 10.
void expectOnlyTheHelp(const Image& s);

// No dot nor label reaches the strips along the bottom and the left edge.
void expectDotsWithinTheField(const Image& s);

// The snapshots in workDir against a full-size screenshot of the window taken
// while the picture stood still: x.jpg is the window (luma within JPEG error,
// the frame counter left out), x.png its dots, transparent where the window is
// white (the overlay, not on the canvas, left out).
void expectSnapshotsShowTheWindow(const Image& window, const std::string& workDir);

// The real toy's allocations by owner, through the preloaded counter
// (alloc_counter.c): its file made and armed here, read while the toy runs.
class AllocationCounter {
 public:
  // The zeroed file at path, which the toy (maybe another user) may write.
  bool create(const std::string& path, std::string& error);
  // LD_PRELOAD (the counter library at `library`) and the file, for the toy.
  std::vector<std::pair<std::string, std::string>> environment(const std::string& library) const;
  void start();  // zeroes the rows and counts from now
  // Stops counting; the owners and their counts since start, the largest first.
  std::vector<std::pair<std::string, uint64_t>> stop();

 private:
  std::string path_;
  Counts* counts_ = nullptr;
};

// The owners a counter saw over `seconds` printed in one line under
// `desktop` (the libraries' counts, for the docs); the toy's own code must
// own none of them.
void expectOnlyLibrariesAllocate(const std::vector<std::pair<std::string, uint64_t>>& owners,
                                 const std::string& desktop, double seconds);

class WindowSuite : public ::testing::Test {
 public:
  using Predicate = std::function<bool(const Image&)>;

  // A screenshot of the 1280 x 960 client area (black and full-size if it failed).
  Image shot(const std::string& label);
  // A screenshot of the client area at whatever size it has now, kept among
  // the artefacts; false if it failed.
  bool grabKept(const std::string& label, Image& out);
  // Two screenshots `seconds` apart, labelled label-1 and label-2.
  std::pair<Image, Image> shotsApart(const std::string& label, double seconds);
  // Screenshots until pred holds; false (and the last shot in `out`) after
  // `seconds`. Only full-size ones count unless `fullSize` is false.
  bool waitForShot(const std::string& label, double seconds, Image& out, const Predicate& pred,
                   bool fullSize = true);
  // Whether the window shows pred now.
  bool shows(const std::string& label, const Predicate& pred, bool fullSize = true);
  // The picture outside the frame counter stays the same over 0.2 s.
  bool standsStill(const std::string& label);

  // Presses a debounced key until `done` holds. A press that falls within 14
  // passes of the previous command is ignored by the toy; with a full field a
  // pass may take 30 ms or more, so the effect is checked rather than timed.
  // Leaves a gap after it for the next command.
  bool pressUntil(const std::string& key, const std::function<bool()>& done);
  // A debounced key whose effect cannot be seen yet (F2 on an empty field): an
  // empty field runs at the display's rate, so the gap covers 14 passes.
  [[nodiscard]] ::testing::AssertionResult pressBlind(const std::string& key);
  // Holds a key that acts in every pass until the window shows pred (a busy
  // toy may run fewer passes than a fixed hold expects); if it never does
  // within `seconds`, fails with unmet(the last screenshot).
  [[nodiscard]] ::testing::AssertionResult holdUntil(const std::string& key, const std::string& label,
                                                     double seconds, const Predicate& pred,
                                                     const std::function<std::string(const Image&)>& unmet);

  // F7 until a tenth of the field is coloured.
  [[nodiscard]] ::testing::AssertionResult fill();
  // F3: the cost rate (line 14 of the overlay) drops from 10 to 0, one digit.
  [[nodiscard]] ::testing::AssertionResult zeroCost();
  // Makes sure F2 froze the dots (there must be some), pressing it again if
  // the first press was lost.
  [[nodiscard]] ::testing::AssertionResult ensureFrozen();
  // A full field that stands still: the cost rate 0 (the labels show the
  // life: it must not drain), F2 on the empty field, F7, then ensureFrozen.
  [[nodiscard]] ::testing::AssertionResult freezeFullField();
  // F1: no overlay and no labels, so no black anywhere; the picture may be at
  // any scale unless `fullSize`.
  [[nodiscard]] ::testing::AssertionResult hideHelp(bool fullSize = true);

  // The first frame (the help overlay) within 10 s, then the first 14
  // passes, during which no debounced command acts.
  [[nodiscard]] ::testing::AssertionResult waitForFirstFrame();

  // F11 writes x.jpg into workDir, at the picture's size whatever the window's.
  void expectF11KeepsThePictureSize(const std::string& workDir);
  // F11 tapped tapsPerRow times, press and release sent together and 5 ms
  // apart, each tap spaced beyond the debounce: every tap writes x.jpg.
  void expectTapsReachTheCommand(const std::string& workDir);
  static constexpr int tapsPerRow = 10;
  // With the help hidden and the pointer on the window: right clicks whose
  // press and release come together (click makes one), each followed by F8:
  // every click bursts dots.
  void expectClickTapsBurst(const std::function<bool()>& click);
  // On a frozen full field, F11 and A write x.jpg and x.png into workDir, and
  // both show what the window shows (expectSnapshotsShowTheWindow).
  void expectSnapshotKeysSaveTheWindow(const std::string& workDir);

  // Screenshots, the toy's stderr and its files, under <failures>/<case>/.
  static std::filesystem::path artefactDir(const std::string& failureRoot);
  void keepArtefacts(const std::string& failureRoot);

 protected:
  // The client area where the window is now, at any size; false if it failed.
  virtual bool grab(Image& out, std::string& error) = 0;
  virtual bool keyDown(const std::string& key) = 0;
  virtual bool keyUp(const std::string& key) = 0;
  virtual bool holdKey(const std::string& key, double seconds) = 0;
  // Presses and lets go of key `seconds` apart (0: sent together), in one go
  // of the input tool so its own pauses do not stretch the tap.
  virtual bool tapKey(const std::string& key, double seconds) { return holdKey(key, seconds); }
  // Why the last key could not be pressed.
  virtual std::string inputError(const std::string& key) const = 0;
  // What this display adds to the screenshots in a failing case's directory.
  virtual void keepOwnArtefacts(const std::filesystem::path& dir) = 0;

  // Presses `key` until the window shows pred; else fails saying `expected`.
  [[nodiscard]] ::testing::AssertionResult pressUntilShown(const std::string& key, const std::string& label,
                                                           const Predicate& pred, const char* expected,
                                                           bool fullSize = true);

 private:
  std::vector<std::pair<std::string, std::string>> shots_;  // label, PNG bytes
};

}  // namespace e2e
