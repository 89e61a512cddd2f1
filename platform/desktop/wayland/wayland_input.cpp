// wayland_input.cpp - the seat on native Wayland: the keys held, from the
// keyboard's evdev codes (scanCodeOfEvdev, key_codes.cpp), and those pressed
// and let go between two passes (taps.cpp); the pointer's position in picture
// pixels and its buttons; the cursor theme's default arrow over the window.
//
// Only events on the window's own surface count: the title bar a decoration
// plugin draws is another surface, and the plugin listens to the seat itself.
// The pointer's enter and leave say which surface its motion and buttons
// are on; the keyboard's, whether the keys are the window's.
#include <linux/input-event-codes.h>  // Required for: BTN_LEFT, BTN_RIGHT, BTN_MIDDLE
#include <unistd.h>                   // Required for: close
#include <wayland-cursor.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "wayland.h"

namespace plat {
namespace {

constexpr int cursorSize = 24;  // the themes' usual size, when XCURSOR_SIZE says none

// --- Keyboard ----------------------------------------------------------------------------

void onKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }

void setKey(uint32_t evdevCode, bool held) {
  const uint8_t pc = scanCodeOfEvdev(evdevCode);
  if (pc != 0) way.keys[pc] = held ? 1 : 0;
}

// The keys already held when the window gets the focus count as held.
void onKeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface* surface, wl_array* held) {
  if (surface != way.surface) return;
  std::memset(way.keys, 0, sizeof way.keys);
  const uint32_t* codes = static_cast<const uint32_t*>(held->data);
  for (size_t i = 0; i < held->size / sizeof(uint32_t); ++i) setKey(codes[i], true);
}

// Keys let go elsewhere are never seen here: none stays held.
void onKeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) { std::memset(way.keys, 0, sizeof way.keys); }

void onKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  setKey(key, pressed);
  if (pressed) notePress(way.presses, scanCodeOfEvdev(key));
}

void onModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener keyboardListener = {onKeymap, onKeyboardEnter, onKeyboardLeave,
                                               onKey,    onModifiers,     onRepeatInfo};

// --- Pointer -----------------------------------------------------------------------------

// Loading a theme reads every cursor in it (some 20 ms): done at the
// pointer's first enter, not while the window starts.
void loadCursor() {
  way.cursorTried = true;
  const char* sizeSetting = std::getenv("XCURSOR_SIZE");
  const int size = sizeSetting && std::atoi(sizeSetting) > 0 ? std::atoi(sizeSetting) : cursorSize;
  // XCURSOR_THEME names the user's theme; null: the default one (built in
  // when none is installed).
  way.cursorTheme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size, way.shm);
  if (!way.cursorTheme) return;
  wl_cursor* arrow = wl_cursor_theme_get_cursor(way.cursorTheme, "default");
  if (!arrow) arrow = wl_cursor_theme_get_cursor(way.cursorTheme, "left_ptr");
  if (!arrow || arrow->image_count == 0) return;
  way.cursorImage = arrow->images[0];
  way.cursorSurface = wl_compositor_create_surface(way.compositor);
  wl_surface_attach(way.cursorSurface, wl_cursor_image_get_buffer(way.cursorImage), 0, 0);
  wl_surface_damage(way.cursorSurface, 0, 0, static_cast<int32_t>(way.cursorImage->width),
                    static_cast<int32_t>(way.cursorImage->height));
  wl_surface_commit(way.cursorSurface);
}

void movePointer(wl_fixed_t x, wl_fixed_t y) {
  way.pointerX = wl_fixed_to_int(x);
  way.pointerY = wl_fixed_to_int(y);
}

// The plugin's title bar is a surface of ours too: the pointer entering it
// leaves the picture, and its motion and clicks are the plugin's.
void onPointerEnter(void*, wl_pointer* pointer, uint32_t serial, wl_surface* surface, wl_fixed_t x,
                    wl_fixed_t y) {
  way.pointerOnWindow = surface != nullptr && surface == way.surface;
  if (!way.pointerOnWindow) return;
  movePointer(x, y);
  if (!way.cursorTried) loadCursor();
  if (way.cursorImage && way.cursorSurface) {
    wl_pointer_set_cursor(pointer, serial, way.cursorSurface, static_cast<int32_t>(way.cursorImage->hotspot_x),
                          static_cast<int32_t>(way.cursorImage->hotspot_y));
  }
}

