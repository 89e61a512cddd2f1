// wine_pass.cpp - the toy's pass on Windows, timed from inside: a full
// labelled field (every slot spawned, the help shown, the cost rate 0, so it
// stays full), run for some seconds after a warm-up. Built twice for Windows:
// on the Win32 backend (a real window, paced to the display) and on the
// headless one (passes back to back), so that the window's cost stands
// beside the pass of the same build. brisomel_wine_bench runs both under wine.
//
// Usage: brisomel_wine_pass[_headless].exe SECONDS. Prints one line:
// "passes N seconds S cpu_ms_per_pass C passes_per_second P" (CPU of every
// thread of the process, GetProcessTimes).
#include <windows.h>  // Required for: GetProcessTimes, QueryPerformanceCounter

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "platform/platform.h"
#include "sim/sim.h"

namespace {

constexpr int32_t warmUpPasses = 60;

double secondsNow() {
  LARGE_INTEGER hz, count;
  QueryPerformanceFrequency(&hz);
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / static_cast<double>(hz.QuadPart);
}

double processCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>(static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc == 2 ? std::atof(argv[1]) : 0.0;
  if (seconds <= 0.0) {
    std::fprintf(stderr, "usage: brisomel_wine_pass SECONDS\n");
    return 2;
  }
  if (startUp() != 0) return 1;
  for (Dot& d : dots) d.spawn(0.0f, 0.0f);  // as F7 fills: every slot at random
  helpVisible = 1;
  costRate = 0;
  for (int32_t i = 0; i < warmUpPasses && pumpMessages() == 0; ++i) runPass();
  const double start = secondsNow(), cpuStart = processCpuSeconds();
  int64_t passes = 0;
  while (secondsNow() - start < seconds && pumpMessages() == 0) {
    runPass();
    ++passes;
  }
  const double elapsed = secondsNow() - start, cpu = processCpuSeconds() - cpuStart;
  endPlatform();
  if (passes == 0) return 1;
  std::printf("passes %lld seconds %.3f cpu_ms_per_pass %.3f passes_per_second %.2f\n",
              static_cast<long long>(passes), elapsed, cpu * 1000.0 / static_cast<double>(passes),
              static_cast<double>(passes) / elapsed);
  return 0;
}
