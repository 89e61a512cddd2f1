// The command step: continuous pool commands, the shared debounce, the flags
// and the cost rate, and both mouse buttons with the pointer rules.
#include <cmath>
#include <cstring>

#include "support/toy_fixture.h"

namespace {

// Drives applyCommands with keys and mouse buttons set by hand and checks what it does to the
// dots, the settings and lastCommandFrame. commandsAt sets frameCount itself and runs no whole
// pass, so a test decides how far it stands from lastCommandFrame and whether the debounce is
// open. Pool commands and mouse buttons act without waiting for it, while the debounced keys share
// the one lastCommandFrame. The last test runs whole passes, to see when a change reaches the
// canvas.
class CommandsTest : public ToyTest {
 protected:
  // Applies the commands once at frameCount `frame`, holding `keys`.
  void commandsAt(int32_t frame, std::initializer_list<ScanCode> keys) {
    headlessReleaseAll();
    for (ScanCode k : keys) headlessSetKey(k, true);
    frameCount = frame;
    applyCommands();
  }
  static void fillPool() {
    for (Dot& d : dots) d.spawn(0.0f, 0.0f);
  }
  static int32_t highestLiveSlot() {
    // Searched from the top, as Z takes the highest live dot; -1 means an empty pool.
    for (int32_t i = maxDots - 1; i >= 0; --i) {
      if (dots[i].alive == 1) return i;
    }
    return -1;
  }
};

TEST_F(CommandsTest, ZRemovesTheHighestLiveDotOnePerPass) {
  for (int32_t slot : {3, 10, 4000}) dots[slot].spawn(0.0f, 0.0f);
  // Z takes 4000, then 10, then 3; the fourth press finds an empty pool and must leave it so.
  // Frame 1 lies inside the debounce, which Z does not heed.
  for (int32_t expected : {10, 3, -1, -1}) {
    commandsAt(1, {keyZ});
    EXPECT_EQ(highestLiveSlot(), expected);
  }
}

TEST_F(CommandsTest, PoolCommandsAndTheirCombinations) {
  // Keys held together show the order of the commands: with F8 after F7 the pool would end empty,
  // and with Z after F7 it would end one dot short.
  const struct {
    const char* name;
    std::initializer_list<ScanCode> keys;
    int32_t liveAfter;
    bool allNew;  // no dot of the starting pool survives
  } cases[] = {
      {"F8 clears", {keyF8}, 0, true},
      {"F7 fills the free slots only", {keyF7}, maxDots, false},
      {"F8 + F7 refill with new dots", {keyF8, keyF7}, maxDots, true},
      {"F7 + F6 end full of new dots", {keyF7, keyF6}, maxDots, true},
      {"F6 respawns every slot", {keyF6}, maxDots, true},
      {"Z + F7 end full", {keyZ, keyF7}, maxDots, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetSimulation();
    for (int32_t i = 0; i < maxDots; i += 2) dots[i].spawn(0.0f, 0.0f);  // half full
    Dot before[maxDots];
    std::copy(std::begin(dots), std::end(dots), before);
    commandsAt(1, c.keys);
    EXPECT_EQ(liveDotCount(), c.liveAfter);
    int32_t kept = 0;
    // Only the even slots held a dot at the start; one counts as kept while it lives and matches
    // its copy byte for byte.
    for (int32_t i = 0; i < maxDots; i += 2) {
      kept += dots[i].alive == 1 && std::memcmp(&dots[i], &before[i], sizeof(Dot)) == 0;
    }
    if (c.allNew) {
      EXPECT_EQ(kept, 0);
    } else if (c.liveAfter == maxDots) {
      // Z may take one of the starting dots before F7 fills its slot again, hence the one less.
      EXPECT_GE(kept, maxDots / 2 - 1) << "the live dots are left as they are";
    }
  }
}

TEST_F(CommandsTest, F7OnAFullPoolChangesNothing) {
  fillPool();
  Dot before[maxDots];
  std::copy(std::begin(dots), std::end(dots), before);
  commandsAt(1, {keyF7});
  EXPECT_EQ(std::memcmp(before, dots, sizeof dots), 0);
}

TEST_F(CommandsTest, DebounceOpensAfterThirteenPassesAndIsShared) {
  // The distance must exceed 13: 13 - 0 is still closed, 14 - 0 is open.
  commandsAt(13, {keyF4});
  EXPECT_EQ(costRate, 10) << "closed at frame 13 with lastCommandFrame 0";
  commandsAt(14, {keyF4});
  EXPECT_EQ(costRate, 9);
  EXPECT_EQ(lastCommandFrame, 14);

  resetSimulation();
  commandsAt(20, {keyF4});
  EXPECT_EQ(costRate, 9);
  EXPECT_EQ(lastCommandFrame, 20);
  // F4 ran at 20, so frames 21 to 33 are 1 to 13 passes later and closed; 34 is 14 later.
  for (int32_t frame = 21; frame <= 33; ++frame) commandsAt(frame, {keyF5});
  EXPECT_EQ(costRate, 9) << "F5 is blocked by F4's run";
  commandsAt(34, {keyF5});
  EXPECT_EQ(costRate, 10);
}

TEST_F(CommandsTest, EarlierDebouncedKeyTakesEveryOpening) {
  // F2 and F9 held from the start: F2 flips at 14, 28, 42; F9 never runs.
  std::vector<int32_t> flips;
  for (int32_t frame = 0; frame < 60; ++frame) {
    int32_t before = moveEnabled;
    commandsAt(frame, {keyF2, keyF9});
    if (moveEnabled != before) flips.push_back(frame);
    // F2 takes the opening and moves lastCommandFrame, so F9 finds the debounce closed in the same
    // call; a single run of F9 would make this -1.
    EXPECT_EQ(wallBounce, 1);
  }
  EXPECT_EQ(flips, (std::vector<int32_t>{14, 28, 42, 56}));
}

TEST_F(CommandsTest, EachDebouncedKeyDoesItsOwnThing) {
  // Flags flip between 1 and -1, F3 sets the rate to 0, and the rows with INT32_MIN and INT32_MAX
  // want F4 and F5 to wrap at the ends of the range.
  const struct {
    ScanCode key;
    int32_t* setting;
    int32_t from, to;
  } cases[] = {
      {keyF2, &moveEnabled, 1, -1}, {keyF9, &wallBounce, 1, -1}, {keyF1, &helpVisible, 1, -1},
      {keyF1, &helpVisible, -1, 1}, {keyF3, &costRate, -7, 0},    {keyF4, &costRate, 0, -1},
      {keyF5, &costRate, -1, 0},    {keyF4, &costRate, INT32_MIN, INT32_MAX},
      {keyF5, &costRate, INT32_MAX, INT32_MIN},
  };
  for (const auto& c : cases) {
    resetSimulation();
    *c.setting = c.from;
    commandsAt(100, {c.key});
    EXPECT_EQ(*c.setting, c.to) << "key " << int{c.key};
    EXPECT_EQ(lastCommandFrame, 100);
  }
}

TEST_F(CommandsTest, ContinuousCommandsLeaveTheDebounceAlone) {
  // 3 holds both buttons. At frame 100 the debounce is open, so a command that used it would leave
  // 100 in lastCommandFrame.
  headlessSetMouse(3, 500, 500);
  commandsAt(100, {keyZ, keyF8, keyF7, keyF6});
  EXPECT_EQ(lastCommandFrame, 0);
}

TEST_F(CommandsTest, LeftButtonAddsOneDotPerPassAtThePointer) {
  headlessSetMouse(1, 400, 300);
  for (int32_t pass = 0; pass < 3; ++pass) {
    // Frames 0 to 2 are inside the debounce, and the button acts all the same.
    frameCount = pass;
    applyCommands();
  }
  for (int32_t slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(dots[slot].alive, 1);
    EXPECT_EQ(dots[slot].x, 400.0f);
    EXPECT_EQ(dots[slot].y, 300.0f);
  }
  EXPECT_EQ(liveDotCount(), 3);
  fillPool();
  applyCommands();  // a full pool: nothing to do
  EXPECT_EQ(liveDotCount(), maxDots);
}

TEST_F(CommandsTest, BothButtonsFillEveryFreeSlotAtOnePoint) {
  dots[0].spawn(0.0f, 0.0f);
  headlessSetMouse(1 | 2, 640, 480);
  applyCommands();
  EXPECT_EQ(liveDotCount(), maxDots);
  EXPECT_EQ(dots[1].x, 640.0f) << "the left button took the lowest free slot";
  for (int32_t i = 1; i < maxDots; ++i) {
    ASSERT_EQ(dots[i].x, 640.0f);
    ASSERT_EQ(dots[i].y, 480.0f);
  }
}

TEST_F(CommandsTest, PointerPositionsFollowTheSpawnRules) {
  // A coordinate of exactly 0 is drawn at random, each axis by itself: 0,500 keeps y at 500. Other
  // values are clamped, x to 30 .. 1250 and y to 30 .. 930, so -1 gives 30.
  const struct {
    int32_t px, py;
    float x, y;  // NAN: drawn at random
  } cases[] = {
      {0, 0, NAN, NAN},         {0, 500, NAN, 500},       {1, 1, 30, 30},
      {29, 29, 30, 30},         {30, 30, 30, 30},         {1250, 930, 1250, 930},
      {1251, 931, 1250, 930},   {1279, 959, 1250, 930},   {-1, -1, 30, 30},
      {-100000, 5000000, 30, 930}, {INT32_MIN, INT32_MAX, 30, 930}, {700, 0, 700, NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
    resetSimulation();
    headlessSetMouse(1, c.px, c.py);
    applyCommands();
    ASSERT_EQ(dots[0].alive, 1);
    expectSpawnCoordinate(dots[0].x, c.x, 30.0f, 1250.0f);
    expectSpawnCoordinate(dots[0].y, c.y, 30.0f, 930.0f);
  }
}

TEST_F(CommandsTest, ChangesShowFromTheNextPass) {
  headlessSetKey(keyF7, true);
  runPass();  // the frame of pass 0 is drawn before F7 fills the pool
  EXPECT_EQ(boxOf(canvas, makeColor(0, 0, 0)).count, 0) << "no labels in the first frame";
  headlessReleaseAll();
  frameCount = 100;
  headlessSetKey(keyF1, true);
  runPass();  // labels drawn; F1 hides them from the next frame
  const int64_t withLabels = boxOf(canvas, makeColor(0, 0, 0)).count;
  EXPECT_GT(withLabels, 10000);
  EXPECT_EQ(helpVisible, -1);
  headlessReleaseAll();
  runPass();
  // Fewer than a twentieth may be left: after 20000 black pixels, at most 999.
  EXPECT_LT(boxOf(canvas, makeColor(0, 0, 0)).count * 20, withLabels) << "only black dots remain";
  EXPECT_EQ(frameCount, 102);
}

}  // namespace
