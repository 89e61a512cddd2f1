// present_wayland.cpp - showing the back buffer on native Wayland from shared
// memory the compositor reads: two wl_shm buffers on the window's own
// wl_surface, only the changed rows damaged, paced by frame callbacks.
//
// The back buffer stays in the platform's own memory, and each show copies
// into the frame (wl_shm buffer) the compositor has released the rows that
// frame lacks, then commits it. The back buffer is not drawn in shared memory
// itself: a compositor may read a committed buffer until it releases it, and
// wlroots' software renderer reads it in place at every repaint and releases
// it only when the next one is committed, so a frame drawn in the buffer
// shown would appear half-drawn. The copy is what the X server does for the
// X11 framebuffer; the frames alternate, so each lacks the rows changed at
// the last two shows.
//
// Everything made here lives on an event queue of our own (the registry,
// wl_shm, the buffers' release events, frame callbacks), through proxy
// wrappers of SDL's wl_display and wl_surface: SDL, which dispatches the
// display's default queue, never runs our handlers and we never run SDL's.
// While we wait, SDL's events are read into SDL's queue and SDL pumps them.
//
// LIMITATIONS: the frames are as big as the window; when a manager gives the
// window another size, the picture is scaled into them on the CPU (nearest
// pixel), every changed row of it, at several times the cost of a copy.
// Before SDL_syswm.h, which brings in Xlib and its macro None.
#include "presenter.h"

