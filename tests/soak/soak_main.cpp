// soak_main.cpp - brisomel_soak: the toy on the headless backend, driven pass
// after pass by random held keys, buttons and pointer positions, with the pool
// and the settings checked after every pass.
//
//   brisomel_soak [--passes=N] [--seed=S] [--seconds=T] [--no-canvas]
//
// --passes   passes to run (default 100000)
// --seed     the run's seed; the same seed replays the same run (default: from
//            the clock, printed at the start)
// --seconds  stop early, with success, once this many seconds have gone by
// --no-canvas  start with makeSurface failing, so the toy draws straight onto
//            the back buffer
//
// The input comes in stretches: mixed keys and buttons, long holds of F4 or
// F5 that drive the cost rate far below or above zero, short holds of the
// snapshot keys, and quiet spells. The snapshots land in a fresh temporary
// directory that the program works in and removes at the end.
//
// Exit code 0 when every pass kept every invariant, 1 at a failed start or at
// the first broken one (with the seed, the pass and the inputs held), 2 for a
// bad command line or no temporary directory.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "input/input.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "support/headless_session.h"
#include "support/scratch_directory.h"
#include "view/view.h"

namespace {

// splitmix64: small, fast, and the same on every machine, so a seed replays.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int64_t between(int64_t low, int64_t high) {  // inclusive
    return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
  }
  bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }
};

constexpr ScanCode commandKeys[] = {keyZ,  keyF8, keyF7, keyF6, keyF2, keyF9,
                                    keyF11, keyA, keyF3, keyF4, keyF5, keyF1};
constexpr const char* keyNames[] = {"Z", "F8", "F7", "F6", "F2", "F9",
                                    "F11", "A", "F3", "F4", "F5", "F1"};
constexpr int keyTotal = 12;

constexpr int keyIndex(ScanCode code) {
  for (int k = 0; k < keyTotal; ++k) {
    if (commandKeys[k] == code) return k;
  }
  return -1;
}
constexpr int indexF2 = keyIndex(keyF2), indexF9 = keyIndex(keyF9), indexF11 = keyIndex(keyF11),
              indexA = keyIndex(keyA), indexF4 = keyIndex(keyF4), indexF5 = keyIndex(keyF5);

// Pointer coordinates on and around the edges of the window and the field.
constexpr int32_t edgeValues[] = {INT32_MIN, INT32_MIN + 1, -1000000, -1281, -1, 0, 1, 29, 30,
                                  31, 639, 929, 930, 931, 959, 960, 1249, 1250, 1251, 1279,
                                  1280, 1281, 100000, INT32_MAX - 1, INT32_MAX};

enum class Stretch { Mixed, CostDown, CostUp, Snapshots, Quiet };
constexpr const char* stretchNames[] = {"mixed", "F4 held", "F5 held", "snapshots", "quiet"};

