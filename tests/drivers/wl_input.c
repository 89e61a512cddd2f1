// wl_input.c - keys and a pointer for the Wayland end-to-end tests: one
// virtual keyboard (a standard us keymap, uploaded once) and one virtual
// pointer on the compositor's seat, driven line by line from stdin. On KWin,
// which offers neither, its fake-input protocol instead (KWin's own keymap).
//
// Run: brisomel_wl_input WIDTH HEIGHT (the output's size in pixels), with
// WAYLAND_DISPLAY naming the compositor. It prints "ready" once both devices
// exist, then reads commands and answers each with "ok" once the compositor
// has handled it (a round trip), or "error: ..." :
//   key CODE 1|0       an evdev key code (KEY_F1 = 59) pressed or released
//   tap CODE US        the key pressed and released US microseconds apart
//                      (0: both in one flush)
//   button CODE 1|0    an evdev button code (BTN_LEFT = 272) pressed or released
//   click CODE         the button pressed and released in one flush
//   move X Y           the pointer to output pixel (X, Y)
// End of input ends it (the devices go with the connection).
//
// NOTE: the keyboard must carry a full keymap: SDL's Wayland keymap code
// crashed on the small one-key-per-run keymaps other tools upload.
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>  // Required for: memfd_create
#include <time.h>      // Required for: clock_gettime, nanosleep
#include <unistd.h>    // Required for: write, close

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>  // Required for: the keymap's text

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

struct Globals {
  struct wl_seat* seat;
  struct zwp_virtual_keyboard_manager_v1* keyboards;
  struct zwlr_virtual_pointer_manager_v1* pointers;
  struct org_kde_kwin_fake_input* fakeInput;  // version 4: keys too
};

static void onGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
  struct Globals* g = data;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !g->seat) {
    g->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  } else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    g->keyboards = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
  } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    g->pointers = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  } else if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    g->fakeInput = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
  }
}

static void onGlobalRemove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

static uint32_t nowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

// The us layout of a pc105 keyboard, as text in a sealed memory file; -1 on failure.
static int keymapFile(uint32_t* size) {
  struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context) return -1;
  const struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
  struct xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
  int fd = text ? memfd_create("brisomel-keymap", MFD_CLOEXEC) : -1;
  if (fd >= 0) {
    const size_t length = strlen(text) + 1;  // the compositor reads it as a C string
    if (write(fd, text, length) != (ssize_t)length) {
      close(fd);
      fd = -1;
    }
    *size = (uint32_t)length;
  }
  free(text);
  if (keymap) xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  return fd;
}

// What the commands drive: a virtual keyboard and pointer, or KWin's fake input.
struct Devices {
  struct zwp_virtual_keyboard_v1* keyboard;
  struct zwlr_virtual_pointer_v1* pointer;
  struct org_kde_kwin_fake_input* fake;
  uint32_t width, height;  // the output's, for absolute motion
};

// The virtual keyboard with the us keymap and the virtual pointer; an error text on failure.
static const char* makeVirtualDevices(const struct Globals* g, struct Devices* d) {
  uint32_t keymapSize = 0;
  const int keymap = keymapFile(&keymapSize);
  if (keymap < 0) return "cannot make the us keymap (is xkb-data installed?)";
  d->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g->keyboards, g->seat);
  zwp_virtual_keyboard_v1_keymap(d->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymap, keymapSize);
  close(keymap);
  d->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g->pointers, g->seat);
  return NULL;
}

static void sendKey(const struct Devices* d, uint32_t code, uint32_t pressed) {
  const uint32_t state = pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED;
  if (d->fake) {
    org_kde_kwin_fake_input_keyboard_key(d->fake, code, state);
  } else {
    zwp_virtual_keyboard_v1_key(d->keyboard, nowMs(), code, state);
  }
}

static void sendButton(const struct Devices* d, uint32_t code, uint32_t pressed) {
  const uint32_t state = pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
  if (d->fake) {
    org_kde_kwin_fake_input_button(d->fake, code, state);
  } else {
    zwlr_virtual_pointer_v1_button(d->pointer, nowMs(), code, state);
    zwlr_virtual_pointer_v1_frame(d->pointer);
  }
}

static void sendMove(const struct Devices* d, uint32_t x, uint32_t y) {
  if (d->fake) {
    org_kde_kwin_fake_input_pointer_motion_absolute(d->fake, wl_fixed_from_int((int)x), wl_fixed_from_int((int)y));
  } else {
    zwlr_virtual_pointer_v1_motion_absolute(d->pointer, nowMs(), x, y, d->width, d->height);
    zwlr_virtual_pointer_v1_frame(d->pointer);
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  struct Devices d = {NULL, NULL, NULL, (uint32_t)atoi(argv[1]), (uint32_t)atoi(argv[2])};
  setvbuf(stdout, NULL, _IOLBF, 0);
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    printf("error: cannot connect to the Wayland display\n");
    return 1;
  }
  struct Globals g = {0};
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, &g);
  wl_display_roundtrip(display);
  if (g.seat && g.keyboards && g.pointers) {
    const char* error = makeVirtualDevices(&g, &d);
    if (error) {
      printf("error: %s\n", error);
      return 1;
    }
  } else if (g.fakeInput) {
    org_kde_kwin_fake_input_authenticate(g.fakeInput, "brisomel tests", "the end-to-end tests press keys");
    d.fake = g.fakeInput;
  } else {
    printf("error: the compositor lacks a seat (%d), virtual keyboards (%d) or virtual pointers (%d), "
           "and fake input (version 4)\n",
           g.seat != NULL, g.keyboards != NULL, g.pointers != NULL);
    return 1;
  }
  if (wl_display_roundtrip(display) < 0) {
    printf("error: the compositor refused the devices\n");
    return 1;
  }
  printf("ready\n");

  char line[128];
  while (fgets(line, sizeof line, stdin)) {
    unsigned a = 0, b = 0;
    if (sscanf(line, "key %u %u", &a, &b) == 2) {
      sendKey(&d, a, b);
    } else if (sscanf(line, "tap %u %u", &a, &b) == 2) {
      sendKey(&d, a, 1);
      if (b > 0) {
        wl_display_flush(display);
        const struct timespec pause = {b / 1000000u, (long)(b % 1000000u) * 1000};
        nanosleep(&pause, NULL);
      }
      sendKey(&d, a, 0);
    } else if (sscanf(line, "button %u %u", &a, &b) == 2) {
      sendButton(&d, a, b);
    } else if (sscanf(line, "click %u", &a) == 1) {
      sendButton(&d, a, 1);
      sendButton(&d, a, 0);
    } else if (sscanf(line, "move %u %u", &a, &b) == 2) {
      sendMove(&d, a, b);
    } else {
      printf("error: unknown command %s", line);
      continue;
    }
    if (wl_display_roundtrip(display) < 0) {
      printf("error: the connection to the compositor broke\n");
      return 1;
    }
    printf("ok\n");
  }
  if (d.pointer) zwlr_virtual_pointer_v1_destroy(d.pointer);
  if (d.keyboard) zwp_virtual_keyboard_v1_destroy(d.keyboard);
  if (d.fake) org_kde_kwin_fake_input_destroy(d.fake);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
