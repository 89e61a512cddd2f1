// The dot model: spawning and its random draws, the tables, the size, motion
// with the wall rule, and ageing with wrapping life.
#include <cmath>
#include <numbers>
#include <vector>

#include "support/toy_fixture.h"

namespace {

// Checks each dot step by its results and by how many random draws it used, since an extra or
// missing draw would shift every later value of a seeded run. drawsMadeBy does the counting, and
// movingDot builds a dot by hand without drawing, so a count covers the action alone.
class SimTest : public ToyTest {
 protected:
  // How many random draws `action` made: the generator is restarted from
  // `seed`, the action runs, and the next draw is matched against a fresh
  // sequence from the same seed.
  template <typename Action>
  int drawsMadeBy(uint64_t seed, Action action) {
    EXPECT_TRUE(restart(seed));
    std::vector<int32_t> sequence;
    // After n draws the generator's next value is element n, so the index of the match is the
    // count: 8 draws make next equal sequence[8]. This holds only if a draw with another bound
    // advances the generator as far as one of these. The wide bound makes a chance match at a
    // lower index unlikely. An action making 16 or more draws runs off the end and gives -1.
    for (int i = 0; i < 16; ++i) sequence.push_back(randomInt(1 << 30));
    EXPECT_TRUE(restart(seed));
    action();
    const int32_t next = randomInt(1 << 30);
    for (int i = 0; i < 16; ++i) {
      if (sequence[static_cast<size_t>(i)] == next) return i;
    }
    return -1;
  }

