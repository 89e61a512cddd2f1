// The desktop backend's rules: which half the environment chooses, the
// Wayland keyboard's evdev codes as the toy's scan codes, and the X11 half's
// SDL scancodes reaching the very same codes; taps between two passes; the
// screen's scale.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/rules/rules.h"

namespace {

using plat::DesktopKind;

TEST(DesktopChoice, TheVideoDriverThenDisplayThenWaylandDisplayChoose) {
  struct Case {
    const char* driver;   // SDL_VIDEODRIVER
    const char* x11;      // DISPLAY
    const char* wayland;  // WAYLAND_DISPLAY
    DesktopKind kind;
  };
  constexpr DesktopKind x11 = DesktopKind::X11, wayland = DesktopKind::Wayland;
  const Case cases[] = {
      {nullptr, ":0", nullptr, x11},
      {nullptr, ":0", "wayland-0", x11},  // both named (XWayland): X11, as the desktops pick
      {nullptr, nullptr, "wayland-1", wayland},
      {nullptr, "", "wayland-1", wayland},  // empty is unset
      {nullptr, nullptr, nullptr, x11},     // nothing named: the X11 half says there is no display
      {nullptr, nullptr, "", x11},
      {"wayland", ":0", "wayland-0", wayland},
      {"wayland", nullptr, nullptr, wayland},  // the default socket, wayland-0
      {"wayland,x11", ":0", nullptr, wayland},
      {"x11", ":0", "wayland-0", x11},
      {"x11,wayland", nullptr, "wayland-0", x11},
      {"waylandish", nullptr, "wayland-0", x11},  // another driver's name, left to SDL
      {"", nullptr, "wayland-0", wayland},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver ? c.driver : "(unset)") + " / " + (c.x11 ? c.x11 : "(unset)") + " / " +
                 (c.wayland ? c.wayland : "(unset)"));
    EXPECT_EQ(plat::chooseDesktop(c.driver, c.x11, c.wayland), c.kind);
  }
}

// BRISOMEL_SCALE wins where it is a number, within 0.5 .. 4; anything else
// is ignored (and said), and the desktop's own scale is kept within the same.
TEST(ScaleChoice, TheUsersNumberThenTheDesktopsOwnWithinHalfToFour) {
  struct Case {
    const char* setting;
    double desktop, devicePerLogical;
    bool fromUser, unknown;
  };
  const Case cases[] = {
      {nullptr, 2.0, 2.0, false, false}, {"", 1.5, 1.5, false, false},     {"1", 2.0, 1.0, true, false},
      {"1.25", 1.0, 1.25, true, false},  {"10", 1.0, 4.0, true, false},     {"0.1", 1.0, 0.5, true, false},
      {"two", 2.0, 2.0, false, true},    {"2x", 1.0, 1.0, false, true},     {"-1", 1.0, 1.0, false, true},
      {"0", 3.0, 3.0, false, true},      {"nan", 1.0, 1.0, false, true},    {nullptr, 8.0, 4.0, false, false},
      {nullptr, 0.0, 1.0, false, false}, {nullptr, 0.25, 0.5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " on " + std::to_string(c.desktop));
    const plat::ScaleChoice got = plat::chooseDevicePerLogical(c.setting, c.desktop);
    EXPECT_DOUBLE_EQ(got.devicePerLogical, c.devicePerLogical);
    EXPECT_EQ(got.fromUser, c.fromUser);
    EXPECT_EQ(got.unknownSetting, c.unknown);
  }
}

