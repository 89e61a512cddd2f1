// sim.h - the dot simulation: the pool, the program-wide settings and flags,
// the direction tables, and spawning, motion, walls and ageing.
//
// Everything here is program-wide state changed only from the main loop. The
// pool is a fixed array in static storage; nothing is allocated. Life, the
// cost rate and the counters are 32-bit signed values whose arithmetic wraps
// (done in uint32_t, so it is defined behaviour).
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr int32_t maxDots = 5000;

// One slot of the pool. Live only when alive == 1; a free slot keeps the
// stale values of its last dot until the next spawn rewrites them all.
struct Dot {
  int32_t alive;
  int32_t life;     // drains by costRate * 10 per pass; sets the drawn size
  float x;          // pixels from the window's left edge
  float y;          // pixels from the window's top edge, downward
  int32_t heading;  // whole degrees 0..360, 0 up, clockwise
  Color color;      // makeColor(red, green, blue)
  int32_t filled;   // 1 filled, 0 outline
  int32_t shape;    // 0 circle, 1 square, 2 triangle
  int32_t red;
  int32_t green;
  int32_t blue;     // also the speed: blue * 0.03 px per pass

  void spawn(float atX, float atY);  // 0.0 on an axis draws that axis at random
  void kill();                       // frees the slot, keeps the other fields
  int32_t radius() const;            // life / 10000 + 1
  void setHeading(int32_t degrees);
  void move();                       // one step, with the wall rule
  void age();                        // drains life, kills the dead
  void hitWall();                    // new random heading, or death
};
static_assert(sizeof(Dot) == 11 * 4, "Dot is eleven 32-bit fields");

// --- The pool and the settings (start values in resetSimulation) ----------------
extern Dot dots[maxDots];
extern float fieldLeft, fieldRight, fieldTop, fieldBottom;  // play field, bounds inclusive
extern float screenWidth, screenHeight;                     // window and canvas size
extern int32_t helpVisible;   // +1 help overlay and labels shown
extern int32_t moveEnabled;   // +1 dots move
extern int32_t wallBounce;    // +1 bounce at walls, else die there
extern int32_t costRate;      // life lost per pass is costRate * 10
extern int32_t frameCount;    // passes of the main loop so far (wraps)
extern int32_t lastCommandFrame;  // frameCount of the last debounced command

// sin and cos of whole degrees 0..360, rounded to two places.
extern const float sinTable[361];
extern const float cosTable[361];

// --- Operations ------------------------------------------------------------------
void resetSimulation();  // empty pool, every setting at its start value
void updateDots();       // move and age every live dot (the pass runs the command step next)
int32_t liveDotCount();  // live slots, for tests and tools

// Wrapping 32-bit arithmetic without undefined behaviour.
constexpr int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t wrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
