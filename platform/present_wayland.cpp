// present_wayland.cpp - showing the back buffer on native Wayland from shared
// memory the compositor reads: two wl_shm frames (XRGB8888) on a surface of
// our own, only the rows that changed damaged, paced by frame callbacks.
//
// The back buffer stays in the platform's own memory; each show copies into
// the frame the compositor has released the rows that frame lacks (those
// changed at the last two shows), damages the rows that changed and commits.
// The back buffer is not drawn in shared memory itself: a compositor may read
// a committed buffer until it releases it, and wlroots' software renderer
// reads it in place at every repaint and releases it only once the next one
// is committed, so a frame drawn in the buffer shown would appear half-drawn.
// The copy is the one the X server makes for the X11 framebuffer way.
//
// The frames usually go on a subsurface of the window's surface: SDL 2.26
// damages its own surface whole at every frame callback, which makes the
// compositor repaint (or upload) the whole window every frame. The subsurface
// takes no input, so SDL's surface beneath still gets the pointer; that
// surface holds a black backdrop the window's size, never seen. While nearly
// every row changes at every show (a full field) SDL's damage costs nothing
// more, and a compositor that does not skip what is hidden (wlroots' software
// renderer) would paint the backdrop under each row as well: then the frames
// go on SDL's surface itself, until the changes have stayed small a while.
// Rows the toy drew again the same (the help overlay, every pass) are
// compared with the frame shown and neither copied nor damaged.
//
// Everything made here lives on an event queue of our own (the registry and
// globals, our surface, the frames' release events, frame callbacks), through
// proxy wrappers of SDL's wl_display and wl_surface: SDL, which dispatches
// the display's default queue, never runs our handlers and we never run SDL's.
//
// LIMITATIONS: the frames are as big as the window; when a manager gives the
// window another size, the picture is scaled into them on the CPU (nearest
// pixel), at several times the cost of a copy.

// Before SDL_syswm.h, which brings in Xlib and its macros None and Status.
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
constexpr int waitSliceMs = 100;            // how soon a wait notices a quit
constexpr Color borderColor = 0xFFFFFFFFu;  // white in either byte order
// The frames go on SDL's surface when at least this share of the rows changed,
// and back on ours after this many shows that changed less.
constexpr int32_t mostRowsNumerator = 3, mostRowsDenominator = 4;
constexpr int32_t calmShowsToReturn = 30;

// One wl_shm buffer that shows the picture.
struct ShmFrame {
  wl_buffer* buffer = nullptr;
  Color* pixels = nullptr;  // in the shared mapping
  bool held = false;        // committed and not yet released: the compositor may read it
  bool lacksAll = true;     // holds nothing of the current picture
};

// The frames and the backdrop, window-sized, in one shared mapping.
struct FrameSet {
  int fd = -1;
  void* mapping = nullptr;
  size_t bytes = 0;
  wl_shm_pool* pool = nullptr;
  ShmFrame frames[frameCount];
  wl_buffer* backdrop = nullptr;  // for SDL's surface; never written: black
  int32_t width = 0;
  int32_t height = 0;
};

struct WaylandState {
  SDL_Window* window = nullptr;
  wl_display* display = nullptr;  // SDL's connection
  wl_event_queue* queue = nullptr;
  wl_display* displayProxy = nullptr;   // wrappers whose new objects land on our queue
  wl_surface* windowSurface = nullptr;  // SDL's surface
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
  wl_compositor* compositor = nullptr;
  wl_subcompositor* subcompositor = nullptr;
  wl_surface* surface = nullptr;  // ours, above SDL's
  wl_subsurface* subsurface = nullptr;
  FrameSet set;
  bool onWindowSurface = false;  // the frames go on SDL's surface (nearly every row changes)
  int32_t calmShows = 0;         // shows in a row that changed less, while on SDL's surface
  bool backdropShown = false;    // SDL's surface holds the backdrop of the frames' size
  int32_t next = 0;            // the frame that takes the next picture
  PictureRect at;              // where the picture sits in the frames
  // The picture rows the next frame lacks, besides those the next show changes.
  RowRange nextLacks[bandCapacity];
  int32_t nextLacksCount = 0;
  wl_callback* frameCallback = nullptr;  // asked with the last commit, not yet done
  bool damageAll = true;                 // the next commit shows the whole window anew
  bool broken = false;                   // the display failed: nothing more is shown
};

