// wayland_window.cpp - the backend on native Wayland (backend.h's record
// waylandBackend), our own client: the window (xdg-shell through libdecor:
// the compositor's own title bar where it offers one, else the plugin's),
// its configures, the waits, and the backend's members. The connection is in
// wayland_connection.cpp, the scale in wayland_scale.cpp, input in
// wayland_input.cpp, presenting in wayland_present.cpp. SDL's video is never
// started here.
//
// IMPLEMENTS: every member of the contract; a window of another size given
// by the compositor (tiled, fullscreen, floating where the compositor draws
// the frame: the picture fitted, the pointer mapped back, the toy's own size
// still asked for); title bars, the compositor's or libdecor's plugin's; keys
// and buttons pressed and let go between two passes held for one pass
// (taps.cpp), also those that come while present waits; a lost compositor
// met as an end with status 1 (endForLostDisplay); pointer motion and
// buttons counted only while the pointer is on the window's own surface, not
// the plugin's title bar (wayland_input.cpp); the outputs' scale, integer
// (the buffer scale) or, where the compositor offers fractional scales and a
// viewporter, fractional (a viewport), also when it changes at run time, and
// the cursor at that scale (wayland_input.cpp).
// LACKS: the window's icon (xdg-shell has none: the desktop entry names it);
// a floating size of the compositor's own where libdecor's plugin draws the
// frame (libdecor clamps it to the toy's size; no such desktop was seen to
// give one).
// READS: WAYLAND_DISPLAY (through libwayland), LIBDECOR_PLUGIN_DIR,
// BRISOMEL_SCALE, BRISOMEL_PRESENT (only to say it has no effect),
// XCURSOR_THEME and XCURSOR_SIZE (wayland_input.cpp).
//
// The window asks for the toy's size as its least and greatest, so tiling
// managers float it. Each configure is answered at once, also while the toy
// waits inactive: new frames of the size given, the last picture in them
// (fitted, with a white border, when the size is not the toy's).
//
// The first frame is shown without waiting for the window to be activated
// (a compositor may activate a window only once it is mapped); from then on
// the toy stands still while the compositor says the window is not the
// active one, asleep until the display or a signal has something for it.
#include <dirent.h>  // Required for: opendir (the decoration plugins)
#include <libdecor.h>
#include <pthread.h>                    // Required for: pthread_create (the start beside the fonts)
#include <xdg-shell-client-protocol.h>  // Required for: xdg_toplevel_set_min_size (the size asked for)

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/signals/quit_signals.h"
#include "platform/text/text.h"
#include "wayland.h"

