// priority_e2e_test.cpp - the real toy in a virtual X display asks for a
// higher priority for its frame loop: run as an unprivileged user (nobody)
// with rtkit on a system bus of the test's own (priority_broker.h), its frame
// loop's thread and its draw workers get the nice rtkit allows and no other
// thread does, the save thread included; asked to leave it
// (BRISOMEL_PRIORITY=normal), or without a bus, it runs as before; and the
// first picture comes no later either way.
// Everything is read from outside: /proc/PID/task/*/stat and the presents a
// preloaded counter sees (tests/drivers/present_counter.c).
//
// NOTE: needs root, as CI runs it (the polkit rule, rtkit-daemon, the change to
// nobody); skipped otherwise. The fixture is real_window.h's.
#include <gtest/gtest.h>
#include <unistd.h>     // Required for: geteuid, chown

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/present_counter_file.h"
#include "drivers/priority_broker.h"
#include "real_window.h"

namespace {

// A thread's nice and scheduling policy, from /proc/PID/task/TID/stat, and its name.
struct ThreadState {
  int tid = 0;
  int nice = 0;
  int policy = 0;  // 0 ordinary, 3 batch (SCHED_BATCH)
  std::string name;
};

// What the toy names its draw workers.
constexpr const char* drawWorkerName = "brisomel-draw";

std::vector<ThreadState> threadsOf(pid_t pid) {
  std::vector<ThreadState> threads;
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& entry : fs::directory_iterator(tasks, ec)) {
    std::string stat;
    if (!e2e::readFile(entry.path().string() + "/stat", stat)) continue;
    // Fields after the name's closing parenthesis, from the third (state) on:
    // nice is the 19th, policy the 41st.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> fields(1, "");
    for (std::string f; rest >> f;) fields.push_back(f);
    if (fields.size() < 40) continue;
    std::string name = stat.substr(stat.find('(') + 1);
    name = name.substr(0, name.rfind(')'));
    threads.push_back({std::atoi(entry.path().filename().c_str()), std::atoi(fields[19 - 2].c_str()),
                       std::atoi(fields[41 - 2].c_str()), name});
  }
  return threads;
}

int niceOf(pid_t pid, int tid) {
  for (const ThreadState& t : threadsOf(pid)) {
    if (t.tid == tid) return t.nice;
  }
  return 99;
}

std::string describe(const std::vector<ThreadState>& threads) {
  std::string text;
  for (const ThreadState& t : threads) {
    text += " tid " + std::to_string(t.tid) + " (" + t.name + "): nice " + std::to_string(t.nice) + ", policy " +
            std::to_string(t.policy) + ";";
  }
  return text;
}

class PriorityWindow : public RealWindow {
 public:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: rtkit-daemon, a polkit rule and a toy run as nobody";
    RealWindow::SetUp();
    ASSERT_FALSE(arguments.counter.empty()) << "pass the present counter's path as --counter=PATH";
    // Copies that nobody may run and load, wherever the build tree lies.
    binary_ = e2e::installProgramIn(root_, arguments.toy);
    counterLib_ = e2e::installProgramIn(root_, arguments.counter);
  }

  // The toy as nobody in a fresh working directory of nobody's, with the
  // present counter preloaded and `env` set.
  e2e::ToyOptions asNobody(const std::vector<std::pair<std::string, std::string>>& env) {
    freshWorkDir();
    EXPECT_EQ(chown(work_.c_str(), e2e::nobodyId, e2e::nobodyId), 0);
    std::string error;
    EXPECT_TRUE(counter_.create(root_ + "/presents" + std::to_string(round_), error)) << error;
    e2e::ToyOptions o;
    o.asNobody = true;
    o.setEnv = env;
    counter_.addTo(o, counterLib_);
    return o;
  }

  // Starts the toy; the time from its fork to its first present, in ms (-1
  // when none came within 15 s). Then gives its window the focus, so that it runs on.
  double startTimed(e2e::ToyOptions options) {
    options.workDir = work_;
    options.stderrPath = stderrPath();
    std::string error;
    if (!toy_.start(binary_, options, error)) return -1.0;
    while (counter_.presents() == 0 && toy_.running() && e2e::nowSeconds() - toy_.startedAt() < 15.0) {
      e2e::sleepSeconds(0.0005);
    }
    const double ms = (e2e::nowSeconds() - toy_.startedAt()) * 1000.0;
    if (counter_.presents() == 0 || !toy_.findWindow(15.0, error)) return -1.0;
    return ms;
  }

  // The frame loop's thread (the main one, whose id is the process's) at
  // `nice` within `seconds`; its last nice otherwise.
  int waitForLoopNice(int nice, double seconds) {
    const double deadline = e2e::nowSeconds() + seconds;
    int now = niceOf(toy_.pid(), toy_.pid());
    while (now != nice && e2e::nowSeconds() < deadline) {
      e2e::sleepSeconds(0.01);
      now = niceOf(toy_.pid(), toy_.pid());
    }
    return now;
  }

  std::string counterLib_;
  e2e::PresentCounter counter_;
  e2e::PriorityBroker broker_;
};

