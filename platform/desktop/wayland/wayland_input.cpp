// wayland_input.cpp - the seat on native Wayland: the keys held, from the
// keyboard's evdev codes (scanCodeOfEvdev, key_codes.cpp), and those pressed
// and let go between two passes (taps.cpp); the pointer's position in picture
// pixels and its buttons; the cursor theme's default arrow over the window,
// at the desktop's scale (cursorLoadSize, mapCursorImage: desktop_rules.cpp).
//
// Only events on the window's own surface count: the title bar a decoration
// plugin draws is another surface, and the plugin listens to the seat itself.
// The pointer's enter and leave say which surface its motion and buttons
// are on; the keyboard's, whether the keys are the window's.
#include <linux/input-event-codes.h>  // Required for: BTN_LEFT, BTN_RIGHT, BTN_MIDDLE
#include <unistd.h>                   // Required for: close
#include <viewporter-client-protocol.h>  // Required for: wp_viewport (a cursor at a fractional scale)
#include <wayland-cursor.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wayland.h"

namespace plat {
namespace {

// --- Keyboard ----------------------------------------------------------------------------

void onKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }

void setKey(uint32_t evdevCode, bool held) {
  const uint8_t pc = scanCodeOfEvdev(evdevCode);
  if (pc != 0) way.seat.keys[pc] = held ? 1 : 0;
}

// The keys already held when the window gets the focus count as held.
void onKeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface* surface, wl_array* held) {
  if (surface != way.window.surface) return;
  std::memset(way.seat.keys, 0, sizeof way.seat.keys);
  const uint32_t* codes = static_cast<const uint32_t*>(held->data);
  for (size_t i = 0; i < held->size / sizeof(uint32_t); ++i) setKey(codes[i], true);
}

// Keys let go elsewhere are never seen here: none stays held.
void onKeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {
  std::memset(way.seat.keys, 0, sizeof way.seat.keys);
}

void onKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  setKey(key, pressed);
  if (pressed) notePress(way.seat.presses, scanCodeOfEvdev(key));
}

void onModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener keyboardListener = {
    .keymap = onKeymap,
    .enter = onKeyboardEnter,
    .leave = onKeyboardLeave,
    .key = onKey,
    .modifiers = onModifiers,
    .repeat_info = onRepeatInfo,
};

// --- Pointer -----------------------------------------------------------------------------

// The theme's arrow at `size` device pixels; false (and nothing kept) when
// the theme or its arrow is missing.
bool loadTheme(int32_t size) {
  WaylandSeat& seat = way.seat;
  if (seat.cursorTheme) wl_cursor_theme_destroy(seat.cursorTheme);
  seat.cursorImage = nullptr;
  // XCURSOR_THEME names the user's theme; null: the default one (built in
  // when none is installed).
  seat.cursorTheme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size, way.connection.shm);
  if (!seat.cursorTheme) return false;
  wl_cursor* arrow = wl_cursor_theme_get_cursor(seat.cursorTheme, "default");
  if (!arrow) arrow = wl_cursor_theme_get_cursor(seat.cursorTheme, "left_ptr");
  if (!arrow || arrow->image_count == 0) return false;
  seat.cursorImage = arrow->images[0];
  return true;
}

CursorMapping mappingOf(const wl_cursor_image* image, double devicePerLogical) {
  return mapCursorImage(static_cast<int32_t>(image->width), static_cast<int32_t>(image->height),
                        static_cast<int32_t>(image->hotspot_x), static_cast<int32_t>(image->hotspot_y),
                        devicePerLogical, way.connection.viewporter != nullptr);
}

// The image on the cursor's surface with its buffer scale, or its viewport's
// destination (unset again when the scale becomes a whole one).
void attachCursor() {
  WaylandSeat& seat = way.seat;
  const CursorMapping& m = seat.cursorMapping;
  if (m.destinationWidth > 0 && !seat.cursorViewport) {
    seat.cursorViewport = wp_viewporter_get_viewport(way.connection.viewporter, seat.cursorSurface);
  }
  if (seat.cursorViewport) wp_viewport_set_destination(seat.cursorViewport, m.destinationWidth, m.destinationHeight);
  wl_surface_set_buffer_scale(seat.cursorSurface, m.bufferScale);
  wl_surface_attach(seat.cursorSurface, wl_cursor_image_get_buffer(seat.cursorImage), 0, 0);
  wl_surface_damage(seat.cursorSurface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(seat.cursorSurface);
}

// The arrow at the desktop's scale. Loading a theme reads every cursor in it
// (some 20 ms): done at the pointer's first enter, not while the window
// starts, and again only when the scale changes.
void loadCursor() {
  WaylandSeat& seat = way.seat;
  seat.cursorTried = true;
  const double scale = desktopDevicePerLogicalNow();
  seat.cursorDevicePerLogical = scale;
  const char* sizeSetting = std::getenv("XCURSOR_SIZE");
  bool loaded = loadTheme(cursorLoadSize(sizeSetting, scale));
  if (loaded) seat.cursorMapping = mappingOf(seat.cursorImage, scale);
  // A size the theme has at no scale it can be shown at: its scale-1
  // arrow, which the compositor enlarges.
  if (loaded && !seat.cursorMapping.shown) {
    loaded = loadTheme(cursorLoadSize(sizeSetting, 1.0));
    if (loaded) seat.cursorMapping = mappingOf(seat.cursorImage, 1.0);
  }
  if (loaded && !seat.cursorSurface) seat.cursorSurface = wl_compositor_create_surface(way.connection.compositor);
  if (loaded) {
    attachCursor();
  } else if (seat.cursorSurface) {
    // The old theme's buffer went with it: no image rather than a freed one.
    wl_surface_attach(seat.cursorSurface, nullptr, 0, 0);
    wl_surface_commit(seat.cursorSurface);
  }
}

void setCursor() {
  const WaylandSeat& seat = way.seat;
  if (!seat.pointer || !seat.cursorImage || !seat.cursorSurface) return;
  wl_pointer_set_cursor(seat.pointer, seat.enterSerial, seat.cursorSurface, seat.cursorMapping.hotspotX,
                        seat.cursorMapping.hotspotY);
}

void movePointer(wl_fixed_t x, wl_fixed_t y) {
  way.seat.pointerX = wl_fixed_to_int(x);
  way.seat.pointerY = wl_fixed_to_int(y);
}

// The plugin's title bar is a surface of ours too: the pointer entering it
// leaves the picture, and its motion and clicks are the plugin's.
void onPointerEnter(void*, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x,
                    wl_fixed_t y) {
  way.seat.pointerOnWindow = surface != nullptr && surface == way.window.surface;
  if (!way.seat.pointerOnWindow) return;
  movePointer(x, y);
  way.seat.enterSerial = serial;
  if (!way.seat.cursorTried) loadCursor();
  setCursor();
}

// A button held when the pointer left would never be seen let go. (While a
// button is held the compositor keeps the pointer on the window, outside it
// too: a drag goes on.)
void onPointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {
  way.seat.pointerOnWindow = false;
  way.seat.buttons = 0;
}

void onMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  if (way.seat.pointerOnWindow) movePointer(x, y);
}

void onButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  WaylandSeat& seat = way.seat;
  if (!seat.pointerOnWindow) return;
  const int32_t bit = button == BTN_LEFT ? 1 : button == BTN_RIGHT ? 2 : button == BTN_MIDDLE ? 4 : 0;
  const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
  seat.buttons = pressed ? seat.buttons | bit : seat.buttons & ~bit;
  if (pressed) noteButtonPress(seat.presses, bit);
}

void onAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}

// The seat is bound at version 4: the later pointer events never come.
const wl_pointer_listener pointerListener = {
    .enter = onPointerEnter,
    .leave = onPointerLeave,
    .motion = onMotion,
    .button = onButton,
    .axis = onAxis,
    .frame = nullptr,
    .axis_source = nullptr,
    .axis_stop = nullptr,
    .axis_discrete = nullptr,
    .axis_value120 = nullptr,
};

// --- Seat --------------------------------------------------------------------------------

// The seat's devices come and go (a keyboard plugged in, a virtual one made).
void onCapabilities(void*, wl_seat* seat, uint32_t caps) {
  const bool hasKeyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
  const bool hasPointer = caps & WL_SEAT_CAPABILITY_POINTER;
  if (hasKeyboard && !way.seat.keyboard) {
    way.seat.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(way.seat.keyboard, &keyboardListener, nullptr);
  } else if (!hasKeyboard && way.seat.keyboard) {
    wl_keyboard_destroy(way.seat.keyboard);
    way.seat.keyboard = nullptr;
    std::memset(way.seat.keys, 0, sizeof way.seat.keys);
  }
  if (hasPointer && !way.seat.pointer) {
    way.seat.pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(way.seat.pointer, &pointerListener, nullptr);
  } else if (!hasPointer && way.seat.pointer) {
    wl_pointer_destroy(way.seat.pointer);
    way.seat.pointer = nullptr;
    way.seat.pointerOnWindow = false;
    way.seat.buttons = 0;
  }
}

void onSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener seatListener = {.capabilities = onCapabilities, .name = onSeatName};

}  // namespace

void bindSeat(wl_registry* registry, uint32_t name, uint32_t version) {
  if (way.seat.wlSeat) return;  // the first seat is the toy's
  way.seat.wlSeat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 4u)));
  wl_seat_add_listener(way.seat.wlSeat, &seatListener, nullptr);
}

void releaseInput() {
  WaylandSeat& seat = way.seat;
  if (seat.keyboard) wl_keyboard_destroy(seat.keyboard);
  if (seat.pointer) wl_pointer_destroy(seat.pointer);
  if (seat.wlSeat) wl_seat_destroy(seat.wlSeat);
  if (seat.cursorViewport) wp_viewport_destroy(seat.cursorViewport);
  if (seat.cursorSurface) wl_surface_destroy(seat.cursorSurface);
  if (seat.cursorTheme) wl_cursor_theme_destroy(seat.cursorTheme);
  seat.keyboard = nullptr;
  seat.pointer = nullptr;
  seat.wlSeat = nullptr;
  seat.cursorViewport = nullptr;
  seat.cursorSurface = nullptr;
  seat.cursorTheme = nullptr;
  seat.cursorImage = nullptr;
}

// The new cursor goes on the same surface; set again (its hot spot may have
// moved) while the pointer is on the window.
void followCursorScale() {
  WaylandSeat& seat = way.seat;
  if (!seat.cursorTried || desktopDevicePerLogicalNow() == seat.cursorDevicePerLogical) return;
  loadCursor();
  if (seat.pointerOnWindow) setCursor();
}

void latchInput() { latchPresses(way.seat.presses); }

void readKeysWayland(uint8_t* keys) {
  for (int32_t i = 0; i < keyCount; ++i) keys[i] |= way.seat.keys[i];
  addTappedKeys(way.seat.presses, keys);
}

int32_t mouseButtonsWayland() { return withTappedButtons(way.seat.presses, way.seat.buttons); }

void pointerWayland(int32_t* x, int32_t* y) {
  // Window pixels to picture pixels: the picture may be shown scaled.
  *x = way.seat.pointerX;
  *y = way.seat.pointerY;
  pointerToPicture(way.window.width, way.window.height, way.window.settings.width, way.window.settings.height, *x, *y);
}

}  // namespace plat
