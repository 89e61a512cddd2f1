// bench.cpp - how long the toy's own work takes: the frame, the whole pass and
// the two snapshots, timed on the headless backend with a fixed seed.
//
// The names of the benchmarks stay as they are so that results can be
// compared over time. Run with repetitions (make bench): the console then
// shows the median of each and, at the end, the medians against the targets
// of targets.h.
// Targets are judged by thread CPU time, which a busy machine disturbs less
// than wall-clock time; the snapshot ratios show the wall-clock one as well,
// as a save also waits for the disk (it syncs its file before the rename).
// A save is written by the platform's save worker beside the frame loop: the
// BM_Save* benchmarks wait for it, and their ratio to the bare encoder is
// judged by the CPU of all threads (the counter "all threads ms"); the
// BM_PassSaving* ones count only the main thread's, as the frame loop feels a
// save.
//
// NOTE: the pass benchmarks set costRate to 0 so that the pool stays full for
// as long as the benchmark runs (at the start value every dot dies within
// 1200 passes); the dots still move and bounce, and the frame is the same.
#include <benchmark/benchmark.h>

#include <algorithm>  // Required for: nth_element
#include <cmath>      // Required for: lround
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sched.h>  // Required for: sched_getaffinity, sched_setaffinity (two cores for two threads)
#include <string>
#include <vector>

#include "app/app.h"
#include "bare_encoders.h"
#include "cairo_frame.h"
#include "input/input.h"
#include "platform/drawing/drawing.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "support/headless_session.h"
#include "support/scratch_directory.h"
#include "targets.h"
#include "view/view.h"

namespace {

constexpr uint64_t benchSeed = 20240611;
constexpr double framePixels = 1280.0 * 960.0;

using benchmark::Counter;

// --- Sessions: the platform started headless, a pool as F7 fills it ----------

// At `devicePerPicture`: the frame drawn on round(1280 * devicePerPicture) x round(960 * devicePerPicture)
// pixels (the headless backend's scale; closeSession sets it back to 1), by
// `threads` threads (the frame loop's and threads - 1 draw workers). Every
// row draws with the frame loop's thread alone, as it is judged by that
// thread's CPU time, except those that say otherwise.
bool openSession(benchmark::State& state, double devicePerPicture = 1.0, int32_t threads = 1) {
  headlessSetDevicePerPicture(devicePerPicture);
  const std::string failure = startHeadless(benchSeed);
  if (failure.empty() && plat::startDrawWorkers(threads, nullptr)) return true;
  stopHeadless();
  state.SkipWithError(failure.empty() ? "the draw workers could not be made" : failure.c_str());
  return false;
}

void closeSession() { stopHeadless(); }

// One command step with F7 held: every free slot spawns at random.
void fillPool() {
  headlessSetKey(keyF7, true);
  applyCommands();
  headlessSetKey(keyF7, false);
}

// CPU time of every thread of the process: a save's encoding runs on the
// platform's save worker.
double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The counter of the CPU ms of all threads an iteration took, from processSeconds.
constexpr const char* allThreadsMs = "all threads ms";

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Median thread CPU time of an empty frame with the help hidden.
double medianFloorSeconds() {
  helpVisible = -1;
  std::vector<double> samples(101);
  drawFrame();  // warm the caches once
  for (double& s : samples) {
    double start = threadSeconds();
    drawFrame();
    s = threadSeconds() - start;
  }
  std::nth_element(samples.begin(), samples.begin() + 50, samples.end());
  return samples[50];
}

Counter perSecond(double amountPerIteration) {
  return Counter(amountPerIteration, Counter::kIsIterationInvariantRate);
}

// --- Frames and passes ------------------------------------------------------------

void BM_Floor(benchmark::State& state) {
  if (!openSession(state)) return;
  helpVisible = -1;
  for (auto _ : state) drawFrame();
  state.counters["pixels/s"] = perSecond(framePixels);
  closeSession();
}

void BM_FrameShapes(benchmark::State& state) {
  if (!openSession(state)) return;
  fillPool();
  helpVisible = -1;
  for (auto _ : state) drawFrame();
  state.counters["dots/s"] = perSecond(liveDotCount());
  closeSession();
}

void BM_FrameLabels(benchmark::State& state) {
  if (!openSession(state)) return;
  const double floor = medianFloorSeconds();
  fillPool();
  helpVisible = 1;
  for (auto _ : state) drawFrame();
  state.counters["dots/s"] = perSecond(liveDotCount());
  // CPU seconds per frame divided by those of the floor frame.
  state.counters["xFloor"] = Counter(floor, Counter::kIsIterationInvariantRate | Counter::kInvert);
  closeSession();
}

// The same frame drawn with Cairo at `devicePerPicture`: the same pool (same seed,
// filled the same way), the same label strings and help lines.
void runCairoFrames(benchmark::State& state, double devicePerPicture) {
  if (!openSession(state)) return;
  fillPool();
  helpVisible = 1;
  CairoFrame* frame = openCairoFrame(devicePerPicture);
  if (!frame) {
    state.SkipWithError("Cairo could not start");
    closeSession();
    return;
  }
  for (auto _ : state) drawCairoFrame(frame);
  closeCairoFrame(frame);
  state.counters["dots/s"] = perSecond(liveDotCount());
  closeSession();
}

// BM_FrameLabels is judged against it.
void BM_FrameLabelsCairo(benchmark::State& state) { runCairoFrames(state, 1.0); }

// A full pool grown large (a long F4 hold): every dot of radius range(0),
// labels shown, nearly all of each dot hidden under later ones.
void BM_FrameGrownDots(benchmark::State& state) {
  if (!openSession(state)) return;
  fillPool();
  helpVisible = 1;
  const auto radius = static_cast<int32_t>(state.range(0));
  for (Dot& d : dots) d.life = (radius - 1) * 10000;
  for (auto _ : state) drawFrame();
  state.counters["dots/s"] = perSecond(liveDotCount());
  closeSession();
}

// The toy's resident memory now, from /proc; 0 when it cannot be read.
double residentMegabytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0.0;
  char line[256];
  double kilobytes = 0.0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmRSS: %lf kB", &kilobytes) == 1) break;
  }
  std::fclose(status);
  return kilobytes / 1024.0;
}

