// desktop_rules.cpp - the desktop backend's pure rules: which half the
// environment chooses, and the Wayland keyboard's evdev key codes as the
// toy's PC set-1 scan codes.
//
// The two numberings agree for most keys of the main block (evdev began as
// set 1), but not for the keys set 1 reaches through an E0 prefix (the arrows,
// the right-hand Ctrl and Alt, the keypad's Enter and /), nor for the Japanese
// and media keys: so every key is listed, none is assumed.
#include <linux/input-event-codes.h>  // Required for: KEY_*

#include <cstring>

#include "platform/internal.h"

namespace plat {
namespace {

bool named(const char* s) { return s && *s; }

// The first name of a comma-separated list is the one SDL tries first.
bool firstNameIs(const char* list, const char* name) {
  const size_t length = std::strlen(name);
  return std::strncmp(list, name, length) == 0 && (list[length] == '\0' || list[length] == ',');
}

struct EvdevKey {
  uint16_t evdev;
  ScanCode pc;
};

// A full 104/105-key PC keyboard plus the Japanese and media keys, as the X11
// half maps them.
constexpr EvdevKey evdevTable[] = {
    {KEY_ESC, keyEscape}, {KEY_1, key1}, {KEY_2, key2}, {KEY_3, key3}, {KEY_4, key4}, {KEY_5, key5},
    {KEY_6, key6}, {KEY_7, key7}, {KEY_8, key8}, {KEY_9, key9}, {KEY_0, key0}, {KEY_MINUS, keyMinus},
    {KEY_EQUAL, keyEquals}, {KEY_BACKSPACE, keyBackspace}, {KEY_TAB, keyTab}, {KEY_Q, keyQ}, {KEY_W, keyW},
    {KEY_E, keyE}, {KEY_R, keyR}, {KEY_T, keyT}, {KEY_Y, keyY}, {KEY_U, keyU}, {KEY_I, keyI}, {KEY_O, keyO},
    {KEY_P, keyP}, {KEY_LEFTBRACE, keyLeftBracket}, {KEY_RIGHTBRACE, keyRightBracket}, {KEY_ENTER, keyReturn},
    {KEY_LEFTCTRL, keyLeftCtrl}, {KEY_A, keyA}, {KEY_S, keyS}, {KEY_D, keyD}, {KEY_F, keyF}, {KEY_G, keyG},
    {KEY_H, keyH}, {KEY_J, keyJ}, {KEY_K, keyK}, {KEY_L, keyL}, {KEY_SEMICOLON, keySemicolon},
    {KEY_APOSTROPHE, keyApostrophe}, {KEY_GRAVE, keyGrave}, {KEY_LEFTSHIFT, keyLeftShift},
    {KEY_BACKSLASH, keyBackslash}, {KEY_Z, keyZ}, {KEY_X, keyX}, {KEY_C, keyC}, {KEY_V, keyV}, {KEY_B, keyB},
    {KEY_N, keyN}, {KEY_M, keyM}, {KEY_COMMA, keyComma}, {KEY_DOT, keyPeriod}, {KEY_SLASH, keySlash},
    {KEY_RIGHTSHIFT, keyRightShift}, {KEY_KPASTERISK, keyPadMultiply}, {KEY_LEFTALT, keyLeftAlt},
    {KEY_SPACE, keySpace}, {KEY_CAPSLOCK, keyCapsLock}, {KEY_F1, keyF1}, {KEY_F2, keyF2}, {KEY_F3, keyF3},
    {KEY_F4, keyF4}, {KEY_F5, keyF5}, {KEY_F6, keyF6}, {KEY_F7, keyF7}, {KEY_F8, keyF8}, {KEY_F9, keyF9},
    {KEY_F10, keyF10}, {KEY_NUMLOCK, keyNumLock}, {KEY_SCROLLLOCK, keyScrollLock}, {KEY_KP7, keyPad7},
    {KEY_KP8, keyPad8}, {KEY_KP9, keyPad9}, {KEY_KPMINUS, keyPadMinus}, {KEY_KP4, keyPad4}, {KEY_KP5, keyPad5},
    {KEY_KP6, keyPad6}, {KEY_KPPLUS, keyPadPlus}, {KEY_KP1, keyPad1}, {KEY_KP2, keyPad2}, {KEY_KP3, keyPad3},
    {KEY_KP0, keyPad0}, {KEY_KPDOT, keyPadPeriod}, {KEY_102ND, keyNonUsBackslash}, {KEY_F11, keyF11},
    {KEY_F12, keyF12}, {KEY_F13, keyF13}, {KEY_F14, keyF14}, {KEY_F15, keyF15},
    {KEY_KATAKANA, keyKatakana}, {KEY_KATAKANAHIRAGANA, keyKatakana}, {KEY_RO, keyRo},
    {KEY_HENKAN, keyHenkan}, {KEY_MUHENKAN, keyMuhenkan}, {KEY_YEN, keyYen}, {KEY_KPEQUAL, keyPadEquals},
    {KEY_PREVIOUSSONG, keyPreviousTrack}, {KEY_NEXTSONG, keyNextTrack}, {KEY_KPENTER, keyPadEnter},
    {KEY_RIGHTCTRL, keyRightCtrl}, {KEY_MUTE, keyMute}, {KEY_CALC, keyCalculator},
    {KEY_PLAYPAUSE, keyPlayPause}, {KEY_STOPCD, keyMediaStop}, {KEY_VOLUMEDOWN, keyVolumeDown},
    {KEY_VOLUMEUP, keyVolumeUp}, {KEY_HOMEPAGE, keyBrowserHome}, {KEY_KPCOMMA, keyPadComma},
    {KEY_KPSLASH, keyPadDivide}, {KEY_SYSRQ, keyPrintScreen}, {KEY_RIGHTALT, keyRightAlt},
    {KEY_PAUSE, keyPause}, {KEY_HOME, keyHome}, {KEY_UP, keyUp}, {KEY_PAGEUP, keyPageUp},
    {KEY_LEFT, keyLeft}, {KEY_RIGHT, keyRight}, {KEY_END, keyEnd}, {KEY_DOWN, keyDown},
    {KEY_PAGEDOWN, keyPageDown}, {KEY_INSERT, keyInsert}, {KEY_DELETE, keyDelete},
    {KEY_LEFTMETA, keyLeftSuper}, {KEY_RIGHTMETA, keyRightSuper}, {KEY_COMPOSE, keyMenu},
    {KEY_POWER, keyPower}, {KEY_SLEEP, keySleep},
};

}  // namespace

DesktopKind chooseDesktop(const char* videoDriver, const char* x11Display, const char* waylandDisplay) {
  if (named(videoDriver)) return firstNameIs(videoDriver, "wayland") ? DesktopKind::Wayland : DesktopKind::X11;
  if (named(x11Display)) return DesktopKind::X11;
  return named(waylandDisplay) ? DesktopKind::Wayland : DesktopKind::X11;
}

uint8_t scanCodeOfEvdev(uint32_t evdevCode) {
  for (const EvdevKey& k : evdevTable) {
    if (k.evdev == evdevCode) return k.pc;
  }
  return 0;
}

}  // namespace plat