namespace plat {

WaylandClient way;

namespace {

constexpr int64_t firstConfigureTimeoutNs = 10000000000;  // a compositor that never answers

// --- The window --------------------------------------------------------------------------

void onDecorError(libdecor*, libdecor_error error, const char* message) {
  WaylandWindow& w = way.window;
  std::snprintf(w.decorError, sizeof w.decorError, "%s", message ? message : "no reason given");
  if (error == LIBDECOR_ERROR_COMPOSITOR_INCOMPATIBLE) w.quit = true;
}

// The toy's own window size: its request to the desktop, least and
// greatest; where that does not fit the output's room, the largest size
// within it with the same aspect (said once for each new fit).
void ownSize(int& width, int& height) {
  WaylandWindow& w = way.window;
  const int wantedW = static_cast<int>(w.settings.width * w.settings.xRate);
  const int wantedH = static_cast<int>(w.settings.height * w.settings.yRate);
  int32_t roomW = 0, roomH = 0;
  outputRoom(roomW, roomH);
  const WindowFit fit = fitWindowToRoom(wantedW, wantedH, wantedW, wantedH, roomW, roomH);
  if (fit.fitted && (fit.width != w.saidFitWidth || fit.height != w.saidFitHeight)) {
    std::fprintf(stderr, "brisomel: the window (%d x %d) does not fit the output's %d x %d; shown at %d x %d\n",
                 wantedW, wantedH, roomW, roomH, fit.width, fit.height);
    w.saidFitWidth = fit.width;
    w.saidFitHeight = fit.height;
  }
  width = fit.width;
  height = fit.height;
}

// Whether libdecor's plugin draws a frame of its own around the picture (a
// title bar, a shadow), or the compositor draws the window's frame.
bool clientSideFrame(libdecor_frame* frame) {
  int x = 0, y = 0;
  libdecor_frame_translate_coordinate(frame, 0, 0, &x, &y);
  return x != 0 || y != 0;
}

bool isFloating(libdecor_window_state state) {
  constexpr int fixedStates = LIBDECOR_WINDOW_STATE_MAXIMIZED | LIBDECOR_WINDOW_STATE_FULLSCREEN |
                              LIBDECOR_WINDOW_STATE_TILED_LEFT | LIBDECOR_WINDOW_STATE_TILED_RIGHT |
                              LIBDECOR_WINDOW_STATE_TILED_TOP | LIBDECOR_WINDOW_STATE_TILED_BOTTOM;
  return (state & fixedStates) == 0;
}

// libdecor clamps a floating window's size to the least and greatest it was
// given, and for a window that may not be resized it makes the size it was
// last given both: a compositor that floats the window at a size of its own
// (sway's `resize set`) would see a cropped picture, and then its size asked
// for as the toy's. Where the compositor draws the frame, the window's size
// is the picture's, so the configure is read with no limits and the toy's
// own size is asked for again after libdecor's commit. Where the plugin draws
// the frame (GNOME) the size asked for would need its border, which is not
// known to us; mutter keeps a fixed window's floating size anyway, so
// libdecor's clamp stands there.
bool takesFloatingSize(libdecor_frame* frame, libdecor_window_state state) {
  return isFloating(state) && !clientSideFrame(frame);
}

bool configuredSize(libdecor_frame* frame, libdecor_configuration* configuration, bool unclamped, int& width,
                    int& height) {
  if (unclamped) {
    libdecor_frame_set_min_content_size(frame, 0, 0);
    libdecor_frame_set_max_content_size(frame, 0, 0);
  }
  const bool sized = libdecor_configuration_get_content_size(configuration, frame, &width, &height);
  return sized && width > 0 && height > 0;
}

// The toy's own size as the window's least and greatest, in libdecor's
// record and, when libdecor asked for another, to the compositor.
void askForOwnSize(libdecor_frame* frame, bool resend) {
  int width = 0, height = 0;
  ownSize(width, height);
  way.window.askedWidth = width;
  way.window.askedHeight = height;
  libdecor_frame_set_min_content_size(frame, width, height);
  libdecor_frame_set_max_content_size(frame, width, height);
  xdg_toplevel* toplevel = libdecor_frame_get_xdg_toplevel(frame);
  if (!resend || !toplevel) return;
  xdg_toplevel_set_min_size(toplevel, width, height);
  xdg_toplevel_set_max_size(toplevel, width, height);
}

}  // namespace

void followOutputRoom() {
  WaylandWindow& w = way.window;
  if (!w.decorFrame) return;
  int width = 0, height = 0;
  ownSize(width, height);
  if (width == w.askedWidth && height == w.askedHeight) return;
  askForOwnSize(w.decorFrame, true);
  wl_surface_commit(w.surface);
}

namespace {

// The size the compositor gives (the toy's own when it leaves the choice to
// us), and whether the window is the active one.
void onConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void*) {
  libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
  const bool stateKnown = libdecor_configuration_get_window_state(configuration, &state);
  if (stateKnown) way.window.activated = (state & LIBDECOR_WINDOW_STATE_ACTIVE) != 0;
  const bool unclamped = stateKnown && takesFloatingSize(frame, state);
  int width = 0, height = 0;
  if (!configuredSize(frame, configuration, unclamped, width, height)) ownSize(width, height);
  libdecor_state* size = libdecor_state_new(width, height);
  libdecor_frame_commit(frame, size, configuration);
  libdecor_state_free(size);
  int ownWidth = 0, ownHeight = 0;
  ownSize(ownWidth, ownHeight);
  askForOwnSize(frame, unclamped && (width != ownWidth || height != ownHeight));
  way.window.width = width;
  way.window.height = height;
  workOutScale();
  way.window.configured = true;
  way.window.unanswered = true;
}

void onClose(libdecor_frame*, void*) { way.window.quit = true; }

// The plugin drew its title bar: it shows with our surface's next commit.
// Before the first picture that is the first show's (a commit without a
// buffer would leave the window geometry libdecor set without a window).
void onFrameCommit(libdecor_frame*, void*) {
  if (way.frames.lastBack) wl_surface_commit(way.window.surface);
}

void onDismissPopup(libdecor_frame*, const char*, void*) {}

// libdecor keeps the pointers it is given: the records live as long as the
// toy. Their reserved members, libdecor's room to grow, stay null.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
libdecor_interface decorListener = {.error = onDecorError};
libdecor_frame_interface frameListener = {
    .configure = onConfigure,
    .close = onClose,
    .commit = onFrameCommit,
    .dismiss_popup = onDismissPopup,
};
#pragma GCC diagnostic pop

// Whether libdecor will find a plugin to draw a title bar with.
bool decorationPluginFound() {
  const char* setting = std::getenv("LIBDECOR_PLUGIN_DIR");
  DIR* dir = opendir(setting && *setting ? setting : BRISOMEL_LIBDECOR_PLUGIN_DIR);
  bool found = false;
  for (dirent* e; dir && !found && (e = readdir(dir));) found = std::strncmp(e->d_name, "libdecor-", 9) == 0;
  if (dir) closedir(dir);
  return found;
}

// The window, asked for but not yet shown: it maps with its first picture.
[[nodiscard]] bool makeWindow() {
  WaylandConnection& c = way.connection;
  WaylandWindow& w = way.window;
  c.decor = libdecor_new(c.display, &decorListener);
  if (!c.decor) return failBecause(c.openFailure, "libdecor could not start (out of memory)");
  shareFontconfig();  // its plugin draws the title through pango, on fontconfig
  w.surface = wl_compositor_create_surface(c.compositor);
  followSurfaceScale();
  w.decorFrame = libdecor_decorate(c.decor, w.surface, &frameListener, nullptr);
  if (!w.decorFrame || w.quit) {
    return failBecause(c.openFailure, "the compositor offers no desktop window (libdecor: %s)",
                       *w.decorError ? w.decorError : "no frame");
  }
  int width = 0, height = 0;
  ownSize(width, height);
  w.askedWidth = width;
  w.askedHeight = height;
  libdecor_frame_set_title(w.decorFrame, w.settings.title);
  libdecor_frame_set_app_id(w.decorFrame, BRISOMEL_APP_ID);
  libdecor_frame_set_min_content_size(w.decorFrame, width, height);
  libdecor_frame_set_max_content_size(w.decorFrame, width, height);
  libdecor_frame_unset_capabilities(
      w.decorFrame, static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
  libdecor_frame_map(w.decorFrame);
  return true;
}

// Notes the present setting, which has no choice to make here.
void notePresentSetting() {
  const char* setting = std::getenv("BRISOMEL_PRESENT");
  const PresentChoice choice = choosePresentPaths(setting, nullptr);
  if (choice.forced && choice.first == PresentPath::Gpu) {
    std::fprintf(stderr, "brisomel: BRISOMEL_PRESENT=gpu has no effect on native Wayland: the window is shown "
                 "from shared memory, of which the compositor uploads only the changed rows\n");
  } else if (choice.unknownSetting) {
    std::fprintf(stderr, "brisomel: BRISOMEL_PRESENT='%s' names no way to show the window "
                 "(gpu, framebuffer or auto); on native Wayland it is shared memory\n",
                 escapeSetting(setting).text);
  }
}

// Waits for the first configure; false when the display failed or the
// compositor never sent one.
[[nodiscard]] bool waitForFirstConfigure() {
  const int64_t deadline = nowNs() + firstConfigureTimeoutNs;
  while (!way.window.configured && !way.window.quit && !quitRequestedBySignal()) {
    if (!dispatchDisplay(waitSliceMs)) return false;
    if (nowNs() > deadline) {
      std::fprintf(stderr, "brisomel: the compositor never said what size the window is; giving up\n");
      return false;
    }
  }
  return !way.connection.broken;
}

// --- The backend's members ---------------------------------------------------------------

pthread_t starter;
bool starting = false;  // starter runs, or ended and is not yet joined

void closeWayland();

void* startWindow(void*) {
  if (connectToDisplay() && makeWindow()) wl_display_flush(way.connection.display);
  return nullptr;
}

// Connects and asks for the window on a thread of its own while the fonts
// load (loading libdecor's plugin and its libraries is most of it); the
// compositor answers meanwhile. Nothing else touches the connection until
// openWayland has joined it. (A start that fails on the fonts leaves it to
// the next start, or to the end of the process.)
void prepareWayland(const WindowSettings& settings) {
  closeWayland();  // what a start that failed on the fonts left
  way.window.settings = settings;
  starting = pthread_create(&starter, nullptr, startWindow, nullptr) == 0;
  if (!starting) startWindow(nullptr);
}

void finishStarting() {
  if (starting) pthread_join(starter, nullptr);
  starting = false;
}

bool openWayland(BackBufferMemory& backMemory) {
  finishStarting();
  if (*way.connection.openFailure.text) {
    std::fprintf(stderr, "brisomel: %s\n", way.connection.openFailure.text);
    closeWayland();
    return false;
  }
  if (!way.connection.decorationsOffered && !decorationPluginFound()) {
    std::fprintf(stderr, "brisomel: the window has no title bar: the compositor draws none and libdecor's "
                 "plugin is missing (the package libdecor-0-plugin-1-cairo)\n");
  }
  notePresentSetting();
  noteScaleSetting();
  if (!waitForFirstConfigure()) {
    closeWayland();
    return false;
  }
  const WindowSettings& ws = way.window.settings;
  Reason why;
  const int32_t width = way.window.configured ? way.window.width : ws.width;
  const int32_t height = way.window.configured ? way.window.height : ws.height;
  if (!makeFrames(width, height, wantedBufferMapping(), why)) {
    std::fprintf(stderr, "brisomel: cannot show the window: %s\n", why.text);
    closeWayland();
    return false;
  }
  way.frames.at = placePicture(ws.width, ws.height, way.frames.set.width, way.frames.set.height);
  way.frames.pacer = Pacer{};
  way.window.opened = true;
  backMemory.pixels = nullptr;          // the platform's own memory (see wayland_present.cpp)
  backMemory.order = PixelOrder::Bgra;  // XRGB8888: bytes B, G, R, unused
  return true;
}

void closeWayland() {
  finishStarting();
  destroyFrames();
  releaseInput();
  if (way.window.decorFrame) libdecor_frame_unref(way.window.decorFrame);
  releaseSurfaceScale();
  if (way.window.surface) wl_surface_destroy(way.window.surface);
  disconnect();
  way = WaylandClient{};
}

// Inactive: sleep, doing nothing but answer configures, until the window is
// active again, closed or signalled, or its scale changed: then this pass
// draws the picture at the new scale (the old one is never shown again).
int32_t pumpWayland(Surface&) {
  static_cast<void>(dispatchDisplay(0));  // a failed display has set quit, which ends the pass
  answerConfigure();
  while (way.frames.firstFrameShown && !way.window.activated && !way.window.quit && !quitRequestedBySignal() &&
         !(mappingChanged() && !way.frames.framesFailed)) {
    if (!dispatchDisplay(waitSliceMs)) break;
    answerConfigure();
    restartPacing(way.frames.pacer);
  }
  latchInput();
  return way.window.quit ? -1 : 0;
}

// The frame callbacks pace the passes. A pass that came late (the machine
// was busy and a refresh went by) is made up by the next ones, which do not
// wait for the display, so the dots, which move by the pass, keep their
// speed; the compositor shows the latest picture at its next refresh.
// Callbacks that come faster than the slots bank at most half a slot: a
// compositor's refresh is not steady (wlroots' headless one is 16 ms after
// its last commit, longer when it draws much), and time banked at its fast
// refreshes would hide the passes lost at its slow ones.
void presentWayland(const Surface& back) {
  RowRange changed[bandCapacity];
  const int32_t count = changedRows(back, way.frames.shown, changed);
  const int64_t now = nowNs();
  const int64_t slot = nextPresentSlot(way.frames.pacer, now);
  const int64_t halfSlot = way.frames.pacer.periodNs / 2;
  if (slot > now + halfSlot) way.frames.pacer.deadlineNs = now + halfSlot;
  const bool late = now - slot > halfSlot;
  showPicture(back, changed, count, late);
  way.frames.firstFrameShown = true;
}

}  // namespace

const Backend waylandBackend = {
    .name = "Wayland",
    .prepare = prepareWayland,
    .open = openWayland,
    .close = closeWayland,
    .pump = pumpWayland,
    .present = presentWayland,
    .readKeys = readKeysWayland,
    .mouseButtons = mouseButtonsWayland,
    .pointer = pointerWayland,
    .seed = desktopSeed,
    .canMakeSurface = desktopCanMakeSurface,
    .devicePerPicture = devicePerPictureWayland,
};

}  // namespace plat