// A button held when the pointer left would never be seen let go. (While a
// button is held the compositor keeps the pointer on the window, outside it
// too: a drag goes on.)
void onPointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {
  way.pointerOnWindow = false;
  way.buttons = 0;
}

void onMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  if (way.pointerOnWindow) movePointer(x, y);
}

void onButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  if (!way.pointerOnWindow) return;
  const int32_t bit = button == BTN_LEFT ? 1 : button == BTN_RIGHT ? 2 : button == BTN_MIDDLE ? 4 : 0;
  const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
  way.buttons = pressed ? way.buttons | bit : way.buttons & ~bit;
  if (pressed) noteButtonPress(way.presses, bit);
}

void onAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}

// The seat is bound at version 4: the later pointer events never come.
wl_pointer_listener pointerEvents() {
  wl_pointer_listener l{};
  l.enter = onPointerEnter;
  l.leave = onPointerLeave;
  l.motion = onMotion;
  l.button = onButton;
  l.axis = onAxis;
  return l;
}

const wl_pointer_listener pointerListener = pointerEvents();

// --- Seat --------------------------------------------------------------------------------

// The seat's devices come and go (a keyboard plugged in, a virtual one made).
void onCapabilities(void*, wl_seat* seat, uint32_t caps) {
  const bool hasKeyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
  const bool hasPointer = caps & WL_SEAT_CAPABILITY_POINTER;
  if (hasKeyboard && !way.keyboard) {
    way.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(way.keyboard, &keyboardListener, nullptr);
  } else if (!hasKeyboard && way.keyboard) {
    wl_keyboard_destroy(way.keyboard);
    way.keyboard = nullptr;
    std::memset(way.keys, 0, sizeof way.keys);
  }
  if (hasPointer && !way.pointer) {
    way.pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(way.pointer, &pointerListener, nullptr);
  } else if (!hasPointer && way.pointer) {
    wl_pointer_destroy(way.pointer);
    way.pointer = nullptr;
    way.pointerOnWindow = false;
    way.buttons = 0;
  }
}

void onSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener seatListener = {onCapabilities, onSeatName};

}  // namespace

void bindSeat(wl_registry* registry, uint32_t name, uint32_t version) {
  if (way.seat) return;  // the first seat is the toy's
  way.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 4u)));
  wl_seat_add_listener(way.seat, &seatListener, nullptr);
}

void releaseInput() {
  if (way.keyboard) wl_keyboard_destroy(way.keyboard);
  if (way.pointer) wl_pointer_destroy(way.pointer);
  if (way.seat) wl_seat_destroy(way.seat);
  if (way.cursorSurface) wl_surface_destroy(way.cursorSurface);
  if (way.cursorTheme) wl_cursor_theme_destroy(way.cursorTheme);
  way.keyboard = nullptr;
  way.pointer = nullptr;
  way.seat = nullptr;
  way.cursorSurface = nullptr;
  way.cursorTheme = nullptr;
  way.cursorImage = nullptr;
}

void latchInput() { latchPresses(way.presses); }

void readKeysWayland(uint8_t* keys) {
  for (int32_t i = 0; i < keyCount; ++i) keys[i] |= way.keys[i];
  addTappedKeys(way.presses, keys);
}

int32_t mouseButtonsWayland() { return withTappedButtons(way.presses, way.buttons); }

void pointerWayland(int32_t* x, int32_t* y) {
  // Window pixels to picture pixels: the picture may be shown scaled.
  *x = way.pointerX;
  *y = way.pointerY;
  pointerToPicture(way.width, way.height, way.settings.width, way.settings.height, *x, *y);
}

}  // namespace plat