struct Inputs {
  bool keys[keyTotal] = {};
  int32_t buttons = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// The current stretch and the odds that hold within it.
struct Script {
  Stretch kind = Stretch::Quiet;
  int64_t left = 0;             // passes until the next stretch
  double keyOdds[keyTotal] = {};
  double leftOdds = 0.0;
  double rightOdds = 0.0;
  bool pointerFixed = false;    // one pointer position for the whole stretch
  int32_t fixedX = 0;
  int32_t fixedY = 0;
};

struct Options {
  int64_t passes = 100000;
  uint64_t seed = 0;
  bool seedGiven = false;
  double seconds = 0.0;  // 0: no time limit
  bool noCanvas = false;
};

int32_t pointerCoordinate(Random& rng) {
  switch (rng.between(0, 3)) {
    case 0:
      return edgeValues[rng.between(0, sizeof edgeValues / sizeof edgeValues[0] - 1)];
    case 1:
      return static_cast<int32_t>(rng.between(-2000, 3000));
    case 2:
      return static_cast<int32_t>(rng.between(INT32_MIN, INT32_MAX));
    default:
      return static_cast<int32_t>(rng.between(0, 1279));
  }
}

double someOdds(Random& rng) {
  constexpr double odds[] = {0.0, 0.0, 0.01, 0.05, 0.2, 0.5, 1.0};
  return odds[rng.between(0, 6)];
}

bool isSnapshotKey(int k) { return commandKeys[k] == keyF11 || commandKeys[k] == keyA; }

// Debounced keys that come before F4 in the command order take its openings.
bool comesBeforeF4(int k) {
  ScanCode c = commandKeys[k];
  return c == keyF2 || c == keyF9 || c == keyF11 || c == keyA || c == keyF3;
}

void beginStretch(Script& s, Random& rng) {
  s = Script{};
  int64_t pick = rng.between(0, 99);
  s.kind = pick < 70   ? Stretch::Mixed
           : pick < 74 ? Stretch::CostDown
           : pick < 78 ? Stretch::CostUp
           : pick < 82 ? Stretch::Snapshots
                       : Stretch::Quiet;
  s.pointerFixed = rng.chance(0.5);
  s.fixedX = pointerCoordinate(rng);
  s.fixedY = pointerCoordinate(rng);
  switch (s.kind) {
    case Stretch::Mixed:
      s.left = rng.between(1, 600);
      for (int k = 0; k < keyTotal; ++k) s.keyOdds[k] = isSnapshotKey(k) ? 0.0 : someOdds(rng);
      s.leftOdds = someOdds(rng);
      s.rightOdds = someOdds(rng);
      break;
    case Stretch::CostDown:
    case Stretch::CostUp:
      // Long enough to take the cost rate hundreds of steps from where it was.
      s.left = rng.between(1000, 15000);
      for (int k = 0; k < keyTotal; ++k) {
        s.keyOdds[k] = (isSnapshotKey(k) || comesBeforeF4(k)) ? 0.0 : someOdds(rng) * 0.2;
      }
      s.keyOdds[indexF4] = s.kind == Stretch::CostDown ? 1.0 : 0.0;
      s.keyOdds[indexF5] = s.kind == Stretch::CostUp ? 1.0 : 0.0;
      s.leftOdds = someOdds(rng) * 0.2;
      s.rightOdds = someOdds(rng) * 0.05;
      break;
    case Stretch::Snapshots:
      s.left = rng.between(1, 60);
      for (int k = 0; k < keyTotal; ++k) {
        s.keyOdds[k] = isSnapshotKey(k) ? 0.0 : someOdds(rng) * 0.2;
      }
      s.keyOdds[indexF11] = rng.chance(0.5) ? 1.0 : 0.0;
      s.keyOdds[indexA] = s.keyOdds[indexF11] == 0.0 ? 1.0 : 0.5;
      s.leftOdds = someOdds(rng);
      s.rightOdds = someOdds(rng) * 0.2;
      break;
    case Stretch::Quiet:
      s.left = rng.between(1, 2000);
      break;
  }
}

Inputs nextInputs(Script& s, Random& rng) {
  if (s.left <= 0) beginStretch(s, rng);
  --s.left;
  Inputs in;
  for (int k = 0; k < keyTotal; ++k) in.keys[k] = s.keyOdds[k] > 0.0 && rng.chance(s.keyOdds[k]);
  in.buttons = (rng.chance(s.leftOdds) ? 1 : 0) | (rng.chance(s.rightOdds) ? 2 : 0) |
               (rng.chance(0.05) ? 4 : 0);  // the middle button has no command
  in.x = s.pointerFixed ? s.fixedX : pointerCoordinate(rng);
  in.y = s.pointerFixed ? s.fixedY : pointerCoordinate(rng);
  return in;
}

void holdInputs(const Inputs& in) {
  headlessReleaseAll();
  for (int k = 0; k < keyTotal; ++k) headlessSetKey(commandKeys[k], in.keys[k]);
  headlessSetMouse(in.buttons, in.x, in.y);
}

std::string describe(const Inputs& in) {
  std::string held;
  for (int k = 0; k < keyTotal; ++k) {
    if (in.keys[k]) held += std::string(keyNames[k]) + " ";
  }
  char tail[96];
  std::snprintf(tail, sizeof tail, "buttons %d pointer (%d, %d)", in.buttons, in.x, in.y);
  return held + tail;
}

bool isFlag(int32_t v) { return v == 1 || v == -1; }

bool inByte(int32_t v) { return v >= 0 && v <= 255; }

// Empty when the pool and the settings are sound, else what is wrong.
std::string brokenInvariant() {
  char why[256];
  if (!isFlag(helpVisible) || !isFlag(moveEnabled) || !isFlag(wallBounce)) {
    std::snprintf(why, sizeof why, "flags help %d move %d bounce %d", helpVisible, moveEnabled,
                  wallBounce);
    return why;
  }
  for (int32_t i = 0; i < maxDots; ++i) {
    const Dot& d = dots[i];
    if (d.alive == 0) continue;
    bool sound = d.alive == 1 && d.x >= fieldLeft && d.x <= fieldRight && d.y >= fieldTop &&
                 d.y <= fieldBottom && d.heading >= 0 && d.heading <= 360 && d.shape >= 0 &&
                 d.shape <= 2 && inByte(d.red) && inByte(d.green) && inByte(d.blue) &&
                 d.color == makeColor(d.red, d.green, d.blue) && (d.filled == 0 || d.filled == 1) &&
                 d.life >= 0;
    if (sound) continue;
    std::snprintf(why, sizeof why,
                  "slot %d: alive %d life %d at (%.3f, %.3f) heading %d shape %d filled %d "
                  "rgb %d %d %d color %08x",
                  i, d.alive, d.life, static_cast<double>(d.x), static_cast<double>(d.y),
                  d.heading, d.shape, d.filled, d.red, d.green, d.blue, d.color);
    return why;
  }
  return {};
}

// A snapshot leaves nothing in the directory but the two pictures.
std::string strayFile() {
  DIR* dir = opendir(".");
  if (!dir) return "the working directory cannot be read";
  std::string stray;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name != "x.jpg" && name != "x.png") stray = name;
  }
  closedir(dir);
  return stray.empty() ? std::string{} : "stray file '" + stray + "' beside the snapshots";
}