#include <SDL.h>         // Required for: SDL_PumpEvents, SDL_PeepEvents, window size
#include <SDL_syswm.h>   // Required for: SDL_GetWindowWMInfo (wl_display, wl_surface)
#include <poll.h>        // Required for: poll
#include <sys/mman.h>    // Required for: memfd_create, mmap
#include <unistd.h>      // Required for: ftruncate, close
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {
namespace {

constexpr int32_t frameCount = 2;
constexpr int waitSliceMs = 100;  // how soon a wait notices a quit
constexpr Color borderColor = 0xFFFFFFFFu;  // white in either byte order

// One wl_shm buffer the window shows.
struct ShmFrame {
  wl_buffer* buffer = nullptr;
  Color* pixels = nullptr;  // in the shared mapping
  bool held = false;        // committed and not yet released: the compositor may read it
  bool lacksAll = true;     // holds nothing of the current picture
};

// The frames, window-sized, in one shared mapping.
struct FrameSet {
  int fd = -1;
  void* mapping = nullptr;
  size_t bytes = 0;
  wl_shm_pool* pool = nullptr;
  ShmFrame frames[frameCount];
  int32_t width = 0;
  int32_t height = 0;
};

struct WaylandState {
  SDL_Window* window = nullptr;
  wl_display* display = nullptr;  // SDL's
  wl_event_queue* queue = nullptr;
  wl_display* displayProxy = nullptr;  // wrappers whose new objects land on our queue
  wl_surface* surfaceProxy = nullptr;
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
  bool damageInBuffer = false;  // wl_surface version 4: damage_buffer
  FrameSet set;
  int32_t next = 0;  // the frame that takes the next picture
  PictureRect at;    // where the picture sits in the frames
  // The picture rows the next frame lacks, besides those of the next show.
  RowRange nextLacks[maxRowRanges];
  int32_t nextLacksCount = 0;
  wl_callback* frameCallback = nullptr;  // asked with the last commit, not yet done
  bool damageAll = true;                 // the next commit shows the whole window anew
  bool broken = false;                   // the display failed: nothing more is shown
};

WaylandState way;

// --- Listeners ---------------------------------------------------------------------

void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (!way.shm && std::strcmp(interface, wl_shm_interface.name) == 0) {
    way.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  }
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

void onRelease(void* data, wl_buffer*) { static_cast<ShmFrame*>(data)->held = false; }

const wl_buffer_listener bufferListener = {onRelease};

void onFrameDone(void*, wl_callback* callback, uint32_t) {
  wl_callback_destroy(callback);
  if (way.frameCallback == callback) way.frameCallback = nullptr;
}

const wl_callback_listener frameListener = {onFrameDone};

// --- Waiting on the display ------------------------------------------------------------

// The display failed (a protocol error, the compositor gone): one line, and
// the toy ends as if its window were closed.
void noteBroken() {
  if (way.broken) return;
  way.broken = true;
  const int error = wl_display_get_error(way.display);
  std::fprintf(stderr, "brisomel: the Wayland display failed (%s); closing the window\n",
               std::strerror(error ? error : EPIPE));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

// A quit is waiting: a signal, SDL's quit or the window's close (SDL's
// events pumped first, left in its queue for the backend).
bool quitPending() {
  if (quitRequestedBySignal()) return true;
  SDL_PumpEvents();
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
  SDL_Event events[16];
  const int count = SDL_PeepEvents(events, 16, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < count; ++i) {
    if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
  }
  return false;
}

bool readyToShow() { return !way.frameCallback && !way.set.frames[way.next].held; }

// Waits until the last frame callback is done and the next frame released,
// reading the display in slices and ending early on a quit. False when it
// ended without (a quit, or the display failed).
bool waitUntilReady() {
  if (wl_display_dispatch_queue_pending(way.display, way.queue) < 0) return false;
  while (!readyToShow()) {
    // Our queue is empty once prepared; then reading is ours to do or cancel.
    while (wl_display_prepare_read_queue(way.display, way.queue) != 0) {
      if (wl_display_dispatch_queue_pending(way.display, way.queue) < 0) return false;
    }
    if (readyToShow()) {
      wl_display_cancel_read(way.display);
      break;
    }
    if (wl_display_flush(way.display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(way.display);
      return false;
    }
    pollfd fd{wl_display_get_fd(way.display), POLLIN, 0};
    const int ready = poll(&fd, 1, waitSliceMs);
    if (ready > 0) {
      if (wl_display_read_events(way.display) < 0) return false;
    } else {
      wl_display_cancel_read(way.display);
      if (ready < 0 && errno != EINTR) return false;
    }
    if (wl_display_dispatch_queue_pending(way.display, way.queue) < 0) return false;
    if (!readyToShow() && quitPending()) return false;
  }
  return true;
}

// --- The frames --------------------------------------------------------------------

void destroyFrames(FrameSet& set) {
  for (ShmFrame& f : set.frames) {
    if (f.buffer) wl_buffer_destroy(f.buffer);
  }
  if (set.pool) wl_shm_pool_destroy(set.pool);
  if (set.mapping) munmap(set.mapping, set.bytes);
  if (set.fd >= 0) close(set.fd);
  set = FrameSet{};
}

// Frames of width x height in a new shared mapping, in place of the old ones
// (the compositor may go on reading what it holds of those: only our side
// of their memory goes). On failure the old ones stay.
bool makeFrames(int32_t width, int32_t height, char* why, size_t whyCapacity) {
  FrameSet set;
  const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(Color);
  set.bytes = frameBytes * frameCount;
  set.fd = memfd_create("brisomel-frames", MFD_CLOEXEC);
  if (set.fd < 0 || ftruncate(set.fd, static_cast<off_t>(set.bytes)) != 0) {
    std::snprintf(why, whyCapacity, "no shared memory for the frames: %s", std::strerror(errno));
    destroyFrames(set);
    return false;
  }
  void* mapping = mmap(nullptr, set.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, set.fd, 0);
  if (mapping == MAP_FAILED) {
    std::snprintf(why, whyCapacity, "cannot map the frames' shared memory: %s", std::strerror(errno));
    destroyFrames(set);
    return false;
  }
  set.mapping = mapping;
  set.pool = wl_shm_create_pool(way.shm, set.fd, static_cast<int32_t>(set.bytes));
  set.width = width;
  set.height = height;
  destroyFrames(way.set);
  way.set = set;
  for (int32_t i = 0; i < frameCount; ++i) {
    ShmFrame& f = way.set.frames[i];  // where the release listener finds it
    f.pixels = static_cast<Color*>(mapping) + static_cast<size_t>(i) * (frameBytes / sizeof(Color));
    f.buffer = wl_shm_pool_create_buffer(way.set.pool, static_cast<int32_t>(static_cast<size_t>(i) * frameBytes),
                                         width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(f.buffer, &bufferListener, &f);
  }
  way.next = 0;
  way.damageAll = true;
  return true;
}

// Brings frame f up to the back buffer in picture rows `rows` (all of them
// when it lacks everything).
void copyRows(ShmFrame& f, const Surface& back, const RowRange* rows, int32_t count) {
  const bool fitted = way.set.width != back.width || way.set.height != back.height;
  if (f.lacksAll) {
    if (fitted) {
      drawFittedRows(back, f.pixels, way.set.width, way.at, 0, way.set.height, borderColor);
    } else {
      std::copy(back.pixels, back.pixels + static_cast<int64_t>(back.width) * back.height, f.pixels);
    }
    f.lacksAll = false;
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (fitted) {
      const RowRange shown = windowRowsShowing(rows[i], way.at, back.height);
      drawFittedRows(back, f.pixels, way.set.width, way.at, shown.top, shown.top + shown.rows, borderColor);
    } else {
      const int64_t from = static_cast<int64_t>(rows[i].top) * back.width;
      const int64_t length = static_cast<int64_t>(rows[i].rows) * back.width;
      std::copy(back.pixels + from, back.pixels + from + length, f.pixels + from);
    }
  }
}

void damageWindowRows(int32_t top, int32_t rows) {
  if (rows <= 0) return;
  if (way.damageInBuffer) {
    wl_surface_damage_buffer(way.surfaceProxy, 0, top, way.set.width, rows);
  } else {
    wl_surface_damage(way.surfaceProxy, 0, top, way.set.width, rows);  // buffer scale 1: the same
  }
}

// A show that did not reach the screen: what it changed is not known to be
// anywhere, so every frame takes the whole picture next time.
void forgetFrames() {
  for (ShmFrame& f : way.set.frames) f.lacksAll = true;
  way.damageAll = true;
}

// --- The presenter -------------------------------------------------------------

void closeWayland();

bool openWayland(SDL_Window* window, BackBufferHome& home, char* why, size_t whyCapacity) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return failWith(why, whyCapacity, "no window system information");
  if (info.subsystem != SDL_SYSWM_WAYLAND || !info.info.wl.display || !info.info.wl.surface) {
    std::snprintf(why, whyCapacity, "the window is not on a Wayland display");
    return false;
  }
  way = WaylandState{};
  way.window = window;
  way.display = info.info.wl.display;
  way.queue = wl_display_create_queue(way.display);
  way.displayProxy = static_cast<wl_display*>(wl_proxy_create_wrapper(way.display));
  way.surfaceProxy = static_cast<wl_surface*>(wl_proxy_create_wrapper(info.info.wl.surface));
  if (!way.queue || !way.displayProxy || !way.surfaceProxy) {
    std::snprintf(why, whyCapacity, "out of memory for the Wayland event queue");
    return false;
  }
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(way.displayProxy), way.queue);
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(way.surfaceProxy), way.queue);
  way.damageInBuffer =
      wl_proxy_get_version(reinterpret_cast<wl_proxy*>(way.surfaceProxy)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
  way.registry = wl_display_get_registry(way.displayProxy);
  wl_registry_add_listener(way.registry, &registryListener, nullptr);
  if (wl_display_roundtrip_queue(way.display, way.queue) < 0) {
    std::snprintf(why, whyCapacity, "the Wayland display failed: %s", std::strerror(wl_display_get_error(way.display)));
    return false;
  }
  if (!way.shm) {
    std::snprintf(why, whyCapacity, "the compositor offers no shared memory buffers (wl_shm)");
    return false;
  }
  const WindowSettings& ws = windowSettings();
  if (!makeFrames(ws.width, ws.height, why, whyCapacity)) return false;
  way.at = PictureRect{0, 0, ws.width, ws.height};
  home.pixels = nullptr;  // the platform's own memory (see the top of this file)
  home.order = PixelOrder::Bgra;  // XRGB8888: bytes B, G, R, unused
  return true;
}

void closeWayland() {
  if (way.frameCallback) wl_callback_destroy(way.frameCallback);
  destroyFrames(way.set);
  if (way.shm) wl_shm_destroy(way.shm);
  if (way.registry) wl_registry_destroy(way.registry);
  if (way.surfaceProxy) wl_proxy_wrapper_destroy(way.surfaceProxy);
  if (way.displayProxy) wl_proxy_wrapper_destroy(way.displayProxy);
  if (way.display) wl_display_flush(way.display);
  if (way.queue) wl_event_queue_destroy(way.queue);
  way = WaylandState{};
}

void showWayland(const Surface& back, const RowRange* changed, int32_t changedCount) {
  if (way.broken || !way.set.pool) return;
  if (!waitUntilReady()) {
    if (wl_display_get_error(way.display) != 0) noteBroken();
    forgetFrames();
    return;
  }
  // Nothing changed: the commit only asks for the next frame callback, so the
  // passes keep the display's pace, and both frames keep what they lack.
  if (changedCount > 0 || way.damageAll) {
    ShmFrame& f = way.set.frames[way.next];
    RowRange lacking[2 * maxRowRanges];
    copyRows(f, back, lacking, uniteRows(way.nextLacks, way.nextLacksCount, changed, changedCount, lacking));
    wl_surface_attach(way.surfaceProxy, f.buffer, 0, 0);
    const bool fitted = way.set.width != back.width || way.set.height != back.height;
    for (int32_t i = 0; i < (way.damageAll ? 0 : changedCount); ++i) {
      const RowRange shown = fitted ? windowRowsShowing(changed[i], way.at, back.height) : changed[i];
      damageWindowRows(shown.top, shown.rows);
    }
    if (way.damageAll) damageWindowRows(0, way.set.height);
    f.held = true;
    way.next = (way.next + 1) % frameCount;
    // The frame shown until now had the picture as last shown.
    std::copy(changed, changed + changedCount, way.nextLacks);
    way.nextLacksCount = changedCount;
    way.damageAll = false;
  }
  way.frameCallback = wl_surface_frame(way.surfaceProxy);
  wl_callback_add_listener(way.frameCallback, &frameListener, nullptr);
  wl_surface_commit(way.surfaceProxy);
  if (wl_display_flush(way.display) < 0 && errno != EAGAIN) noteBroken();
}

void showAgainWayland(const Surface& back) {
  way.damageAll = true;
  const RowRange all{0, back.height};
  showWayland(back, &all, 1);
}

void resizedWayland(const Surface& back) {
  if (way.broken || !way.window) return;
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(way.window, &width, &height);
  if (width <= 0 || height <= 0) return;
  if (width != way.set.width || height != way.set.height) {
    char why[160];
    if (!makeFrames(width, height, why, sizeof why)) {
      std::fprintf(stderr, "brisomel: the window's new size cannot be shown (%s); the picture stays as it was\n",
                   why);
      return;
    }
  }
  way.at = fitPicture(back.width, back.height, way.set.width, way.set.height);
  forgetFrames();
}

}  // namespace

const Presenter waylandPresenter = {
    "wayland", openWayland, closeWayland, showWayland, showAgainWayland, resizedWayland, true,
};

void fixWindowSizeOnWayland(SDL_Window* window) {
  // SDL 2.26 tells the compositor a window that is not resizable has equal
  // minimum and maximum sizes (its own size) whenever either is set, but only
  // once the window is shown: its xdg_toplevel is made then.
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  SDL_SetWindowMinimumSize(window, width, height);
  SDL_SetWindowMaximumSize(window, width, height);
}

}  // namespace plat
