// key_codes.cpp - the keys as the toy numbers them (PC set-1 scan codes,
// platform.h's ScanCode), from each half's own numbering: SDL's scancodes on
// X11, and the Linux evdev codes a Wayland keyboard sends. No keymap is read
// on either: the toy wants a key's place, not its symbol.
//
// One table per numbering (they cannot be one: SDL numbers keys by their USB
// usage, evdev by the kernel's list), written side by side here so they stay
// the same keys. evdev and set 1 agree for most keys of the main block (evdev
// began as set 1), but not for the keys set 1 reaches through an E0 prefix
// (the arrows, the right-hand Ctrl and Alt, the keypad's Enter and /), nor for
// the Japanese and media keys: so every key is listed, none is assumed.
#include <SDL_scancode.h>             // Required for: SDL_SCANCODE_* (values only; no SDL call)
#include <linux/input-event-codes.h>  // Required for: KEY_*

#include "rules.h"

namespace plat {
namespace {

struct SdlKey {
  SDL_Scancode sdl;
  ScanCode pc;
};

// A full 104/105-key PC keyboard plus the Japanese and media keys. SDL names
// two keys twice: # beside Enter (non-US) is the US backslash's place, and
// Katakana is both LANG3 and INTERNATIONAL2.
constexpr SdlKey sdlTable[] = {
    {SDL_SCANCODE_ESCAPE, keyEscape}, {SDL_SCANCODE_1, key1}, {SDL_SCANCODE_2, key2},
    {SDL_SCANCODE_3, key3}, {SDL_SCANCODE_4, key4}, {SDL_SCANCODE_5, key5},
    {SDL_SCANCODE_6, key6}, {SDL_SCANCODE_7, key7}, {SDL_SCANCODE_8, key8},
    {SDL_SCANCODE_9, key9}, {SDL_SCANCODE_0, key0}, {SDL_SCANCODE_MINUS, keyMinus},
    {SDL_SCANCODE_EQUALS, keyEquals}, {SDL_SCANCODE_BACKSPACE, keyBackspace}, {SDL_SCANCODE_TAB, keyTab},
    {SDL_SCANCODE_Q, keyQ}, {SDL_SCANCODE_W, keyW}, {SDL_SCANCODE_E, keyE},
    {SDL_SCANCODE_R, keyR}, {SDL_SCANCODE_T, keyT}, {SDL_SCANCODE_Y, keyY},
    {SDL_SCANCODE_U, keyU}, {SDL_SCANCODE_I, keyI}, {SDL_SCANCODE_O, keyO},
    {SDL_SCANCODE_P, keyP}, {SDL_SCANCODE_LEFTBRACKET, keyLeftBracket}, {SDL_SCANCODE_RIGHTBRACKET, keyRightBracket},
    {SDL_SCANCODE_RETURN, keyReturn}, {SDL_SCANCODE_LCTRL, keyLeftCtrl}, {SDL_SCANCODE_A, keyA},
    {SDL_SCANCODE_S, keyS}, {SDL_SCANCODE_D, keyD}, {SDL_SCANCODE_F, keyF},
    {SDL_SCANCODE_G, keyG}, {SDL_SCANCODE_H, keyH}, {SDL_SCANCODE_J, keyJ},
    {SDL_SCANCODE_K, keyK}, {SDL_SCANCODE_L, keyL}, {SDL_SCANCODE_SEMICOLON, keySemicolon},
    {SDL_SCANCODE_APOSTROPHE, keyApostrophe}, {SDL_SCANCODE_GRAVE, keyGrave}, {SDL_SCANCODE_LSHIFT, keyLeftShift},
    {SDL_SCANCODE_BACKSLASH, keyBackslash}, {SDL_SCANCODE_NONUSHASH, keyBackslash}, {SDL_SCANCODE_Z, keyZ},
    {SDL_SCANCODE_X, keyX}, {SDL_SCANCODE_C, keyC}, {SDL_SCANCODE_V, keyV},
    {SDL_SCANCODE_B, keyB}, {SDL_SCANCODE_N, keyN}, {SDL_SCANCODE_M, keyM},
    {SDL_SCANCODE_COMMA, keyComma}, {SDL_SCANCODE_PERIOD, keyPeriod}, {SDL_SCANCODE_SLASH, keySlash},
    {SDL_SCANCODE_RSHIFT, keyRightShift}, {SDL_SCANCODE_KP_MULTIPLY, keyPadMultiply}, {SDL_SCANCODE_LALT, keyLeftAlt},
    {SDL_SCANCODE_SPACE, keySpace}, {SDL_SCANCODE_CAPSLOCK, keyCapsLock}, {SDL_SCANCODE_F1, keyF1},
    {SDL_SCANCODE_F2, keyF2}, {SDL_SCANCODE_F3, keyF3}, {SDL_SCANCODE_F4, keyF4},
    {SDL_SCANCODE_F5, keyF5}, {SDL_SCANCODE_F6, keyF6}, {SDL_SCANCODE_F7, keyF7},
    {SDL_SCANCODE_F8, keyF8}, {SDL_SCANCODE_F9, keyF9}, {SDL_SCANCODE_F10, keyF10},
    {SDL_SCANCODE_NUMLOCKCLEAR, keyNumLock}, {SDL_SCANCODE_SCROLLLOCK, keyScrollLock}, {SDL_SCANCODE_KP_7, keyPad7},
    {SDL_SCANCODE_KP_8, keyPad8}, {SDL_SCANCODE_KP_9, keyPad9}, {SDL_SCANCODE_KP_MINUS, keyPadMinus},
    {SDL_SCANCODE_KP_4, keyPad4}, {SDL_SCANCODE_KP_5, keyPad5}, {SDL_SCANCODE_KP_6, keyPad6},
    {SDL_SCANCODE_KP_PLUS, keyPadPlus}, {SDL_SCANCODE_KP_1, keyPad1}, {SDL_SCANCODE_KP_2, keyPad2},
    {SDL_SCANCODE_KP_3, keyPad3}, {SDL_SCANCODE_KP_0, keyPad0}, {SDL_SCANCODE_KP_PERIOD, keyPadPeriod},
    {SDL_SCANCODE_NONUSBACKSLASH, keyNonUsBackslash}, {SDL_SCANCODE_F11, keyF11}, {SDL_SCANCODE_F12, keyF12},
    {SDL_SCANCODE_F13, keyF13}, {SDL_SCANCODE_F14, keyF14}, {SDL_SCANCODE_F15, keyF15},
    {SDL_SCANCODE_LANG3, keyKatakana}, {SDL_SCANCODE_INTERNATIONAL2, keyKatakana},
    {SDL_SCANCODE_INTERNATIONAL1, keyRo}, {SDL_SCANCODE_INTERNATIONAL4, keyHenkan},
    {SDL_SCANCODE_INTERNATIONAL5, keyMuhenkan}, {SDL_SCANCODE_INTERNATIONAL3, keyYen},
    {SDL_SCANCODE_KP_EQUALS, keyPadEquals}, {SDL_SCANCODE_AUDIOPREV, keyPreviousTrack},
    {SDL_SCANCODE_AUDIONEXT, keyNextTrack}, {SDL_SCANCODE_KP_ENTER, keyPadEnter}, {SDL_SCANCODE_RCTRL, keyRightCtrl},
    {SDL_SCANCODE_MUTE, keyMute}, {SDL_SCANCODE_CALCULATOR, keyCalculator}, {SDL_SCANCODE_AUDIOPLAY, keyPlayPause},
    {SDL_SCANCODE_AUDIOSTOP, keyMediaStop}, {SDL_SCANCODE_VOLUMEDOWN, keyVolumeDown},
    {SDL_SCANCODE_VOLUMEUP, keyVolumeUp}, {SDL_SCANCODE_AC_HOME, keyBrowserHome}, {SDL_SCANCODE_KP_COMMA, keyPadComma},
    {SDL_SCANCODE_KP_DIVIDE, keyPadDivide}, {SDL_SCANCODE_PRINTSCREEN, keyPrintScreen}, {SDL_SCANCODE_RALT, keyRightAlt},
    {SDL_SCANCODE_PAUSE, keyPause}, {SDL_SCANCODE_HOME, keyHome}, {SDL_SCANCODE_UP, keyUp},
    {SDL_SCANCODE_PAGEUP, keyPageUp}, {SDL_SCANCODE_LEFT, keyLeft}, {SDL_SCANCODE_RIGHT, keyRight},
    {SDL_SCANCODE_END, keyEnd}, {SDL_SCANCODE_DOWN, keyDown}, {SDL_SCANCODE_PAGEDOWN, keyPageDown},
    {SDL_SCANCODE_INSERT, keyInsert}, {SDL_SCANCODE_DELETE, keyDelete}, {SDL_SCANCODE_LGUI, keyLeftSuper},
    {SDL_SCANCODE_RGUI, keyRightSuper}, {SDL_SCANCODE_APPLICATION, keyMenu}, {SDL_SCANCODE_POWER, keyPower},
    {SDL_SCANCODE_SLEEP, keySleep},
};

struct EvdevKey {
  uint16_t evdev;
  ScanCode pc;
};

// The same keys in evdev's numbering (Katakana twice, as above).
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

uint8_t scanCodeOfSdl(int32_t sdlScancode) {
  for (const SdlKey& k : sdlTable) {
    if (k.sdl == sdlScancode) return k.pc;
  }
  return 0;
}

uint8_t scanCodeOfEvdev(uint32_t evdevCode) {
  for (const EvdevKey& k : evdevTable) {
    if (k.evdev == evdevCode) return k.pc;
  }
  return 0;
}

}  // namespace plat
