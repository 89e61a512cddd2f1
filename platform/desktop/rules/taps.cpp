// taps.cpp - presses that come and go between two reads of the input: noted
// as each half's events arrive, handed to the next pass at the end of the
// pump, so a tap counts as held for exactly that one pass.
#include <cstring>

#include "rules.h"

namespace plat {

void notePress(Presses& p, uint8_t code) {
  if (code != 0) p.pendingKeys[code] = 1;
}

void noteButtonPress(Presses& p, int32_t bit) { p.pendingButtons |= bit; }

// Latched at the pump, not at the read: on Wayland events are also handled
// while present waits for the display, after the pass read its keys.
void latchPresses(Presses& p) {
  std::memcpy(p.tappedKeys, p.pendingKeys, sizeof p.tappedKeys);
  std::memset(p.pendingKeys, 0, sizeof p.pendingKeys);
  p.tappedButtons = p.pendingButtons;
  p.pendingButtons = 0;
}

void addTappedKeys(const Presses& p, uint8_t* keys) {
  for (int32_t i = 0; i < keyCount; ++i) keys[i] |= p.tappedKeys[i];
}

int32_t withTappedButtons(const Presses& p, int32_t held) { return held | p.tappedButtons; }

}  // namespace plat
