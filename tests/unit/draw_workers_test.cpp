// The draw workers: the frame drawn with 1 to 4 threads is the one thread's,
// pixel for pixel, at every scale, with labels and the help overlay and
// without, with large dots hiding others; the number of threads the toy
// asks for; and workers that sleep between passes.
#include <unistd.h>  // Required for: gettid

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/drawing/drawing.h"
#include "support/toy_fixture.h"

namespace {

class DrawWorkers : public ToyTest {
 protected:
  void TearDown() override {
    stop();
    headlessSetDevicePerPicture(1.0);
  }
};

// The back buffer and the canvas after a few passes of a full field, from
// the same seed, drawn with `threads` threads.
std::vector<Color> framesDrawnWith(int32_t threads, double devicePerPicture, int32_t help, int32_t radius) {
  stopHeadless();
  headlessSetDevicePerPicture(devicePerPicture);
  EXPECT_EQ(startHeadless(777), "");
  EXPECT_TRUE(plat::startDrawWorkers(threads, nullptr));
  EXPECT_EQ(plat::drawThreadCount(), threads);
  headlessSetKey(keyF7, true);
  runPass();
  headlessReleaseAll();
  helpVisible = help;
  if (radius > 0) {
    for (Dot& d : dots) d.life = (radius - 1) * 10000;
  }
  std::vector<Color> pictures;
  for (int pass = 0; pass < 3; ++pass) {
    runPass();
    for (const int32_t surface : {backBuffer, canvas}) {
      const SurfaceView v = viewSurface(surface);
      pictures.insert(pictures.end(), v.pixels, v.pixels + static_cast<int64_t>(v.width) * v.height);
    }
  }
  return pictures;
}

TEST_F(DrawWorkers, EveryNumberOfThreadsDrawsTheOneThreadsFrame) {
  const struct {
    const char* what;
    int32_t help;
    int32_t radius;  // 0: as spawned
  } fields[] = {{"labels and help", 1, 0}, {"shapes alone", -1, 0}, {"large dots hiding others", 1, 40}};
  for (const double devicePerPicture : {1.0, 1.5, 2.0}) {
    for (const auto& field : fields) {
      SCOPED_TRACE(testing::Message() << field.what << " at scale " << devicePerPicture);
      const std::vector<Color> alone = framesDrawnWith(1, devicePerPicture, field.help, field.radius);
      for (const int32_t threads : {2, 3, 4}) {
        EXPECT_TRUE(framesDrawnWith(threads, devicePerPicture, field.help, field.radius) == alone)
            << threads << " threads";
      }
    }
  }
}

TEST_F(DrawWorkers, ThreadsAskedForOrOnePerCoreUpToAFew) {
  const struct {
    const char* setting;
    int32_t cores, wanted;
  } cases[] = {
      {nullptr, 15, plat::defaultDrawThreads}, {nullptr, 2, 2}, {nullptr, 1, 1}, {nullptr, 0, 1},
      {"", 3, 3},    {"1", 15, 1},  {"3", 1, 3},  {"99", 2, plat::maxDrawThreads},
      {"0", 2, 2},   {"-2", 2, 2},  {"2x", 8, plat::defaultDrawThreads}, {"two", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::drawThreadsWanted(c.setting, c.cores), c.wanted)
        << "BRISOMEL_DRAW_THREADS=" << (c.setting ? c.setting : "(unset)") << " on " << c.cores << " cores";
  }
}

// The draw workers' thread ids, each noted by the worker as it starts.
std::atomic<int32_t> workersNoted{0};
pid_t workerIds[plat::maxDrawThreads];
void noteWorker() { workerIds[workersNoted++] = gettid(); }

// The context switches of the noted workers, from /proc; -1 when unreadable.
int64_t workerSwitches() {
  int64_t switches = 0;
  for (int32_t i = 0; i < workersNoted; ++i) {
    std::ifstream status("/proc/self/task/" + std::to_string(workerIds[i]) + "/status");
    if (!status) return -1;
    for (std::string line; std::getline(status, line);) {
      long long n = 0;
      if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %lld", &n) == 1 ||
          std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %lld", &n) == 1) {
        switches += n;
      }
    }
  }
  return switches;
}

void sleepSeconds(double seconds) {
  const auto ns = static_cast<long>(seconds * 1e9);
  struct timespec rest{ns / 1'000'000'000, ns % 1'000'000'000};
  nanosleep(&rest, nullptr);
}

// Between passes, as while the toy is paused or hidden, the workers sleep:
// none of them wakes.
TEST_F(DrawWorkers, WorkersSleepBetweenPasses) {
  workersNoted = 0;
  ASSERT_TRUE(plat::startDrawWorkers(4, noteWorker));
  headlessSetKey(keyF7, true);
  runPass();
  headlessReleaseAll();
  runPass();
  sleepSeconds(0.05);  // the last worker back asleep
  ASSERT_EQ(workersNoted, 3);
  const int64_t before = workerSwitches();
  if (before < 0) GTEST_SKIP() << "no /proc/self/task here";
  sleepSeconds(0.3);
  EXPECT_EQ(workerSwitches(), before) << "a worker woke while no pass ran";
  runPass();
  EXPECT_GT(workerSwitches(), before) << "the workers did not draw the pass";
}

}  // namespace
