// e2e_lifecycle_test.cpp - the real toy in a virtual X display, from its start
// on screens unlike the usual one (or on none) to its end: closed, signalled
// in the middle of a save, its window or its display taken away; and what
// snapshots that cannot be written leave. The fixture is real_window.h; the
// program's main is e2e_test.cpp's.
#include <gtest/gtest.h>
#include <signal.h>    // Required for: kill
#include <sys/stat.h>  // Required for: chmod
#include <unistd.h>    // Required for: geteuid, getpid
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "real_window.h"
#include "support/scratch_directory.h"  // Required for: hasEntryStartingWith

namespace {

TEST_F(RealWindow, ClosingEndsWithExitCodeZeroWithinASecondAndLeavesNoFiles) {
  struct Row {
    const char* name;
    std::function<bool(RealWindow&)> close;
  };
  const Row rows[] = {
      {"window manager's close", [](RealWindow& t) { return e2e::closeWindow(t.toy_.window()); }},
      {"Alt+F4", [](RealWindow&) { return e2e::tapKey("alt+F4"); }},
      {"SIGTERM", [](RealWindow& t) { return ::kill(t.toy_.pid(), SIGTERM) == 0; }},
      {"close while another window has the focus",
       [](RealWindow& t) {
         OtherWindow other;
         return other.open() && e2e::closeWindow(t.toy_.window());
       }},
      {"close while minimised",
       [](RealWindow& t) { return e2e::minimizeWindow(t.toy_.window()) && e2e::closeWindow(t.toy_.window()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorkDir();
    ASSERT_TRUE(startToy());
    ASSERT_TRUE(holdContinuous("F7"));  // a busy toy
    e2e::sleepSeconds(0.2);
    const double t0 = e2e::nowSeconds();
    ASSERT_TRUE(row.close(*this)) << "could not send the close";
    const int status = toy_.waitExit(5.0);
    const double took = e2e::nowSeconds() - t0;
    EXPECT_EQ(status, 0) << "exit status (-1: still running after 5 s)";
    EXPECT_LT(took, e2e::endSeconds) << "expected the toy to end within " << e2e::endSeconds << " s of the close";
    EXPECT_EQ(listing(work_), "(empty)") << "files left by a run that saved nothing";
  }
}

TEST_F(RealWindow, WithoutADisplayExitsAt255WithOneLine) {
  // No display at all must not fall back to SDL's offscreen or dummy drivers,
  // whose window never gets the focus: the toy would wait for it for ever.
  char unused[16];
  std::snprintf(unused, sizeof unused, ":%d", 900 + getpid() % 90);
  struct Row {
    const char* name;
    std::vector<std::string> unset;
    std::vector<std::pair<std::string, std::string>> set;
  };
  const Row rows[] = {
      {"DISPLAY unset", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, {}},
      {"DISPLAY names no server", {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, {{"DISPLAY", unused}}},
      {"offscreen driver asked for", {"DISPLAY", "WAYLAND_DISPLAY"}, {{"SDL_VIDEODRIVER", "offscreen"}}},
      {"dummy driver asked for", {"DISPLAY", "WAYLAND_DISPLAY"}, {{"SDL_VIDEODRIVER", "dummy"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorkDir();
    e2e::ToyOptions options;
    options.workDir = work_;
    options.stderrPath = stderrPath();
    options.unsetEnv = row.unset;
    options.setEnv = row.set;
    std::string error;
    ASSERT_TRUE(toy_.start(binary_, options, error)) << error;
    const int status = toy_.waitExit(10.0);
    const double took = e2e::nowSeconds() - toy_.startedAt();
    EXPECT_EQ(status, 255) << "exit status (-1: still running after 10 s)";
    EXPECT_LT(took, 3.0) << "expected the toy to give up at once";
    const std::string err = toy_.stderrText();
    EXPECT_TRUE(!err.empty() && err.find('\n') == err.size() - 1) << "expected one line on stderr; saw:\n" << err;
    EXPECT_EQ(listing(work_), "(empty)");
    toy_.kill();
  }
}

TEST_F(RealWindow, SnapshotsThatCannotBeWrittenLeaveNothingAndTheToyGoesOn) {
  // Directory permissions do not stop root: as root the toy runs as nobody (from
  // a copy that nobody may run) in a directory that belongs to root.
  const bool root = geteuid() == 0;
  struct Row {
    const char* name;
    bool readOnly;  // else x.jpg and x.png are taken by non-empty directories
  };
  for (const Row row : {Row{"read-only directory", true}, Row{"names taken by directories", false}}) {
    SCOPED_TRACE(row.name);
    freshWorkDir();
    e2e::ToyOptions options;
    if (row.readOnly && root) {
      binary_ = root_ + "/brisomel";
      fs::copy_file(arguments.toy, binary_, fs::copy_options::overwrite_existing);
      chmod(binary_.c_str(), 0755);
      chmod(work_.c_str(), 0755);
      options.asNobody = true;
    } else if (row.readOnly) {
      chmod(work_.c_str(), 0555);
    } else {
      for (const char* name : {"x.jpg", "x.png"}) {
        fs::create_directory(work_ + "/" + name);
        e2e::writeFile(work_ + "/" + name + "/keep", "keep");
      }
    }
    const std::string before = listing(work_);
    ASSERT_TRUE(startToy(options));
    binary_ = arguments.toy;
    ASSERT_TRUE(fill());
    auto said = [&](const char* name) { return toy_.stderrText().find(name) != std::string::npos; };
    EXPECT_TRUE(pressUntil("F11", [&] { return said("x.jpg"); })) << "expected a line naming x.jpg on stderr";
    EXPECT_TRUE(pressUntil("a", [&] { return said("x.png"); })) << "expected a line naming x.png on stderr";
    const auto [a, b] = shotsApart("after-saves", 0.3);
    EXPECT_GT(differing(a, b, overlayBox), 10000) << "expected the toy to go on drawing after failed saves";
    EXPECT_EQ(listing(work_), before) << "expected the failed saves to leave the directory as it was";
    EXPECT_EQ(closeToy(), 0);
    EXPECT_EQ(listing(work_), before);
  }
}

TEST_F(RealWindow, StartedWithAStandardDescriptorClosedAFailedSaveChangesNothing) {
  // With stderr closed the X connection used to take descriptor 2, and the line
  // of a failed save went into it: the toy hung for good.
  for (int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    freshWorkDir();
    fs::create_directory(work_ + "/x.jpg");  // so that F11 fails
    e2e::writeFile(work_ + "/x.jpg/keep", "keep");
    e2e::ToyOptions options;
    options.closedDescriptor = closed;
    ASSERT_TRUE(startToy(options));
    ASSERT_TRUE(fill());
    if (closed != 2) {
      EXPECT_TRUE(pressUntil("F11", [&] { return toy_.stderrText().find("x.jpg") != std::string::npos; }))
          << "expected a line naming x.jpg on stderr";
    } else {
      for (int press = 0; press < 3; ++press) EXPECT_TRUE(pressBlind("F11"));  // nothing to see: stderr is closed
    }
    const auto [a, b] = shotsApart("after-save", 0.3);
    EXPECT_GT(differing(a, b, overlayBox), 10000) << "expected the toy to go on drawing after the failed save";
    EXPECT_EQ(closeToy(), 0) << "exit status (-1: still running 5 s after the close)";
    EXPECT_EQ(listing(work_), "x.jpg/ x.jpg/keep");
  }
}

TEST_F(RealWindow, ASignalInTheMiddleOfASaveEndsTheToyAfterTheSave) {
  struct Row {
    const char* name;
    int signal;
    int status;  // the toy's exit status
  };
  // SIGKILL cannot be caught: its row shows that the previous picture is whole.
  const Row rows[] = {{"SIGHUP (the terminal closed)", SIGHUP, 0},
                      {"SIGINT", SIGINT, 0},
                      {"SIGTERM", SIGTERM, 0},
                      {"SIGKILL", SIGKILL, 128 + SIGKILL}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorkDir();
    const std::string png = work_ + "/x.png";
    ASSERT_TRUE(startToy());
    ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(png); })) << "expected A to write x.png";
    std::string previous;
    ASSERT_TRUE(e2e::readFile(png, previous));
    ASSERT_TRUE(fill());  // a full picture takes a while to save
    bool sent = false;
    // Watched while the key is still down: on an idle machine the save is
    // over before a whole tap (0.1 s) would have ended.
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
      ASSERT_TRUE(e2e::keyDown("a"));
      const double deadline = e2e::nowSeconds() + 2.0;
      while (!sent && e2e::nowSeconds() < deadline) {
        if (hasEntryStartingWith(work_, ".x.png.")) {
          sent = ::kill(toy_.pid(), row.signal) == 0;
        } else {
          e2e::sleepSeconds(0.001);
        }
      }
      ASSERT_TRUE(e2e::keyUp("a"));
    }
    ASSERT_TRUE(sent) << "expected to see the save's temporary file and signal the toy then";
    EXPECT_EQ(toy_.waitExit(5.0), row.status) << "exit status (-1: still running after 5 s)";
    std::string now;
    ASSERT_TRUE(e2e::readFile(png, now));
    if (row.signal == SIGKILL) {
      EXPECT_EQ(now, previous) << "the previous picture, whole";
      continue;
    }
    EXPECT_EQ(listing(work_), "x.png") << "no temporary file stays";
    Image saved;
    std::string error;
    EXPECT_TRUE(e2e::decodePng(now, saved, error)) << error;
    EXPECT_NE(now, previous) << "the save under way completed";
  }
}

// SIGTERM as soon as A has taken its save (its temporary file appears), a
// full labelled field being saved: the loop ends at once, and the toy's end
// waits for the save, which leaves x.png whole and nothing beside it.
TEST_F(RealWindow, SigtermRightAfterALeavesAWholePngAndNoTemporaryFile) {
  freshWorkDir();
  const std::string png = work_ + "/x.png";
  ASSERT_TRUE(startToy());
  ASSERT_TRUE(fill());
  bool sent = false;
  ASSERT_TRUE(e2e::keyDown("a"));
  const double deadline = e2e::nowSeconds() + 3.0;
  while (!sent && e2e::nowSeconds() < deadline) {
    if (hasEntryStartingWith(work_, ".x.png.") || fs::exists(png)) {
      sent = ::kill(toy_.pid(), SIGTERM) == 0;
    } else {
      e2e::sleepSeconds(0.001);
    }
  }
  ASSERT_TRUE(e2e::keyUp("a"));
  ASSERT_TRUE(sent) << "expected A to take a save within 3 s";
  EXPECT_EQ(toy_.waitExit(5.0), 0) << "exit status (-1: still running after 5 s)";
  EXPECT_EQ(listing(work_), "x.png") << "no temporary file stays";
  Image saved;
  std::string error;
  ASSERT_TRUE(e2e::readPngFile(png, saved, error)) << error;
  EXPECT_EQ(saved.width, 1280);
  EXPECT_EQ(saved.height, 960);
  int64_t opaque = 0;
  for (int y = 0; y < saved.height; ++y) {
    for (int x = 0; x < saved.width; ++x) opaque += saved.at(x, y).a == 255;
  }
  EXPECT_GT(opaque, 100000) << "the dots of the full field";
}

// Whether every line of `text` is one that says a save of `name` was
// abandoned, and there is at least one; with `tempMayStay`, the last line
// says instead that the temporary file may stay.
AssertionResult onlyAbandonedSavesOf(const std::string& text, const std::string& name, bool tempMayStay = false) {
  const std::string line = "brisomel: the save of " + name + " is abandoned";
  const std::string stays = "brisomel: the disk did not answer: the temporary file ";
  int lines = 0;
  for (size_t at = 0; at < text.size(); ++lines) {
    const size_t end = text.find('\n', at);
    const bool last = end != std::string::npos && end + 1 == text.size();
    const std::string& expected = tempMayStay && last ? stays : line;
    if (end == std::string::npos || text.compare(at, expected.size(), expected) != 0) {
      return AssertionFailure() << "stderr: " << text;
    }
    at = end + 1;
  }
  if (lines < (tempMayStay ? 2 : 1)) return AssertionFailure() << "too few lines on stderr: " << text;
  return AssertionSuccess();
}

// Waits until the signal sent to pid is no longer pending, that is, the
// process has taken it (two of one kind pending at once would be one).
bool waitUntilTaken(pid_t pid, int sig, double timeoutSeconds) {
  const double deadline = e2e::nowSeconds() + timeoutSeconds;
  const uint64_t bit = uint64_t{1} << (sig - 1);
  while (e2e::nowSeconds() < deadline) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool pending = false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
        pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
      }
    }
    if (!pending) return true;
    e2e::sleepSeconds(0.0002);
  }
  return false;
}

// A save that never ends (its disk hangs while the file is synced) holds the
// end after the first quit signal; a second leaves at once with 128 + its
// number, one line for each save abandoned, wherever it falls: right on the
// first's heels too, sent as soon as the toy has taken the first (it used to
// be lost when it came before the end began to wait). The temporary file is
// removed; where removing it hangs as well, the toy leaves all the same and
// says that the file may stay.
TEST_F(RealWindow, ASecondQuitSignalWhileTheEndWaitsForAHungSaveLeavesAtOnce) {
  struct Row {
    int signal;
    double gapSeconds;  // from the toy taking the first signal to the second
    bool unlinkHangs;   // removing the temporary file never returns either
  };
  const Row rows[] = {{SIGTERM, 0.5, false}, {SIGINT, 0.5, false}, {SIGHUP, 0.5, false},
                      {SIGTERM, 0.0, false}, {SIGINT, 0.005, false}, {SIGTERM, 0.5, true},
                      {SIGHUP, 0.0, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << strsignal(row.signal) << ", " << row.gapSeconds << " s apart"
                                      << (row.unlinkHangs ? ", removal hangs" : ""));
    freshWorkDir();
    e2e::ToyOptions options;
    options.setEnv = {{"LD_PRELOAD", BRISOMEL_HUNG_DISK}};
    if (row.unlinkHangs) options.setEnv.push_back({"BRISOMEL_HUNG_UNLINK", "1"});
    ASSERT_TRUE(startToy(options));
    ASSERT_TRUE(e2e::keyDown("a"));
    const double deadline = e2e::nowSeconds() + 3.0;
    while (!hasEntryStartingWith(work_, ".x.png.") && e2e::nowSeconds() < deadline) e2e::sleepSeconds(0.001);
    ASSERT_TRUE(e2e::keyUp("a"));
    ASSERT_TRUE(hasEntryStartingWith(work_, ".x.png.")) << "expected A's save to hang with its temporary file";
    const std::string hung = listing(work_);
    ASSERT_EQ(::kill(toy_.pid(), row.signal), 0);
    ASSERT_TRUE(waitUntilTaken(toy_.pid(), row.signal, 2.0)) << "the first signal still pending after 2 s";
    if (row.gapSeconds >= 0.5) {
      EXPECT_EQ(toy_.waitExit(row.gapSeconds), -1) << "the first signal waits for the save";
    } else if (row.gapSeconds > 0.0) {
      e2e::sleepSeconds(row.gapSeconds);
    }
    ASSERT_EQ(::kill(toy_.pid(), row.signal), 0);
    const double t0 = e2e::nowSeconds();
    EXPECT_EQ(toy_.waitExit(5.0), 128 + row.signal) << "exit status (-1: still running after 5 s)";
    EXPECT_LT(e2e::nowSeconds() - t0, 2.0) << "expected the toy to leave at once";
    EXPECT_EQ(listing(work_), row.unlinkHangs ? hung : "(empty)") << "no temporary file stays unless its removal hangs";
    EXPECT_TRUE(onlyAbandonedSavesOf(toy_.stderrText(), "x.png", row.unlinkHangs));
    toy_.kill();
  }
}

// Under a file size limit (ulimit -f, here 100 000 bytes, and SIGXFSZ at its
// default) the toy is not ended by the signal: a picture that outgrows the
// limit is an ordinary failed save, with one line, no temporary file left
// and the last good picture kept, and the toy goes on.
TEST_F(RealWindow, AFileSizeLimitFailsTheSaveAndTheToyGoesOn) {
  freshWorkDir();
  const std::string png = work_ + "/x.png";
  e2e::ToyOptions options;
  options.fileSizeLimit = 100000;
  ASSERT_TRUE(startToy(options));
  ASSERT_TRUE(pressUntil("a", [&] { return fs::exists(png); })) << "expected A to write the empty x.png";
  std::string good;
  ASSERT_TRUE(e2e::readFile(png, good));
  ASSERT_LT(good.size(), 100000u);
  ASSERT_TRUE(fill());
  EXPECT_TRUE(pressUntil("a", [&] { return toy_.stderrText().find("x.png") != std::string::npos; }))
      << "expected a line naming x.png on stderr";
  // One line for each save that failed (a press may have taken more than one).
  const std::string err = toy_.stderrText();
  const std::string line = "brisomel: cannot save x.png: ";
  for (size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
    ASSERT_EQ(err.compare(at, line.size(), line), 0) << err;
    ASSERT_NE(err.find('\n', at), std::string::npos) << err;
  }
  const auto [a, b] = shotsApart("after-the-failed-save", 0.3);
  EXPECT_GT(differing(a, b, overlayBox), 10000) << "expected the toy to go on drawing";
  std::string now;
  ASSERT_TRUE(e2e::readFile(png, now));
  EXPECT_EQ(now, good) << "the last good picture, byte for byte";
  EXPECT_EQ(listing(work_), "x.png") << "no temporary file stays";
  EXPECT_EQ(closeToy(), 0);
}

// Another client destroys the window (xdotool windowclose; some window
// managers' kill): the toy ends as if closed, with its save written whole
// and no X error.
TEST_F(RealWindow, TheWindowDestroyedByAnotherClientEndsAsACloseDoes) {
  struct Row {
    const char* name;
    bool saving;    // A was pressed just before
    bool minimised;
  };
  for (const Row row : {Row{"while it saves", true, false}, Row{"while minimised", false, true}}) {
    SCOPED_TRACE(row.name);
    freshWorkDir();
    ASSERT_TRUE(startToy());
    if (row.saving) {
      ASSERT_TRUE(fill());
      ASSERT_TRUE(e2e::holdKey("a", e2e::tapSeconds));
    }
    if (row.minimised) {
      ASSERT_TRUE(e2e::minimizeWindow(toy_.window()));
    }
    ASSERT_EQ(e2e::runCommand({"xdotool", "windowclose", toy_.window()}, 5.0).status, 0);
    EXPECT_EQ(toy_.waitExit(5.0), 0) << "exit status (-1: still running after 5 s)";
    EXPECT_EQ(toy_.stderrText(), "");
    if (row.saving) {
      EXPECT_EQ(listing(work_), "x.png") << "the save written, no temporary file";
      Image saved;
      std::string error;
      EXPECT_TRUE(e2e::readPngFile(work_ + "/x.png", saved, error)) << error;
    } else {
      EXPECT_EQ(listing(work_), "(empty)");
    }
  }
}

// The X server goes away while a save is under way: one line, the save
// written whole, exit status 1.
TEST_F(RealWindow, TheDisplayGoneEndsWithOneLineOnceTheSavesAreWritten) {
  const std::string suiteDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  {
    e2e::VirtualDisplay own;
    std::string error;
    ASSERT_TRUE(own.start(error)) << error;
    freshWorkDir();
    ASSERT_TRUE(startToy());
    ASSERT_TRUE(fill());
    ASSERT_TRUE(e2e::keyDown("a"));
    const double deadline = e2e::nowSeconds() + 3.0;
    while (!hasEntryStartingWith(work_, ".x.png.") && !fs::exists(work_ + "/x.png") &&
           e2e::nowSeconds() < deadline) {
      e2e::sleepSeconds(0.001);
    }
    own.stop();
  }
  setenv("DISPLAY", suiteDisplay.c_str(), 1);
  EXPECT_EQ(toy_.waitExit(5.0), 1) << "exit status (-1: still running after 5 s)";
  EXPECT_EQ(toy_.stderrText(), "brisomel: the connection to the X display was lost; ending once the saves are "
                               "written\n");
  EXPECT_EQ(listing(work_), "x.png") << "the save written, no temporary file";
  Image saved;
  std::string error;
  EXPECT_TRUE(e2e::readPngFile(work_ + "/x.png", saved, error)) << error;
}

// The whole frame (title bar included) on the screen, centred: the window
// at its own size where it fits with its frame, else the largest with its
// aspect that does (openbox's word on its frame before the window is there
// counts a resize grip the fixed window lacks: a few pixels of slack).
TEST_F(RealWindow, OnAScreenOfAnySizeTheWholeFrameIsOnItCentred) {
  struct Row {
    const char* screen;
    int screenWidth, screenHeight;
    bool fitted;  // made smaller than 1280 x 960
  };
  const Row rows[] = {{"1600x1200x24", 1600, 1200, false}, {"1024x768x24", 1024, 768, true},
                      {"1100x1200x24", 1100, 1200, true}};
  const std::string ownDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.screen);
    freshWorkDir();
    e2e::VirtualDisplay screen;  // names itself in DISPLAY while the row runs
    std::string error;
    ASSERT_TRUE(screen.start(error, row.screen)) << error;
    EXPECT_TRUE(launch());
    Rect client;
    EXPECT_TRUE(e2e::clientGeometry(toy_.window(), client));
    int left = -1, right = -1, top = -1, bottom = -1;
    const std::string extents = e2e::windowProperty(toy_.window(), "_NET_FRAME_EXTENTS");
    const size_t equals = extents.find('=');
    EXPECT_EQ(equals == std::string::npos
                  ? 0
                  : std::sscanf(extents.c_str() + equals + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom),
              4)
        << extents;
    EXPECT_GT(top, 0) << "a title bar";
    const int w = client.right - client.left, h = client.bottom - client.top;
    const Rect frame{client.left - left, client.top - top, client.right + right, client.bottom + bottom};
    std::printf("%s: the client area %d x %d, the frame from (%d, %d) to (%d, %d)\n", row.screen, w, h, frame.left,
                frame.top, frame.right, frame.bottom);
    EXPECT_GE(frame.left, 0);
    EXPECT_GE(frame.top, 0);
    EXPECT_LE(frame.right, row.screenWidth);
    EXPECT_LE(frame.bottom, row.screenHeight);
    EXPECT_LE(std::abs(frame.left - (row.screenWidth - frame.right)), 8) << "centred across";
    EXPECT_LE(std::abs(frame.top - (row.screenHeight - frame.bottom)), 8) << "centred down";
    if (row.fitted) {
      EXPECT_LE(std::abs(w * 3 - h * 4), 4) << "the picture's aspect";
      EXPECT_TRUE(frame.right - frame.left >= row.screenWidth - 8 || frame.bottom - frame.top >= row.screenHeight - 8)
          << "not the largest size that fits";
    } else {
      EXPECT_EQ(w, width);
      EXPECT_EQ(h, height);
    }
    EXPECT_EQ(closeToy(), 0);
    const std::string err = toy_.stderrText();
    EXPECT_EQ(err.find("does not fit the screen") != std::string::npos, row.fitted) << "stderr: " << err;
    setenv("DISPLAY", ownDisplay.c_str(), 1);
  }
}