// The scale of a benchmark's argument, in hundredths.
double scaleOf(const benchmark::State& state) { return static_cast<double>(state.range(0)) / 100.0; }

void runPasses(benchmark::State& state, bool respawn, double devicePerPicture = 1.0, int32_t threads = 1) {
  if (!openSession(state, devicePerPicture, threads)) return;
  fillPool();
  helpVisible = 1;
  costRate = 0;
  headlessSetKey(keyF6, respawn);
  for (auto _ : state) runPass();
  if (liveDotCount() != maxDots) state.SkipWithError("the pool did not stay full");
  state.counters["dots/s"] = perSecond(maxDots);
  state.counters["RSS MB"] = residentMegabytes();  // with the session's surfaces still made
  closeSession();
}

void BM_Pass(benchmark::State& state) { runPasses(state, false); }

// BM_Pass with the frame drawn at a scale (HiDPI screens).
void BM_PassAtScale(benchmark::State& state) { runPasses(state, false, scaleOf(state)); }

// The process kept to two of the cores it may run on while it lives, as a
// two-core machine would run it; all of them again after.
class TwoCores {
 public:
  TwoCores() {
    if (sched_getaffinity(0, sizeof all_, &all_) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (size_t cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
      if (!CPU_ISSET(cpu, &all_)) continue;
      CPU_SET(cpu, &two);
      ++kept;
    }
    kept_ = CPU_COUNT(&two) == 2 && sched_setaffinity(0, sizeof two, &two) == 0;
  }
  ~TwoCores() {
    if (kept_) sched_setaffinity(0, sizeof all_, &all_);
  }
  TwoCores(const TwoCores&) = delete;
  TwoCores& operator=(const TwoCores&) = delete;
  bool kept() const { return kept_; }

 private:
  cpu_set_t all_{};
  bool kept_ = false;
};

// BM_PassAtScale drawn by the frame loop's thread and one draw worker, the
// process on two cores; judged by wall-clock time (the row's CPU is both
// threads'), against the one thread's.
void BM_PassAtScaleTwoThreads(benchmark::State& state) {
  const TwoCores cores;
  if (!cores.kept()) {
    state.SkipWithError("the process could not be kept to two cores");
    return;
  }
  runPasses(state, false, scaleOf(state), 2);
}

// What a frame costs at the least: one memset and one memcpy of a frame of
// round(1280 * scale) x round(960 * scale) pixels, as a clear of the back
// buffer and one copy of it.
void BM_MemoryFloor(benchmark::State& state) {
  const double scale = scaleOf(state);
  const auto bytes = static_cast<size_t>(std::lround(1280.0 * scale)) *
                     static_cast<size_t>(std::lround(960.0 * scale)) * sizeof(Color);
  std::vector<unsigned char> from(bytes, 1), to(bytes, 2);
  unsigned char value = 0;
  for (auto _ : state) {
    std::memset(from.data(), ++value, bytes);
    benchmark::DoNotOptimize(from.data());
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
  state.counters["pixels/s"] = perSecond(static_cast<double>(bytes / sizeof(Color)));
}

// BM_FrameLabels and its Cairo yardstick at a scale.
void BM_FrameLabelsAtScale(benchmark::State& state) {
  if (!openSession(state, scaleOf(state))) return;
  fillPool();
  helpVisible = 1;
  for (auto _ : state) drawFrame();
  state.counters["dots/s"] = perSecond(liveDotCount());
  closeSession();
}

void BM_FrameLabelsCairoAtScale(benchmark::State& state) { runCairoFrames(state, scaleOf(state)); }
void BM_PassRespawn(benchmark::State& state) { runPasses(state, true); }

// --- After the frame loop's sleep ---------------------------------------------------

// The real window runs a pass in each 60 Hz slot and sleeps the rest: these
// time one pass, or the copy a display server makes of a full frame, after
// that sleep (untimed), to set the real window's costs against. On this
// project's virtual machines the sleep leaves the caches cold: the same
// pass costs about half as much again as in BM_Pass, which runs passes back
// to back.
constexpr timespec restOfSlot{0, 14'000'000};

void passesAfterSleep(benchmark::State& state, double devicePerPicture) {
  if (!openSession(state, devicePerPicture)) return;
  fillPool();
  helpVisible = 1;
  costRate = 0;
  for (auto _ : state) {
    state.PauseTiming();
    nanosleep(&restOfSlot, nullptr);
    state.ResumeTiming();
    runPass();
  }
  if (liveDotCount() != maxDots) state.SkipWithError("the pool did not stay full");
  closeSession();
}

void BM_PassAfterSleep(benchmark::State& state) { passesAfterSleep(state, 1.0); }

// The same at a scale (a HiDPI desktop's window), to set the scaled window's
// costs against.
void BM_PassAtScaleAfterSleep(benchmark::State& state) { passesAfterSleep(state, scaleOf(state)); }

// A whole frame copied row by row, from a picture just written into one of
// the same size, as an X server copies a window's shared-memory image: of
// round(1280 * scale) x round(960 * scale) pixels.
void copyFramesAfterSleep(benchmark::State& state, double devicePerPicture) {
  const auto columns = static_cast<size_t>(std::lround(1280.0 * devicePerPicture));
  const auto rows = static_cast<size_t>(std::lround(960.0 * devicePerPicture));
  std::vector<Color> from(columns * rows, 0xFF102030u), to(columns * rows);
  Color value = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(from.begin(), from.end(), ++value);
    nanosleep(&restOfSlot, nullptr);
    state.ResumeTiming();
    for (size_t r = 0; r < rows; ++r) std::memcpy(&to[r * columns], &from[r * columns], columns * sizeof(Color));
    benchmark::DoNotOptimize(to.data());
  }
}

void BM_CopyFrameAfterSleep(benchmark::State& state) { copyFramesAfterSleep(state, 1.0); }

// Registered as BM_CopyFrameAfterSleep/ARG: the frame at scale ARG / 100.
void BM_CopyFrameAtScaleAfterSleep(benchmark::State& state) { copyFramesAfterSleep(state, scaleOf(state)); }

// BM_Pass with a save taken in every timed pass (the debounce opened each
// time), as one press of the key takes it. Between two timed passes, untimed:
// the wait for the save (a key saves at most every 14 passes, by when the
// worker is long done), then one ordinary pass, as the toy runs one before
// any save: the wait leaves the core's caches to the worker, and BM_Pass
// times passes that follow passes. The first save, which makes the buffers,
// comes before.
void runPassesSaving(benchmark::State& state, ScanCode key) {
  ScratchDirectory dir("brisomel-bench");
  if (!dir.entered()) {
    state.SkipWithError("no scratch directory");
    return;
  }
  if (!openSession(state)) return;
  fillPool();
  helpVisible = 1;
  costRate = 0;
  headlessSetKey(key, true);
  auto passSaving = [] {
    frameCount = wrapAdd(lastCommandFrame, 100);
    const int32_t before = lastCommandFrame;
    runPass();
    return lastCommandFrame != before;
  };
  bool saved = passSaving();
  headlessWaitForSaves();
  saved = saved && lastSaveFailure() == SaveFailure::None;
  for (auto _ : state) {
    saved = passSaving() && saved;
    state.PauseTiming();
    headlessWaitForSaves();
    runPass();  // within the debounce: no save
    state.ResumeTiming();
  }
  if (!saved || lastSaveFailure() != SaveFailure::None) state.SkipWithError("a pass took no save");
  if (liveDotCount() != maxDots) state.SkipWithError("the pool did not stay full");
  state.counters["dots/s"] = perSecond(maxDots);
  closeSession();
}

void BM_PassSavingJpeg(benchmark::State& state) { runPassesSaving(state, keyF11); }
void BM_PassSavingPng(benchmark::State& state) { runPassesSaving(state, keyA); }

// --- Snapshots and the bare encoders ------------------------------------------------

// A frame with the pool full and the help shown: the back buffer then holds
// the picture F11 saves and the canvas the one A saves.
bool openPictureSession(benchmark::State& state) {
  if (!openSession(state)) return false;
  fillPool();
  helpVisible = 1;
  drawFrame();
  return true;
}

// Runs one snapshot command per iteration after checking that a save succeeds.
// source is read once the session is open, as in runBare.
template <typename Snapshot>
void runSnapshot(benchmark::State& state, const int32_t& source, const char* name, ImageFormat format,
                 Snapshot snapshot) {
  ScratchDirectory dir("brisomel-bench");
  if (!dir.entered()) {
    state.SkipWithError("no scratch directory");
    return;
  }
  if (!openPictureSession(state)) return;
  setDrawTarget(source);
  bool saves = SaveDrawScreen(0, 0, 1280, 960, name, format, 100) == 0;
  setDrawTarget(backBuffer);
  headlessWaitForSaves();
  saves = saves && lastSaveFailure() == SaveFailure::None;
  if (!saves) {
    state.SkipWithError("SaveDrawScreen failed");
    closeSession();
    return;
  }
  const double from = processSeconds();
  for (auto _ : state) {
    snapshot();
    headlessWaitForSaves();
  }
  state.counters[allThreadsMs] = Counter((processSeconds() - from) * 1e3, Counter::kAvgIterations);
  if (lastSaveFailure() != SaveFailure::None) state.SkipWithError("a save failed");
  state.counters["pixels/s"] = perSecond(framePixels);
  closeSession();
}

void BM_SaveJpeg(benchmark::State& state) {
  runSnapshot(state, backBuffer, "x.jpg", ImageFormat::Jpeg, saveJpegSnapshot);
}

void BM_SavePng(benchmark::State& state) {
  runSnapshot(state, canvas, "x.png", ImageFormat::Png, savePngSnapshot);
}

// source is read once the session is open: the canvas's handle exists only then.
template <typename Encoder>
void runBare(benchmark::State& state, const int32_t& source, const char* name, Encoder encode) {
  ScratchDirectory dir("brisomel-bench");
  if (!dir.entered()) {
    state.SkipWithError("no scratch directory");
    return;
  }
  if (!openPictureSession(state)) return;
  const SurfaceView view = viewSurface(source);
  bool ok = true;
  const double from = processSeconds();
  for (auto _ : state) ok = encode(view, name) && ok;
  state.counters[allThreadsMs] = Counter((processSeconds() - from) * 1e3, Counter::kAvgIterations);
  if (!ok) state.SkipWithError("the bare encoder failed");
  state.counters["pixels/s"] = perSecond(framePixels);
  closeSession();
}

void BM_EncodeJpegBare(benchmark::State& state) {
  runBare(state, backBuffer, "bare.jpg", encodeJpegBare);
}

void BM_EncodeJpegOurs(benchmark::State& state) {
  runBare(state, backBuffer, "ours.jpg", encodeJpegOurs);
}

void BM_EncodePngBare(benchmark::State& state) {
  runBare(state, canvas, "bare.png", encodePngBare);
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLabelsCairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameGrownDots)->Arg(40)->Arg(111)->Arg(401)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassAtScale)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassAtScaleTwoThreads)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryFloor)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLabelsAtScale)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLabelsCairoAtScale)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassRespawn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassAfterSleep)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_CopyFrameAfterSleep)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_PassAtScaleAfterSleep)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_CopyFrameAtScaleAfterSleep)
    ->Name("BM_CopyFrameAfterSleep")
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120);
BENCHMARK(BM_PassSavingJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassSavingPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpegBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpegOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePngBare)->Unit(benchmark::kMillisecond);