WaylandState way;

// --- Listeners ---------------------------------------------------------------------

void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto bind = [&](const wl_interface& wanted, uint32_t highest) {
    return wl_registry_bind(registry, name, &wanted, std::min(version, highest));
  };
  if (!way.shm && std::strcmp(interface, wl_shm_interface.name) == 0) {
    way.shm = static_cast<wl_shm*>(bind(wl_shm_interface, 1));
  } else if (!way.compositor && std::strcmp(interface, wl_compositor_interface.name) == 0) {
    way.compositor = static_cast<wl_compositor*>(bind(wl_compositor_interface, 4));
  } else if (!way.subcompositor && std::strcmp(interface, wl_subcompositor_interface.name) == 0) {
    way.subcompositor = static_cast<wl_subcompositor*>(bind(wl_subcompositor_interface, 1));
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
  std::fprintf(stderr, "brisomel: the Wayland display failed (%s); ending as if the window were closed\n",
               std::strerror(error ? error : EPIPE));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

// A quit is waiting: a signal, SDL's quit or the window's close (SDL's own
// events pumped first, and left in its queue for the backend).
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
// reading the display in slices; ends early on a quit. False when it ended
// without (a quit, or the display failed). The callbacks stop while the
// window is hidden: then this waits, waking ten times a second.
bool waitUntilReady() {
  if (wl_display_dispatch_queue_pending(way.display, way.queue) < 0) return false;
  while (!readyToShow()) {
    // Once prepared, our queue is empty and reading is ours to do or cancel.
    while (wl_display_prepare_read_queue(way.display, way.queue) != 0) {
      if (wl_display_dispatch_queue_pending(way.display, way.queue) < 0) return false;
    }
    if (readyToShow()) {
      wl_display_cancel_read(way.display);
      break;
    }
    // Requests the socket had no room for go out as soon as it has.
    const bool unsent = wl_display_flush(way.display) < 0;
    if (unsent && errno != EAGAIN) {
      wl_display_cancel_read(way.display);
      return false;
    }
    pollfd fd{wl_display_get_fd(way.display), static_cast<short>(unsent ? POLLIN | POLLOUT : POLLIN), 0};
    const int ready = poll(&fd, 1, waitSliceMs);
    if (ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR))) {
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
  if (set.backdrop) wl_buffer_destroy(set.backdrop);
  if (set.pool) wl_shm_pool_destroy(set.pool);
  if (set.mapping) munmap(set.mapping, set.bytes);
  if (set.fd >= 0) close(set.fd);
  set = FrameSet{};
}

void setRegion(void (*set)(wl_surface*, wl_region*), int32_t width, int32_t height) {
  wl_region* region = wl_compositor_create_region(way.compositor);
  if (width > 0 && height > 0) wl_region_add(region, 0, 0, width, height);
  set(way.surface, region);
  wl_region_destroy(region);
}

// Frames and a backdrop of width x height in a new shared mapping, in place
// of the old ones (the compositor may go on reading what it holds of those:
// only our side of their memory goes). On failure the old ones stay.
bool makeFrames(int32_t width, int32_t height, char* why, size_t whyCapacity) {
  FrameSet set;
  const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(Color);
  set.bytes = frameBytes * (frameCount + 1);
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
  auto bufferAt = [&](size_t index) {
    return wl_shm_pool_create_buffer(set.pool, static_cast<int32_t>(index * frameBytes), width, height,
                                     width * 4, WL_SHM_FORMAT_XRGB8888);
  };
  set.backdrop = bufferAt(frameCount);  // last: its pages are never touched on our side
  destroyFrames(way.set);
  way.set = set;
  for (int32_t i = 0; i < frameCount; ++i) {
    ShmFrame& f = way.set.frames[i];  // where the release listener finds it
    f.pixels = static_cast<Color*>(mapping) + static_cast<size_t>(i) * (frameBytes / sizeof(Color));
    f.buffer = bufferAt(static_cast<size_t>(i));
    wl_buffer_add_listener(f.buffer, &bufferListener, &f);
  }
  setRegion(wl_surface_set_opaque_region, width, height);
  way.backdropShown = false;
  way.next = 0;
  way.damageAll = true;
  return true;
}

bool isFitted(const Surface& back) { return way.set.width != back.width || way.set.height != back.height; }

// Brings frame f up to the back buffer in picture rows `rows` (all of them
// when it lacks everything).
void copyRows(ShmFrame& f, const Surface& back, const RowRange* rows, int32_t count) {
  const bool fitted = isFitted(back);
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

// The surface that shows the frames.
wl_surface* host() { return way.onWindowSurface ? way.windowSurface : way.surface; }

void damageRows(wl_surface* surface, int32_t top, int32_t rows) {
  if (rows <= 0) return;
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
    wl_surface_damage_buffer(surface, 0, top, way.set.width, rows);
  } else {
    wl_surface_damage(surface, 0, top, way.set.width, rows);  // buffer scale 1: the same
  }
}

// A show that did not reach the screen: what it changed is not known to be
// anywhere, so every frame takes the whole picture next time.
void forgetFrames() {
  for (ShmFrame& f : way.set.frames) f.lacksAll = true;
  way.damageAll = true;
}

// Gives SDL's surface the backdrop, once ours shows the picture: the window
// is mapped (and its subsurface shown) when its own surface first gets a
// buffer, and its size is that buffer's.
void showBackdrop() {
  wl_surface_attach(way.windowSurface, way.set.backdrop, 0, 0);
  damageRows(way.windowSurface, 0, way.set.height);
  wl_surface_commit(way.windowSurface);
  way.backdropShown = true;
}

int64_t rowCount(const RowRange* ranges, int32_t count) {
  int64_t rows = 0;
  for (int32_t i = 0; i < count; ++i) rows += ranges[i].rows;
  return rows;
}

// Whether this show moves the frames to the other surface (see the top of
// this file).
bool movesHost(int64_t changedRows, int32_t height) {
  const bool most = changedRows * mostRowsDenominator >= static_cast<int64_t>(height) * mostRowsNumerator;
  if (!way.onWindowSurface) return most;
  way.calmShows = most ? 0 : way.calmShows + 1;
  return way.calmShows >= calmShowsToReturn;
}

// After the frame went on the surface it moved to: the one it left shows
// nothing of ours (our surface goes; SDL's gets the backdrop back).
void leaveOldHost() {
  if (way.onWindowSurface) {
    wl_surface_attach(way.surface, nullptr, 0, 0);
    wl_surface_commit(way.surface);
    way.backdropShown = false;
  } else {
    showBackdrop();
  }
  way.calmShows = 0;
}

// --- The presenter -------------------------------------------------------------

bool openWayland(SDL_Window* window, BackBufferMemory& backMemory, char* why, size_t whyCapacity) {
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
  way.windowSurface = static_cast<wl_surface*>(wl_proxy_create_wrapper(info.info.wl.surface));
  if (!way.queue || !way.displayProxy || !way.windowSurface) {
    std::snprintf(why, whyCapacity, "out of memory for a Wayland event queue");
    return false;
  }
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(way.displayProxy), way.queue);
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(way.windowSurface), way.queue);
  way.registry = wl_display_get_registry(way.displayProxy);
  wl_registry_add_listener(way.registry, &registryListener, nullptr);
  if (wl_display_roundtrip_queue(way.display, way.queue) < 0) {
    std::snprintf(why, whyCapacity, "the Wayland display failed: %s", std::strerror(wl_display_get_error(way.display)));
    return false;
  }
  if (!way.shm || !way.compositor || !way.subcompositor) {
    std::snprintf(why, whyCapacity, "the compositor offers no %s",
                  !way.shm ? "shared-memory buffers (wl_shm)" : "subsurfaces (wl_subcompositor)");
    return false;
  }
  way.surface = wl_compositor_create_surface(way.compositor);
  way.subsurface = wl_subcompositor_get_subsurface(way.subcompositor, way.surface, way.windowSurface);
  wl_subsurface_set_desync(way.subsurface);  // our commits show at once, not with SDL's surface
  setRegion(wl_surface_set_input_region, 0, 0);  // the pointer goes through, to SDL's surface
  const WindowSettings& ws = windowSettings();
  if (!makeFrames(ws.width, ws.height, why, whyCapacity)) return false;
  way.at = PictureRect{0, 0, ws.width, ws.height};
  backMemory.pixels = nullptr;          // the platform's own memory (see the top of this file)
  backMemory.order = PixelOrder::Bgra;  // XRGB8888: bytes B, G, R, unused
  return true;
}