// On a screen whose pixels carry alpha (the 32-bit visual a compositing
// desktop may hand out) every pixel of the window reaches it opaque, or a
// compositor would show the desktop through the white field.
TEST_F(RealWindow, OnAScreenWithAnAlphaChannelEveryPixelIsOpaque) {
  const std::string visuals = e2e::runCommand({"xdpyinfo"}, 10.0).out;
  const size_t depth32 = visuals.find("depth:    32 planes");
  const size_t id = visuals.rfind("visual id:", depth32);
  ASSERT_TRUE(depth32 != std::string::npos && id != std::string::npos) << "no 32-bit visual on Xvfb";
  const std::string visual = visuals.substr(id + 10, visuals.find('\n', id) - id - 10);
  e2e::ToyOptions options;
  options.setEnv = {{"SDL_VIDEO_X11_VISUALID", visual}};
  ASSERT_TRUE(startToy(options));
  ASSERT_TRUE(fill());
  // xwd keeps the window's own pixel values, the alpha byte included
  // (ImageMagick's import would drop it).
  const e2e::CommandResult dump = e2e::runCommand({"xwd", "-id", toy_.window(), "-silent"}, 10.0);
  ASSERT_EQ(dump.status, 0) << dump.err;
  auto word = [&](size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(dump.out.data() + at);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  };
  ASSERT_GT(dump.out.size(), 100u);
  const uint32_t headerSize = word(0), depth = word(12), width = word(16), height = word(20);
  const uint32_t lsbFirst = word(28), bytesPerLine = word(48), colours = word(76);
  ASSERT_EQ(depth, 32u) << "the window did not get the 32-bit visual";
  ASSERT_EQ(dump.out.size(), headerSize + colours * 12 + size_t{bytesPerLine} * height);
  const unsigned char* pixels = reinterpret_cast<const unsigned char*>(dump.out.data()) + headerSize + colours * 12;
  long seeThrough = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = pixels + size_t{y} * bytesPerLine + size_t{x} * 4;
      if ((lsbFirst == 0 ? p[3] : p[0]) != 255) ++seeThrough;
    }
  }
  EXPECT_EQ(seeThrough, 0) << "pixels with alpha below 255 of " << width * height;
  EXPECT_EQ(closeToy(), 0);
}

}  // namespace