  // The long life keeps ageing from ending the dot in tests about something else. Speed comes from
  // blue, so blue 0 gives a dot that stands still.
  static Dot movingDot(float x, float y, int32_t heading, int32_t blue) {
    Dot d{};
    d.alive = 1;
    d.life = 100000;
    d.x = x;
    d.y = y;
    d.heading = heading;
    d.blue = blue;
    return d;
  }
};

TEST_F(SimTest, TablesHoldTheRoundedValuesWithPositiveZeros) {
  const struct { int d; float s, c; } rows[] = {
      {0, 0.0f, 1.0f}, {1, 0.02f, 1.0f}, {5, 0.09f, 1.0f}, {6, 0.1f, 0.99f}, {45, 0.71f, 0.71f},
      {90, 1.0f, 0.0f}, {180, 0.0f, -1.0f}, {270, -1.0f, 0.0f}, {360, 0.0f, 1.0f}};
  for (const auto& r : rows) {
    EXPECT_EQ(sinTable[r.d], r.s) << r.d;
    EXPECT_EQ(cosTable[r.d], r.c) << r.d;
  }
  for (int d = 0; d <= 360; ++d) {
    // Adding 0.0f turns a rounded -0.0f, as sin(360°) gives, into +0.0f. EXPECT_EQ takes the two
    // zeros as equal, so the sign needs its own checks below.
    EXPECT_EQ(sinTable[d], static_cast<float>(std::round(std::sin(d * std::numbers::pi / 180) * 100) / 100) + 0.0f);
    EXPECT_FALSE(std::signbit(sinTable[d]) && sinTable[d] == 0.0f) << d;
    EXPECT_FALSE(std::signbit(cosTable[d]) && cosTable[d] == 0.0f) << d;
  }
}

TEST_F(SimTest, RadiusFollowsLife) {
  // The rows sit on both sides of a step of life / 10000 + 1 in whole numbers: 9999 gives 1, 10000
  // gives 2.
  const struct { int32_t life, radius; } rows[] = {{0, 1}, {9999, 1}, {10000, 2}, {19999, 2}, {120000, 13}};
  for (const auto& r : rows) {
    Dot d{};
    d.life = r.life;
    EXPECT_EQ(d.radius(), r.radius) << r.life;
  }
}

TEST_F(SimTest, SpawnPlacesAndDrawsAsAsked) {
  // A coordinate equal to zero, -0.0f included, asks for a random one and costs one draw on top of
  // the six that a spawn makes anyway: 6 + 2 = 8 for (0, 0). Other coordinates are clamped to
  // 30..1250 and 30..930, so (5, 940) becomes (30, 930).
  const struct {
    float x, y;
    float wantX, wantY;  // NAN: drawn at random
    int draws;
  } cases[] = {
      {0.0f, 0.0f, NAN, NAN, 8},        {-0.0f, -0.0f, NAN, NAN, 8},
      {0.0f, 500.0f, NAN, 500.0f, 7},   {700.0f, 0.0f, 700.0f, NAN, 7},
      {5.0f, 940.0f, 30.0f, 930.0f, 6}, {1250.0f, 30.0f, 1250.0f, 30.0f, 6},
      {1.0f, 1.0f, 30.0f, 30.0f, 6},    {-5000.0f, 1e9f, 30.0f, 930.0f, 6},
      {1250.5f, 29.5f, 1250.0f, 30.0f, 6}, {640.25f, 480.75f, 640.25f, 480.75f, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    Dot d{};
    EXPECT_EQ(drawsMadeBy(99, [&] { d.spawn(c.x, c.y); }), c.draws);
    EXPECT_EQ(d.alive, 1);
    expectSpawnCoordinate(d.x, c.wantX, 30.0f, 1250.0f);
    expectSpawnCoordinate(d.y, c.wantY, 30.0f, 930.0f);
  }
}

TEST_F(SimTest, RandomSpawnsReachEveryBoundAndValue) {
  float minX = 1e9f, maxX = 0, minY = 1e9f, maxY = 0;
  bool shapes[3] = {}, outlined = false, filledSeen = false, heading360 = false;
  int32_t maxLife = 0;
  // Enough spawns that rare values should turn up: heading alone has 361 possible values, and 360
  // must be among those seen.
  for (int i = 0; i < 60000; ++i) {
    Dot d{};
    d.spawn(0.0f, 0.0f);
    minX = std::min(minX, d.x), maxX = std::max(maxX, d.x);
    minY = std::min(minY, d.y), maxY = std::max(maxY, d.y);
    ASSERT_TRUE(d.shape >= 0 && d.shape <= 2);
    shapes[d.shape] = true;
    ASSERT_TRUE(d.heading >= 0 && d.heading <= 360);
    heading360 |= d.heading == 360;
    ASSERT_TRUE(d.life >= 0 && d.life <= 120000);
    maxLife = std::max(maxLife, d.life);
    // The sum decides strictly: 735 is filled, 736 is outlined.
    ASSERT_EQ(d.filled, d.red + d.green + d.blue < 736 ? 1 : 0);
    (d.filled ? filledSeen : outlined) = true;
    ASSERT_EQ(d.color, makeColor(d.red, d.green, d.blue));
  }
  EXPECT_EQ(minX, 30.0f);
  EXPECT_EQ(maxX, 1250.0f);
  EXPECT_EQ(minY, 30.0f);
  EXPECT_EQ(maxY, 930.0f);
  EXPECT_TRUE(shapes[0] && shapes[1] && shapes[2]);
  EXPECT_TRUE(heading360);
  EXPECT_TRUE(outlined && filledSeen);
  EXPECT_GT(maxLife, 119000);
}

TEST_F(SimTest, KillFreesTheSlotAndKeepsTheRest) {
  Dot d{};
  d.spawn(100.0f, 200.0f);
  Dot before = d;
  d.kill();
  EXPECT_EQ(d.alive, 0);
  EXPECT_EQ(d.life, before.life);
  EXPECT_EQ(d.x, before.x);
  EXPECT_EQ(d.color, before.color);
}

TEST_F(SimTest, MoveStepsAlongTheHeading) {
  // blue 100 gives a speed of exactly 3.0.
  const struct {
    // NAN in wantX or wantY leaves that coordinate unchecked. Heading 0 points up, towards smaller
    // y. A bounce leaves the failing coordinate where it was: 1247.5 + 3 = 1250.5 is past 1250, so
    // x stays 1247.5 and one new heading is drawn.
    const char* name;
    float x, y;
    int32_t heading, blue;
    float wantX, wantY;
    int draws;
  } cases[] = {
      {"blue 0 never moves", 600, 400, 45, 0, 600, 400, 0},
      {"heading 0 keeps x", 600, 400, 0, 100, 600, 397, 0},
      {"heading 180 keeps x", 600, 400, 180, 100, 600, 403, 0},
      {"heading 360 keeps x", 600, 400, 360, 100, 600, 397, 0},
      {"heading 90 keeps y", 600, 400, 90, 100, 603, 400, 0},
      {"heading 270 keeps y", 600, 400, 270, 100, 597, 400, 0},
      {"lands exactly on the right bound", 1247, 400, 90, 100, 1250, 400, 0},
      {"lands exactly on the top bound", 600, 33, 0, 100, 600, 30, 0},
      {"just beyond the right bound bounces in place", 1247.5f, 400, 90, 100, 1247.5f, NAN, 1},
      {"just beyond the bottom bound bounces in place", 600, 927.5f, 180, 100, NAN, 927.5f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dot d = movingDot(c.x, c.y, c.heading, c.blue);
    EXPECT_EQ(drawsMadeBy(5, [&] { d.move(); }), c.draws);
    EXPECT_EQ(d.alive, 1);
    if (c.draws == 0) {
      EXPECT_EQ(d.heading, c.heading);
    }
    // After a bounce the other axis steps along the new, random heading.
    EXPECT_TRUE(std::isnan(c.wantX) || d.x == c.wantX) << d.x;
    EXPECT_TRUE(std::isnan(c.wantY) || d.y == c.wantY) << d.y;
  }
}

TEST_F(SimTest, TwoWallHitsInOneStepDrawTwoHeadingsAndTheSecondStands) {
  // In the top-right corner heading 45 leaves on x; whether the vertical step
  // fails too depends on the heading drawn for the first bounce.
  bool sawOne = false, sawTwo = false;
  for (uint64_t seed = 1; seed < 200 && !(sawOne && sawTwo); ++seed) {
    ASSERT_TRUE(restart(seed));
    // Reads ahead the headings that move() will draw; the second restart puts the generator back
    // so that it draws the same ones.
    const int32_t first = randomInt(360), second = randomInt(360);
    ASSERT_TRUE(restart(seed));
    Dot d = movingDot(1250.0f, 30.0f, 45, 100);
    d.move();
    // The dot is already on the top bound, so the vertical step fails whenever the first drawn
    // heading has an upward part: cosine 0.5 gives 28.5, outside, while cosine -1 gives 33,
    // inside.
    const bool verticalFails = 30.0f - 3.0f * cosTable[first] < 30.0f;
    EXPECT_EQ(d.heading, verticalFails ? second : first) << seed;
    EXPECT_EQ(d.x, 1250.0f);
    (verticalFails ? sawTwo : sawOne) = true;
  }
  EXPECT_TRUE(sawOne && sawTwo);
}

TEST_F(SimTest, WithoutBouncingAWallKillsInThatStep) {
  Dot d = movingDot(1249.0f, 400.0f, 90, 100);
  EXPECT_EQ(drawsMadeBy(5, [&] {
              // Set inside the action so that it takes effect after drawsMadeBy has restarted the
              // generator. The step to 1252 then kills the dot without drawing a heading.
              wallBounce = -1;
              d.move();
            }),
            0);
  EXPECT_EQ(d.alive, 0);
}

TEST_F(SimTest, FrozenDotsStayPutDrawNothingButStillAge) {
  EXPECT_EQ(drawsMadeBy(5, [] {
              moveEnabled = -1;
              // From this corner a moving dot would hit a wall and draw a heading, so zero draws
              // shows that the move was skipped.
              dots[0] = movingDot(1250.0f, 30.0f, 45, 255);
              updateDots();
            }),
            0);
  moveEnabled = -1;
  costRate = 1;
  dots[0] = movingDot(1250.0f, 30.0f, 45, 255);
  dots[0].life = 25;
  for (int pass = 0; pass < 3; ++pass) updateDots();
  EXPECT_EQ(dots[0].x, 1250.0f);
  EXPECT_EQ(dots[0].y, 30.0f);
  EXPECT_EQ(dots[0].alive, 0) << "25 - 3 * 10 is below 0";
}

TEST_F(SimTest, LifeExactlyZeroSurvivesOneMoreAge) {
  Dot d = movingDot(600, 400, 0, 0);
  // Relies on the starting costRate being 10: one age takes 10 * 10 and leaves exactly 0. Only a
  // life below zero kills.
  d.life = 100;
  d.age();
  EXPECT_EQ(d.life, 0);
  EXPECT_EQ(d.alive, 1);
  d.age();
  EXPECT_EQ(d.alive, 0);
}

TEST_F(SimTest, LifetimeIsLifeOverTenTimesTheRatePlusOne) {
  for (int32_t rate : {1, 3, 7, 10, 250}) {
    for (int32_t life : {0, 9, 10, 99, 100, 12345, 120000}) {
      costRate = rate;
      Dot d = movingDot(600, 400, 0, 0);
      d.life = life;
      int32_t ages = 0;
      // The cap ends the loop if a dot never dies; the longest case here needs 12001 ages. Life 99
      // at rate 1 is 9 after nine ages and -1 after the tenth, which is 99 / 10 + 1.
      while (d.alive == 1 && ages < 200000) {
        d.age();
        ++ages;
      }
      EXPECT_EQ(ages, life / (10 * rate) + 1) << "rate " << rate << " life " << life;
    }
  }
}

TEST_F(SimTest, NegativeRateGrowsLifeUntilItWrapsAndDies) {
  costRate = -1;
  Dot d = movingDot(600, 400, 0, 0);
  d.life = 1000;
  d.age();
  EXPECT_EQ(d.life, 1010);
  d.life = INT32_MAX - 5;
  d.age();  // passes 2147483647: wraps negative, dies in the same call
  EXPECT_LT(d.life, 0);
  EXPECT_EQ(d.alive, 0);
  // Extreme rates wrap without undefined behaviour (the sanitizer build checks).
  for (int32_t rate : {INT32_MIN, INT32_MAX, -214748365, 214748365}) {
    // Ten times 214748365 is 2147483650, just past INT32_MAX, so the product wraps to -2147483646;
    // subtracting that from 5 wraps again, to -2147483645.
    costRate = rate;
    Dot e = movingDot(600, 400, 0, 0);
    e.life = 5;
    e.age();
    EXPECT_EQ(e.life, wrapSub(5, wrapMul(rate, 10)));
  }
}

TEST_F(SimTest, AgeKillsADotFoundOutsideTheField) {
  const float outside[][2] = {{29.9f, 400}, {1250.1f, 400}, {600, 29.9f}, {600, 930.1f}};
  for (const auto& p : outside) {
    // Blue 0 and a long life leave the position as the only cause of death: age() checks the
    // bounds itself, without a move.
    Dot d = movingDot(p[0], p[1], 0, 0);
    d.age();
    EXPECT_EQ(d.alive, 0) << p[0] << "," << p[1];
  }
  Dot edge = movingDot(1250.0f, 930.0f, 0, 0);
  edge.age();
  EXPECT_EQ(edge.alive, 1) << "bounds are inclusive";
}

}  // namespace