// --- The short table ------------------------------------------------------------------

// The console reporter, showing only the medians when there are repetitions,
// and at the end a table of the medians against the targets.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    std::vector<Run> shown;
    for (const Run& r : reports) {
      // With repetitions the single runs and the aggregates come in two calls.
      const bool aggregated = r.run_type == Run::RT_Aggregate;
      if (r.repetitions > 1 && (!aggregated || r.aggregate_name != "median")) continue;
      shown.push_back(r);
      if (!r.error_occurred) {
        const auto all = r.counters.find(allThreadsMs);
        rows_.emplace_back(r.run_name.str(),
                           Row{r.GetAdjustedCPUTime(), r.GetAdjustedRealTime(),
                               static_cast<int>(aggregated ? r.repetitions : 1),
                               all == r.counters.end() ? 0.0 : all->second.value});
      }
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  void Finalize() override {
    std::ostream& out = GetOutputStream();
    char line[160];
    out << "\nBrisomel: medians (ms)\n";
    for (const auto& [name, row] : rows_) {
      std::snprintf(line, sizeof line, "  %-18s  cpu %9.3f  real %9.3f  (%d run%s)", name.c_str(),
                    row.cpuMs, row.realMs, row.runs, row.runs == 1 ? "" : "s");
      out << line;
      if (row.allThreadsMs > 0.0) {
        std::snprintf(line, sizeof line, "  all threads %9.3f", row.allThreadsMs);
        out << line;
      }
      out << "\n";
    }
    out << "Targets (thread CPU time):\n";
    for (const Target& t : benchTargets) {
      if (t.table == BenchTable::Headless) check(t);
    }
  }

 private:
  struct Row {
    double cpuMs = 0.0;
    double realMs = 0.0;
    int runs = 0;
    double allThreadsMs = 0.0;  // the CPU of every thread, where the benchmark counts it
  };

  const Row* find(const std::string& name) const {
    for (const auto& [n, row] : rows_) {
      if (n == name) return &row;
    }
    return nullptr;
  }

  // One target: the median, its ratio to the base's or its excess over it,
  // against the limit. A ratio of two benchmarks that count every thread's
  // CPU (the saves, written on the save thread) compares those; a ratio also
  // shows its wall-clock value.
  void check(const Target& t) {
    const Row* row = find(t.name);
    const bool hasBase = t.base[0] != '\0';
    const Row* baseRow = hasBase ? find(t.base) : nullptr;
    if (!row || (hasBase && !baseRow)) return;
    const bool wallClock = t.compare == Compare::WallClockRatioAtMost;
    const bool ratio = t.compare == Compare::RatioAtMost || wallClock;
    const bool allThreads = ratio && row->allThreadsMs > 0.0 && baseRow->allThreadsMs > 0.0;
    const double value = wallClock                               ? row->realMs / baseRow->realMs
                         : allThreads                            ? row->allThreadsMs / baseRow->allThreadsMs
                         : ratio                                 ? row->cpuMs / baseRow->cpuMs
                         : t.compare == Compare::ExcessAtMost ? row->cpuMs - baseRow->cpuMs
                                                                 : row->cpuMs;
    const bool met = t.compare == Compare::AtLeast ? value >= t.limit : value <= t.limit;
    const std::string label = !hasBase ? t.name : std::string(t.name) + (ratio ? " / " : " - ") + t.base;
    char line[200];
    std::snprintf(line, sizeof line, "  %-36s %8.3f%s  (%s %.3f)  %-6s", label.c_str(), value,
                  ratio ? "   " : " ms", t.compare == Compare::AtLeast ? ">=" : "<=", t.limit,
                  met ? "met" : "MISSED");
    GetOutputStream() << line;
    if (ratio && !wallClock) {
      std::snprintf(line, sizeof line, "  wall clock %.3f", row->realMs / baseRow->realMs);
      GetOutputStream() << line;
    }
    GetOutputStream() << "\n";
  }

  std::vector<std::pair<std::string, Row>> rows_;  // in the order they ran
};

}  // namespace

int main(int argc, char** argv) {
  // Another output format asked for on the command line goes its own way.
  bool console = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0 &&
        std::strcmp(argv[i] + 19, "console") != 0) {
      console = false;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (console) {
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