TEST_F(PriorityWindow, RtkitRaisesTheFrameLoopAndItsDrawWorkersNotTheSaveThread) {
  std::string error;
  ASSERT_TRUE(broker_.start(e2e::nobodyId, error)) << error;
  int least = 0;
  ASSERT_TRUE(broker_.minNiceLevel(least)) << "rtkit's MinNiceLevel could not be read";
  ASSERT_LE(least, -11) << "expected rtkit to allow nice -11 or lower";
  std::printf("rtkit's MinNiceLevel: %d\n", least);
  ASSERT_TRUE(startToy(asNobody({{"DBUS_SYSTEM_BUS_ADDRESS", broker_.address()}, {"BRISOMEL_DRAW_THREADS", "3"}})));
  EXPECT_EQ(waitForLoopNice(least, 5.0), least)
      << "expected the frame loop's thread at rtkit's least nice;" << describe(threadsOf(toy_.pid()));
  // The workers ask beside their start, as the frame loop does.
  auto workersRaised = [&] {
    int raised = 0;
    for (const ThreadState& t : threadsOf(toy_.pid())) raised += t.name == drawWorkerName && t.nice == least;
    return raised;
  };
  for (const double deadline = e2e::nowSeconds() + 5.0; workersRaised() < 2 && e2e::nowSeconds() < deadline;) {
    e2e::sleepSeconds(0.01);
  }

  // F11 starts the save thread (after the raise) and writes x.jpg with it.
  ASSERT_TRUE(fill());
  EXPECT_TRUE(pressUntil("F11", [&] { return fs::exists(work_ + "/x.jpg"); })) << "expected x.jpg to be written";
  const std::vector<ThreadState> threads = threadsOf(toy_.pid());
  int batch = 0, workers = 0;
  for (const ThreadState& t : threads) {
    if (t.tid == toy_.pid() || t.name == drawWorkerName) {
      EXPECT_EQ(t.nice, least) << "the frame loop's thread and its draw workers;" << describe(threads);
      workers += t.name == drawWorkerName;
      continue;
    }
    EXPECT_EQ(t.nice, 0) << "expected every other thread at nice 0;" << describe(threads);
    if (t.policy == 3) ++batch;
  }
  EXPECT_EQ(workers, 2) << "expected the two draw workers of BRISOMEL_DRAW_THREADS=3;" << describe(threads);
  EXPECT_EQ(batch, 1) << "expected one batch thread, the save thread;" << describe(threads);
  EXPECT_EQ(toy_.stderrText(), "");
  EXPECT_EQ(closeToy(), 0);
}

TEST_F(PriorityWindow, LeftAloneWhenAskedOrWithoutABusAndTheFirstPictureComesNoLater) {
  std::string error;
  ASSERT_TRUE(broker_.start(e2e::nobodyId, error)) << error;
  int least = 0;
  ASSERT_TRUE(broker_.minNiceLevel(least));
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    bool raised;
    std::vector<double> firstPictureMs;
  };
  const std::string noBus = "unix:path=" + root_ + "/no-bus-here";
  Case cases[] = {
      {"normal priority asked, rtkit there", {{"DBUS_SYSTEM_BUS_ADDRESS", broker_.address()},
                                              {"BRISOMEL_PRIORITY", "normal"}}, false, {}},
      {"rtkit there", {{"DBUS_SYSTEM_BUS_ADDRESS", broker_.address()}}, true, {}},
      {"no system bus", {{"DBUS_SYSTEM_BUS_ADDRESS", noBus}}, false, {}},
  };
  // Alternated, so that a busier moment of the machine falls on every case.
  constexpr int rounds = 5;
  for (int round = 0; round < rounds; ++round) {
    for (Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round + 1));
      const double ms = startTimed(asNobody(c.env));
      ASSERT_GT(ms, 0.0) << "expected a first picture within 15 s; stderr: " << toy_.stderrText();
      c.firstPictureMs.push_back(ms);
      const int expected = c.raised ? least : 0;
      EXPECT_EQ(waitForLoopNice(expected, c.raised ? 5.0 : 0.5), expected) << describe(threadsOf(toy_.pid()));
      e2e::sleepSeconds(0.3);
      EXPECT_GT(counter_.presents(), 10u) << "expected the toy to run on";
      EXPECT_EQ(toy_.stderrText(), "") << "expected no message";
      stopToy();
    }
  }
  // The same start, give or take what a machine shared with other builds
  // varies by: medians of the alternated runs.
  auto medianOf = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double normal = medianOf(cases[0].firstPictureMs);
  for (const Case& c : cases) {
    std::printf("first picture, %s: %.1f ms (median of %d)\n", c.name, medianOf(c.firstPictureMs), rounds);
    EXPECT_LE(medianOf(c.firstPictureMs), normal * 1.2 + 30.0)
        << c.name << ": first picture after " << medianOf(c.firstPictureMs) << " ms, with the priority left alone "
        << normal << " ms";
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  arguments = e2e::readArguments(argc, argv, "failures-priority");
  ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);
  return RUN_ALL_TESTS();
}