bool parseNumber(const char* text, int64_t* out) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  *out = v;
  return true;
}

bool parseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    int64_t v = 0;
    if (a.rfind("--passes=", 0) == 0 && parseNumber(a.c_str() + 9, &v) && v >= 0) {
      o->passes = v;
    } else if (a.rfind("--seed=", 0) == 0) {
      char* end = nullptr;
      o->seed = std::strtoull(a.c_str() + 7, &end, 0);
      if (end == a.c_str() + 7 || *end != '\0') return false;
      o->seedGiven = true;
    } else if (a.rfind("--seconds=", 0) == 0 && parseNumber(a.c_str() + 10, &v) && v > 0) {
      o->seconds = static_cast<double>(v);
    } else if (a == "--no-canvas") {
      o->noCanvas = true;
    } else {
      return false;
    }
  }
  return true;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reports the first broken invariant with what replays it, and shuts down.
int fail(const Options& o, int64_t pass, const Inputs& in, Stretch kind, const std::string& why) {
  std::fprintf(stderr,
               "brisomel_soak: FAILED in pass %lld (frameCount now %d, costRate %d, stretch %s): "
               "%s\n"
               "  inputs held: %s\n  replay: brisomel_soak --seed=%llu --passes=%lld%s\n",
               static_cast<long long>(pass), frameCount, costRate,
               stretchNames[static_cast<int>(kind)], why.c_str(), describe(in).c_str(),
               static_cast<unsigned long long>(o.seed), static_cast<long long>(pass + 1),
               o.noCanvas ? " --no-canvas" : "");
  stopHeadless();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseOptions(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: brisomel_soak [--passes=N] [--seed=S] [--seconds=T] [--no-canvas]\n");
    return 2;
  }
  if (!o.seedGiven) {
    o.seed = static_cast<uint64_t>(
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<uint64_t>(getpid()) * uint64_t{0x9E3779B9}));
  }
  std::printf("brisomel_soak: seed=%llu passes=%lld%s\n", static_cast<unsigned long long>(o.seed),
              static_cast<long long>(o.passes), o.noCanvas ? " no-canvas" : "");
  std::fflush(stdout);

  ScratchDirectory work("brisomel-soak");  // the snapshots land here
  if (!work.entered()) {
    std::fprintf(stderr, "brisomel_soak: no temporary directory\n");
    return 2;
  }
  Random rng{o.seed};
  Random simSeed{o.seed ^ 0xB5AD4ECEDA1CE2A9ull};
  const std::string failure =
      startHeadless(simSeed.next(), o.noCanvas ? CanvasAtStart::Failing : CanvasAtStart::Made);
  if (!failure.empty()) return fail(o, 0, Inputs{}, Stretch::Quiet, failure);

  const auto started = std::chrono::steady_clock::now();
  Script script;
  int32_t costLow = costRate, costHigh = costRate;
  int64_t saves = 0;
  int64_t pass = 0;
  for (; pass < o.passes; ++pass) {
    Inputs in = nextInputs(script, rng);
    holdInputs(in);
    const int32_t commandBefore = lastCommandFrame;
    runPass();
    std::string why = brokenInvariant();
    if (why.empty() && frameCount != static_cast<int32_t>(pass + 1)) why = "frameCount lost count";
    if (why.empty() && headlessFlipCount() != pass + 1) why = "a pass presented no frame";
    if (why.empty() && lastCommandFrame != commandBefore &&
        (lastCommandFrame != static_cast<int32_t>(pass) ||
         static_cast<uint32_t>(lastCommandFrame) - static_cast<uint32_t>(commandBefore) <= 13u)) {
      why = "debounced commands closer than 14 passes";
    }
    if (why.empty() && (in.keys[indexF11] || in.keys[indexA])) {
      // F2 and F9 come before the snapshot keys and would have taken the opening.
      saves += lastCommandFrame != commandBefore && !in.keys[indexF2] && !in.keys[indexF9] ? 1 : 0;
      headlessWaitForSaves();  // a temporary file of a save in flight is no stray
      why = strayFile();
    }
    if (!why.empty()) return fail(o, pass, in, script.kind, why);
    costLow = std::min(costLow, costRate);
    costHigh = std::max(costHigh, costRate);
    if ((pass + 1) % 50000 == 0) {
      std::printf("brisomel_soak: %lld passes, %.0f s, costRate %d (%d..%d), %d dots live\n",
                  static_cast<long long>(pass + 1), secondsSince(started), costRate, costLow,
                  costHigh, liveDotCount());
      std::fflush(stdout);
    }
    if (o.seconds > 0.0 && (pass & 63) == 63 && secondsSince(started) > o.seconds) {
      ++pass;
      break;
    }
  }
  const double took = secondsSince(started);
  std::printf(
      "brisomel_soak: seed=%llu: %lld passes in %.1f s, 0 broken invariants; costRate ranged "
      "%d..%d, %lld snapshot commands, %d dots live at the end\n",
      static_cast<unsigned long long>(o.seed), static_cast<long long>(pass), took, costLow,
      costHigh, static_cast<long long>(saves), liveDotCount());
  stopHeadless();
  return 0;
}
