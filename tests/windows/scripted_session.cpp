// scripted_session.cpp - one session of the toy on the headless backend,
// played from a fixed script of keys, that leaves x.png and x.jpg in the
// working directory. Built for Linux and for Windows alike: the Windows
// suite runs both (the Windows one under wine) and holds their pictures
// against each other, so that the same seed and keys draw the same picture
// whichever system draws it.
//
// Usage: brisomel_scripted labels|plain  (plain: the help hidden first, so
// there are no labels). Exit status 0 when both files were written.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "support/headless_session.h"

namespace {

constexpr uint64_t scriptSeed = 20261218;

// A key held for one pass. Debounced keys come 14 passes apart at least.
struct Step {
  int32_t pass;
  ScanCode key;
};

constexpr Step labelledScript[] = {
    {2, keyF7}, {20, keyF3}, {40, keyF2}, {60, keyA}, {80, keyF11},
};
constexpr Step plainScript[] = {
    {2, keyF1}, {3, keyF7}, {20, keyF3}, {40, keyF2}, {60, keyA}, {80, keyF11},
};
constexpr int32_t passes = 90;

template <size_t count>
bool play(const Step (&script)[count]) {
  for (int32_t pass = 0; pass < passes; ++pass) {
    for (const Step& step : script) headlessSetKey(step.key, step.pass == pass);
    if (pumpMessages() != 0) return false;
    runPass();
  }
  headlessWaitForSaves();
  return lastSaveFailure() == SaveFailure::None;
}

}  // namespace

int main(int argc, char** argv) {
  const bool labels = argc == 2 && std::strcmp(argv[1], "labels") == 0;
  const bool plain = argc == 2 && std::strcmp(argv[1], "plain") == 0;
  if (!labels && !plain) {
    std::fprintf(stderr, "usage: brisomel_scripted labels|plain\n");
    return 2;
  }
  const std::string started = startHeadless(scriptSeed);
  if (!started.empty()) {
    std::fprintf(stderr, "brisomel_scripted: %s\n", started.c_str());
    return 1;
  }
  const bool saved = labels ? play(labelledScript) : play(plainScript);
  stopHeadless();
  if (!saved) std::fprintf(stderr, "brisomel_scripted: the snapshots were not both written\n");
  return saved ? 0 : 1;
}