void closeWayland() {
  if (way.frameCallback) wl_callback_destroy(way.frameCallback);
  if (way.subsurface) wl_subsurface_destroy(way.subsurface);
  if (way.surface) wl_surface_destroy(way.surface);
  destroyFrames(way.set);
  if (way.subcompositor) wl_subcompositor_destroy(way.subcompositor);
  if (way.compositor) wl_compositor_destroy(way.compositor);
  if (way.shm) wl_shm_destroy(way.shm);
  if (way.registry) wl_registry_destroy(way.registry);
  if (way.windowSurface) wl_proxy_wrapper_destroy(way.windowSurface);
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
  // Of the rows that may have changed, those that did (the frame shown has
  // the picture as last shown).
  RowRange differing[bandCapacity];
  const ShmFrame& shown = way.set.frames[(way.next + frameCount - 1) % frameCount];
  int32_t differingCount = changedCount;
  if (way.damageAll || shown.lacksAll || isFitted(back)) {
    std::copy(changed, changed + changedCount, differing);
  } else {
    differingCount = keepDifferingRows(back.pixels, shown.pixels, back.width, changed, changedCount, differing);
  }
  // A whole-window show (the first, after a resize) says nothing of how much changes.
  const bool moving = !way.damageAll && movesHost(rowCount(differing, differingCount), back.height);
  if (moving) {
    way.onWindowSurface = !way.onWindowSurface;
    way.damageAll = true;  // the surface it moves to shows something else
  }
  // Nothing changed: the commit only asks for the next frame callback, so
  // the passes keep the display's pace, and the frames lack what they lacked.
  if (differingCount > 0 || way.damageAll) {
    ShmFrame& f = way.set.frames[way.next];
    RowRange lacking[2 * bandCapacity];
    copyRows(f, back, lacking, uniteRows(way.nextLacks, way.nextLacksCount, differing, differingCount, lacking));
    wl_surface_attach(host(), f.buffer, 0, 0);
    for (int32_t i = 0; i < (way.damageAll ? 0 : differingCount); ++i) {
      const RowRange rows = isFitted(back) ? windowRowsShowing(differing[i], way.at, back.height) : differing[i];
      damageRows(host(), rows.top, rows.rows);
    }
    if (way.damageAll) damageRows(host(), 0, way.set.height);
    f.held = true;
    way.next = (way.next + 1) % frameCount;
    // The frame shown until now had the picture as last shown.
    std::copy(differing, differing + differingCount, way.nextLacks);
    way.nextLacksCount = differingCount;
    way.damageAll = false;
  }
  way.frameCallback = wl_surface_frame(host());
  wl_callback_add_listener(way.frameCallback, &frameListener, nullptr);
  wl_surface_commit(host());
  if (moving || (!way.onWindowSurface && !way.backdropShown)) leaveOldHost();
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
  // least and greatest sizes (its own size) whenever either is set, but only
  // once the window is shown: its xdg_toplevel is made then.
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  SDL_SetWindowMinimumSize(window, width, height);
  SDL_SetWindowMaximumSize(window, width, height);
}

}  // namespace plat
