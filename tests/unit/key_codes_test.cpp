// The Linux halves' key tables: the Wayland keyboard's evdev codes as the
// toy's scan codes, and the X11 half's SDL scancodes reaching the very same
// codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/desktop/rules/rules.h"

namespace {

TEST(EvdevKeys, EachKeyGivesItsSetOneCodeWhereTheNumberingsDiffer) {
  struct Case {
    uint32_t evdev;  // Linux input-event-codes.h
    uint8_t pc;      // set 1; 0xE0-prefixed keys as 0x80 | code
    const char* name;
  };
  const Case cases[] = {
      // The toy's commands, where the two agree.
      {1, ::keyEscape, "Esc"}, {30, ::keyA, "A"}, {59, ::keyF1, "F1"}, {65, ::keyF7, "F7"},
      {68, ::keyF10, "F10"}, {57, ::keySpace, "Space"}, {55, ::keyPadMultiply, "keypad *"},
      // Past F10 the numberings part.
      {87, ::keyF11, "F11"}, {88, ::keyF12, "F12"}, {86, ::keyNonUsBackslash, "102nd"},
      {183, ::keyF13, "F13"}, {185, ::keyF15, "F15"},
      // The E0 keys.
      {96, 0x9C, "keypad Enter"}, {97, 0x9D, "right Ctrl"}, {98, 0xB5, "keypad /"},
      {99, 0xB7, "Print Screen"}, {100, 0xB8, "right Alt"}, {102, 0xC7, "Home"}, {103, 0xC8, "Up"},
      {104, 0xC9, "Page Up"}, {105, 0xCB, "Left"}, {106, 0xCD, "Right"}, {107, 0xCF, "End"},
      {108, 0xD0, "Down"}, {109, 0xD1, "Page Down"}, {110, 0xD2, "Insert"}, {111, 0xD3, "Delete"},
      {125, 0xDB, "left Super"}, {126, 0xDC, "right Super"}, {127, 0xDD, "Menu"}, {119, 0xC5, "Pause"},
      {113, 0xA0, "Mute"}, {114, 0xAE, "Volume Down"}, {115, 0xB0, "Volume Up"}, {164, 0xA2, "Play/Pause"},
      // Japanese keys.
      {89, 0x73, "Ro"}, {92, 0x79, "Henkan"}, {94, 0x7B, "Muhenkan"}, {124, 0x7D, "Yen"},
      {90, 0x70, "Katakana"}, {93, 0x70, "Katakana/Hiragana"},
      // Keys the toy has no code for.
      {0, 0, "reserved"}, {84, 0, "(none)"}, {85, 0, "Zenkaku/Hankaku"}, {112, 0, "Macro"},
      {0x110, 0, "the left mouse button"}, {0xFFFFFFFFu, 0, "past every code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::scanCodeOfEvdev(c.evdev), c.pc) << "evdev " << c.evdev;
  }
}

TEST(EvdevKeys, NoTwoKeysShareACodeButTheTwoKatakanaKeys) {
  int evdevOf[keyCount] = {};
  for (uint32_t evdev = 1; evdev < 0x300; ++evdev) {
    const uint8_t pc = plat::scanCodeOfEvdev(evdev);
    if (pc == 0) continue;
    SCOPED_TRACE("evdev " + std::to_string(evdev) + " and " + std::to_string(evdevOf[pc]));
    if (pc != ::keyKatakana) {
      EXPECT_EQ(evdevOf[pc], 0) << "both give scan code " << int(pc);
    }
    evdevOf[pc] = static_cast<int>(evdev);
  }
}

// The two halves hear keys in two numberings: a key the toy knows on one
// desktop and not on the other would be a command that works on one only.
TEST(KeyTables, BothHalvesReachTheSameScanCodes) {
  bool bySdl[keyCount] = {}, byEvdev[keyCount] = {};
  for (int32_t sdl = 0; sdl < 512; ++sdl) bySdl[plat::scanCodeOfSdl(sdl)] = true;
  for (uint32_t evdev = 0; evdev < 0x300; ++evdev) byEvdev[plat::scanCodeOfEvdev(evdev)] = true;
  int32_t reached = 0;
  for (int32_t pc = 1; pc < keyCount; ++pc) {
    EXPECT_EQ(bySdl[pc], byEvdev[pc]) << "scan code " << pc << (bySdl[pc] ? " only from SDL" : " only from evdev");
    reached += bySdl[pc] ? 1 : 0;
  }
  EXPECT_GE(reached, 104) << "a full PC keyboard";
  // Spot checks in SDL's numbering (USB usages): a letter, an E0 key, a Japanese key.
  EXPECT_EQ(plat::scanCodeOfSdl(4), ::keyA);
  EXPECT_EQ(plat::scanCodeOfSdl(82), ::keyUp);
  EXPECT_EQ(plat::scanCodeOfSdl(135), ::keyRo);
  EXPECT_EQ(plat::scanCodeOfSdl(0), 0);
}

}  // namespace