// An X11 desktop's scale: GDK_SCALE where it is a whole number, else Xft.dpi
// of the root window's resources over 96, else 1.
TEST(X11DesktopScale, GdkScaleThenXftDpiOver96ThenOne) {
  struct Case {
    const char* name;
    const char* gdkScale;
    const char* resources;  // RESOURCE_MANAGER as xrdb leaves it
    double devicePerLogical;
  };
  const char* const desktop = "Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n";
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, 1.0},
      {"no resources, empty GDK_SCALE", "", "", 1.0},
      {"as xrdb -merge leaves it", nullptr, "Xft.dpi:\t192\n", 2.0},
      {"among other resources", nullptr, desktop, 2.0},
      {"a fraction, no tab, no newline", nullptr, "Xft.dpi: 144.0", 1.5},
      {"blanks around the colon and after", nullptr, "  Xft.dpi :\t120  \n", 1.25},
      {"the last line wins", nullptr, "Xft.dpi:\t96\nXft.dpi:\t288\n", 3.0},
      {"no Xft.dpi among others", nullptr, "Xft.antialias:\t1\nXcursor.size:\t48\n", 1.0},
      {"a longer name", nullptr, "Xft.dpiX:\t192\n", 1.0},
      {"a longer name before it", nullptr, "MyXft.dpi:\t192\n", 1.0},
      {"inside another resource's value", nullptr, "app.note:\tXft.dpi: 192\n", 1.0},
      {"no value", nullptr, "Xft.dpi:\n", 1.0},
      {"no colon", nullptr, "Xft.dpi 192\n", 1.0},
      {"not a number", nullptr, "Xft.dpi:\thigh\n", 1.0},
      {"a number with a tail", nullptr, "Xft.dpi:\t192dpi\n", 1.0},
      {"zero", nullptr, "Xft.dpi:\t0\n", 1.0},
      {"negative", nullptr, "Xft.dpi:\t-192\n", 1.0},
      {"a malformed line then a good one", nullptr, "Xft.dpi:\tx\nXft.dpi:\t192\n", 2.0},
      {"a good line then a malformed one", nullptr, "Xft.dpi:\t192\nXft.dpi:\tx\n", 2.0},
      {"a value too long to be a dpi", nullptr, "Xft.dpi:\t192.000000000000000000000000000000000\n", 1.0},
      {"GDK_SCALE wins", "2", "Xft.dpi:\t96\n", 2.0},
      {"GDK_SCALE 1 wins over a larger Xft.dpi", "1", desktop, 1.0},
      {"GDK_SCALE alone", "3", nullptr, 3.0},
      {"GDK_SCALE garbage: Xft.dpi", "two", desktop, 2.0},
      {"GDK_SCALE a fraction: Xft.dpi", "1.5", "Xft.dpi:\t144\n", 1.5},
      {"GDK_SCALE 0: Xft.dpi", "0", desktop, 2.0},
      {"GDK_SCALE negative: 1", "-2", nullptr, 1.0},
      {"GDK_SCALE with a tail: 1", "2x", nullptr, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(plat::x11DevicePerLogical(c.gdkScale, c.resources), c.devicePerLogical);
  }
}

// Without a viewport a Wayland buffer scale is an integer: the nearest, halves up, at least 1.
TEST(IntegerBufferScale, RoundsToTheNearestWithHalvesUpAndNeverBelowOne) {
  struct Case {
    double devicePerLogical;
    int32_t buffer;
  };
  const Case cases[] = {{1.0, 1}, {1.25, 1}, {1.49, 1}, {1.5, 2}, {1.75, 2}, {2.0, 2},
                        {2.5, 3}, {4.0, 4},  {0.5, 1},  {0.75, 1}, {8.0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.devicePerLogical);
    EXPECT_EQ(plat::integerBufferScale(c.devicePerLogical), c.buffer);
  }
}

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

// A key's events between passes, as a half hears them ('d' down, 'u' up),
// one string per gap before a pass; what each pass then reads. The half's own
// held state goes with the presses, as both halves keep it.
TEST(Taps, AKeyPressedAndLetGoBetweenTwoPassesIsHeldForExactlyOnePass) {
  struct Case {
    const char* name;
    std::vector<std::string> gaps;  // events before pass 1, 2, ...
    std::string seen;               // per pass: '1' held, '0' not
  };
  const Case cases[] = {
      {"a tap", {"du", "", ""}, "100"},
      {"two taps in one gap", {"dudu", ""}, "10"},
      {"a tap in each gap", {"du", "du", "du"}, "111"},
      {"held across passes, as ever", {"d", "", "u", ""}, "1100"},
      {"let go and pressed again in one gap", {"d", "ud", "", "u"}, "1110"},
      {"a press whose release comes with the next gap", {"d", "u", ""}, "100"},
      {"nothing", {"", ""}, "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::Presses presses;
    bool held = false;
    int32_t heldButtons = 0;
    std::string keysSeen, buttonsSeen;
    for (const std::string& gap : c.gaps) {
      for (const char e : gap) {
        held = e == 'd';
        heldButtons = held ? 2 : 0;
        if (held) {
          plat::notePress(presses, ::keyA);
          plat::noteButtonPress(presses, 2);
        }
      }
      plat::latchPresses(presses);
      uint8_t keys[keyCount] = {};
      keys[::keyA] = held ? 1 : 0;
      plat::addTappedKeys(presses, keys);
      keysSeen += keys[::keyA] == 1 ? '1' : '0';
      buttonsSeen += plat::withTappedButtons(presses, heldButtons) == 2 ? '1' : '0';
      keys[::keyA] = 0;
      for (int32_t i = 0; i < keyCount; ++i) ASSERT_EQ(keys[i], 0) << "no other key, code " << i;
    }
    EXPECT_EQ(keysSeen, c.seen) << "the key, pass by pass";
    EXPECT_EQ(buttonsSeen, c.seen) << "the right button, pass by pass";
  }
}

TEST(Taps, AKeyWithoutACodeIsNoTap) {
  plat::Presses presses;
  plat::notePress(presses, 0);
  plat::latchPresses(presses);
  uint8_t keys[keyCount] = {};
  plat::addTappedKeys(presses, keys);
  for (int32_t i = 0; i < keyCount; ++i) EXPECT_EQ(keys[i], 0) << "code " << i;
}

}  // namespace
