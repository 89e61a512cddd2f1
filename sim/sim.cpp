// sim.cpp - the pool, the settings, and the life of one dot: spawn, motion,
// the wall rule, ageing.
//
// The order of the random draws in spawn and the order of the steps in move
// are part of the picture: a seeded run must draw the same dots every time.
#include "sim.h"

#include <cstring>

Dot dots[maxDots];
float fieldLeft = 30.0f;
float fieldRight = 1250.0f;
float fieldTop = 30.0f;
float fieldBottom = 930.0f;
float screenWidth = 1280.0f;
float screenHeight = 960.0f;
int32_t helpVisible = 1;
int32_t moveEnabled = 1;
int32_t wallBounce = 1;
int32_t costRate = 10;
int32_t frameCount = 0;
int32_t lastCommandFrame = 0;

namespace {

// One axis of a spawn point: 0.0 (either sign) draws it at random, anything
// else is moved onto the nearest bound of the field.
float spawnCoordinate(float wanted, float low, float high) {
  if (wanted == 0.0f) {
    return static_cast<float>(randomInt(static_cast<int32_t>(high - low))) + low;
  }
  if (wanted < low) return low;
  if (wanted > high) return high;
  return wanted;
}

}  // namespace

void resetSimulation() {
  std::memset(static_cast<void*>(dots), 0, sizeof dots);
  fieldLeft = 30.0f;
  fieldRight = 1250.0f;
  fieldTop = 30.0f;
  fieldBottom = 930.0f;
  screenWidth = 1280.0f;
  screenHeight = 960.0f;
  helpVisible = 1;
  moveEnabled = 1;
  wallBounce = 1;
  costRate = 10;
  frameCount = 0;
  lastCommandFrame = 0;
}

void Dot::spawn(float atX, float atY) {
  alive = 1;
  life = randomInt(120000);
  x = spawnCoordinate(atX, fieldLeft, fieldRight);
  y = spawnCoordinate(atY, fieldTop, fieldBottom);
  red = randomInt(255);
  green = randomInt(255);
  blue = randomInt(255);
  color = makeColor(red, green, blue);
  // Only colours within 29 of white in total are drawn as outlines.
  filled = red + green + blue < 736 ? 1 : 0;
  heading = randomInt(360);
  shape = randomInt(2);
}

void Dot::kill() { alive = 0; }

int32_t Dot::radius() const { return life / 10000 + 1; }

void Dot::setHeading(int32_t degrees) { heading = degrees; }

void Dot::hitWall() {
  if (wallBounce == 1) {
    setHeading(randomInt(360));
  } else {
    kill();
  }
}

void Dot::move() {
  if (moveEnabled != 1) return;
  const auto speed = static_cast<float>(blue * 0.03);
  const float nx = x + speed * sinTable[heading];
  if (nx > fieldRight || nx < fieldLeft) {
    hitWall();
  } else {
    x = nx;
  }
  // The vertical step reads the heading again: a bounce above turns it too.
  const float ny = y - speed * cosTable[heading];
  if (ny > fieldBottom || ny < fieldTop) {
    hitWall();
  } else {
    y = ny;
  }
}

void Dot::age() {
  life = wrapSub(life, wrapMul(costRate, 10));
  if (life < 0 || x < fieldLeft || x > fieldRight || y < fieldTop || y > fieldBottom) kill();
}

void updateDots() {
  for (int32_t i = 0; i < maxDots; ++i) {
    if (dots[i].alive != 1) continue;
    dots[i].move();
    dots[i].age();  // also after move killed it: harmless on a free slot
  }
}

int32_t liveDotCount() {
  int32_t n = 0;
  for (const Dot& d : dots) n += d.alive == 1 ? 1 : 0;
  return n;
}
