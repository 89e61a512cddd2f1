// wl_input.c - keys and a pointer for the Wayland end-to-end tests: one
// virtual keyboard (a standard us keymap, uploaded once) and one virtual
// pointer on the compositor's seat, driven line by line from stdin.
//
// Run: brisomel_wl_input WIDTH HEIGHT (the output's size in pixels), with
// WAYLAND_DISPLAY naming the compositor. It prints "ready" once both devices
// exist, then reads commands and answers each with "ok" once the compositor
// has handled it (a round trip), or "error: ..." :
//   key CODE 1|0       an evdev key code (KEY_F1 = 59) pressed or released
//   button CODE 1|0    an evdev button code (BTN_LEFT = 272) pressed or released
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
#include <time.h>      // Required for: clock_gettime
#include <unistd.h>    // Required for: write, close

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>  // Required for: the keymap's text

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

struct Globals {
  struct wl_seat* seat;
  struct zwp_virtual_keyboard_manager_v1* keyboards;
  struct zwlr_virtual_pointer_manager_v1* pointers;
};

static void onGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
  (void)version;
  struct Globals* g = data;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !g->seat) {
    g->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  } else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    g->keyboards = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
  } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    g->pointers = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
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

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  const uint32_t width = (uint32_t)atoi(argv[1]), height = (uint32_t)atoi(argv[2]);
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
  if (!g.seat || !g.keyboards || !g.pointers) {
    printf("error: the compositor lacks a seat (%d), virtual keyboards (%d) or virtual pointers (%d)\n",
           g.seat != NULL, g.keyboards != NULL, g.pointers != NULL);
    return 1;
  }
  uint32_t keymapSize = 0;
  const int keymap = keymapFile(&keymapSize);
  if (keymap < 0) {
    printf("error: cannot make the us keymap (is xkb-data installed?)\n");
    return 1;
  }
  struct zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.keyboards, g.seat);
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymap, keymapSize);
  close(keymap);
  struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);
  if (wl_display_roundtrip(display) < 0) {
    printf("error: the compositor refused the devices\n");
    return 1;
  }
  printf("ready\n");

  char line[128];
  while (fgets(line, sizeof line, stdin)) {
    unsigned a = 0, b = 0;
    if (sscanf(line, "key %u %u", &a, &b) == 2) {
      zwp_virtual_keyboard_v1_key(keyboard, nowMs(), a,
                                  b ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    } else if (sscanf(line, "button %u %u", &a, &b) == 2) {
      zwlr_virtual_pointer_v1_button(pointer, nowMs(), a,
                                     b ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (sscanf(line, "move %u %u", &a, &b) == 2) {
      zwlr_virtual_pointer_v1_motion_absolute(pointer, nowMs(), a, b, width, height);
      zwlr_virtual_pointer_v1_frame(pointer);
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
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwp_virtual_keyboard_v1_destroy(keyboard);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
