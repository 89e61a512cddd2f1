// scripted_session.cpp - one session of the toy on the headless backend,
// played from a fixed script of keys, that leaves x.png and x.jpg in the
// working directory. Built for Linux and for Windows alike: the Windows
// suite runs both (the Windows one under wine) and holds their pictures
// against each other, so that the same seed and keys draw the same picture
// whichever system draws it.
//
// Usage: brisomel_scripted labels|plain|help  (labels: a full field with its
// labels and the help; plain: the help hidden, so no labels; help: no dots,
// the help overlay alone). Exit status 0 when both files were written.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "support/headless_session.h"

namespace {

constexpr uint64_t scriptSeed = 20261218;

// A key held for one pass. The debounced keys come 15 passes apart, the
// first after the 14 passes of the start, during which none acts.
struct Step {
  int32_t pass;
  ScanCode key;
};

constexpr Step labelledScript[] = {
    {2, keyF7}, {15, keyF3}, {30, keyF2}, {45, keyA}, {60, keyF11},
};
constexpr Step plainScript[] = {
    {2, keyF7}, {15, keyF1}, {30, keyF3}, {45, keyF2}, {60, keyA}, {75, keyF11},
};
constexpr Step helpScript[] = {  // the help overlay alone, in x.jpg
    {15, keyF11}, {30, keyA},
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
  const char* script = argc == 2 ? argv[1] : "";
  const bool labels = std::strcmp(script, "labels") == 0, plain = std::strcmp(script, "plain") == 0;
  if (!labels && !plain && std::strcmp(script, "help") != 0) {
    std::fprintf(stderr, "usage: brisomel_scripted labels|plain|help\n");
    return 2;
  }
  const std::string started = startHeadless(scriptSeed);
  if (!started.empty()) {
    std::fprintf(stderr, "brisomel_scripted: %s\n", started.c_str());
    return 1;
  }
  const bool saved = labels ? play(labelledScript) : plain ? play(plainScript) : play(helpScript);
  stopHeadless();
  if (!saved) std::fprintf(stderr, "brisomel_scripted: the snapshots were not both written\n");
  return saved ? 0 : 1;
}
