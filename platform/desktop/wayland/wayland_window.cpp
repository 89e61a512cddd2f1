// wayland_window.cpp - the backend on native Wayland (backend.h's record
// waylandBackend), our own client: the connection and its globals, the
// window (xdg-shell through libdecor: the compositor's own title bar where it
// offers one, else the plugin's), its configures, and the waits. Input is in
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
// viewporter, fractional (a viewport), also when it changes at run time.
// LACKS: the window's icon (xdg-shell has none: the desktop entry names it);
// a floating size of the compositor's own where libdecor's plugin draws the
// frame (libdecor clamps it to the toy's size; no such desktop was seen to
// give one); a cursor of the output's scale (the compositor enlarges it).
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
#include <fractional-scale-v1-client-protocol.h>  // Required for: the compositor's preferred fractional scale
#include <libdecor.h>
#include <viewporter-client-protocol.h>  // Required for: wp_viewporter (buffers of a fractional scale)
#include <xdg-shell-client-protocol.h>   // Required for: xdg_toplevel_set_min_size (the size asked for)
#include <dirent.h>  // Required for: opendir (the decoration plugins)
#include <poll.h>    // Required for: ppoll
#include <pthread.h> // Required for: pthread_create (the start beside the fonts)
#include <signal.h>  // Required for: sigprocmask

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/signals/quit_signals.h"
#include "platform/text/text.h"
#include "wayland.h"
#include "platform/signals/quit_signals_posix.h"  // Required for: quitSignalSet

namespace plat {

WaylandClient way;

namespace {

constexpr int64_t firstConfigureTimeoutNs = 10000000000;  // a compositor that never answers

// --- The globals -------------------------------------------------------------------------

bool decorationsOffered = false;  // the compositor draws title bars (xdg-decoration)

void onShmFormat(void*, wl_shm*, uint32_t format) {
  if (format == WL_SHM_FORMAT_XRGB8888) way.xrgbOffered = true;
}

const wl_shm_listener shmListener = {onShmFormat};

// --- The outputs' scale ------------------------------------------------------------------

OutputRecord* outputOf(const wl_output* output) {
  for (OutputRecord& o : way.outputs) {
    if (o.output && o.output == output) return &o;
  }
  return nullptr;
}

// The largest scale of the outputs the surface is on. Before it is on any
// (the first frame is drawn before the window is mapped) the largest of all
// is the best guess; once it has been, a surface on none (hidden) keeps the
// scale it had.
void updateOutputDevicePerLogical() {
  int32_t onSurface = 0, anywhere = 1;
  for (const OutputRecord& o : way.outputs) {
    if (!o.output) continue;
    anywhere = std::max(anywhere, o.devicePerLogical);
    if (o.entered) onSurface = std::max(onSurface, o.devicePerLogical);
  }
  if (onSurface > 0) {
    way.outputDevicePerLogical = onSurface;
  } else if (!way.everEntered) {
    way.outputDevicePerLogical = anywhere;
  }
  workOutScale();
}

void onOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                      int32_t) {}
void onOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}

void onOutputScale(void*, wl_output* output, int32_t factor) {
  if (OutputRecord* o = outputOf(output)) o->pendingDevicePerLogical = std::max(1, factor);
}

// The output's changes hold from its done event.
void onOutputDone(void*, wl_output* output) {
  OutputRecord* o = outputOf(output);
  if (!o) return;
  o->devicePerLogical = o->pendingDevicePerLogical;
  updateOutputDevicePerLogical();
}

wl_output_listener outputEvents() {
  wl_output_listener l{};
  l.geometry = onOutputGeometry;
  l.mode = onOutputMode;
  l.done = onOutputDone;
  l.scale = onOutputScale;
  return l;
}

const wl_output_listener outputListener = outputEvents();

// Version 2 brings the scale and done events; 3 the release request.
void bindOutput(wl_registry* registry, uint32_t name, uint32_t version) {
  if (version < 2) return;
  for (OutputRecord& o : way.outputs) {
    if (o.output) continue;
    o = OutputRecord{};
    o.name = name;
    o.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 3u)));
    wl_output_add_listener(o.output, &outputListener, nullptr);
    return;
  }
}

void releaseOutput(OutputRecord& o) {
  if (wl_output_get_version(o.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
    wl_output_release(o.output);
  } else {
    wl_output_destroy(o.output);
  }
  o = OutputRecord{};
}

void onSurfaceEnter(void*, wl_surface*, wl_output* output) {
  if (OutputRecord* o = outputOf(output)) o->entered = true;
  way.everEntered = true;
  updateOutputDevicePerLogical();
}

void onSurfaceLeave(void*, wl_surface*, wl_output* output) {
  if (OutputRecord* o = outputOf(output)) o->entered = false;
  updateOutputDevicePerLogical();
}

#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
// A compositor of wl_compositor 6 says the scale itself; it outranks the outputs'.
void onPreferredBufferScale(void*, wl_surface*, int32_t factor) {
  way.everEntered = true;
  way.preferredBufferScale = std::max(1, factor);
  workOutScale();
}
void onPreferredBufferTransform(void*, wl_surface*, uint32_t) {}
#endif

wl_surface_listener surfaceEvents() {
  wl_surface_listener l{};
  l.enter = onSurfaceEnter;
  l.leave = onSurfaceLeave;
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
  l.preferred_buffer_scale = onPreferredBufferScale;
  l.preferred_buffer_transform = onPreferredBufferTransform;
#endif
  return l;
}

const wl_surface_listener surfaceListener = surfaceEvents();

void onPreferredScale(void*, wp_fractional_scale_v1*, uint32_t scale120) {
  way.preferredScale120 = scale120;
  workOutScale();
}

const wp_fractional_scale_v1_listener fractionalListener = {onPreferredScale};

// wl_compositor 6 sends the preferred buffer scale, where our libwayland
// knows the event; else 4 is all the toy needs.
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
constexpr uint32_t compositorVersion = 6;
#else
constexpr uint32_t compositorVersion = 4;
#endif

void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  if (!way.shm && std::strcmp(interface, wl_shm_interface.name) == 0) {
    way.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    wl_shm_add_listener(way.shm, &shmListener, nullptr);
  } else if (!way.compositor && std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4) {
    way.compositor = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, compositorVersion)));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    bindOutput(registry, name, version);
  } else if (!way.viewporter && std::strcmp(interface, wp_viewporter_interface.name) == 0) {
    way.viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
  } else if (!way.fractionalManager && std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
    way.fractionalManager = static_cast<wp_fractional_scale_manager_v1*>(
        wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0) {
    bindSeat(registry, name, version);
  } else if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) {
    decorationsOffered = true;
  }
}

// An output unplugged: its scale no longer counts.
void onGlobalRemove(void*, wl_registry*, uint32_t name) {
  for (OutputRecord& o : way.outputs) {
    if (!o.output || o.name != name) continue;
    releaseOutput(o);
    updateOutputDevicePerLogical();
  }
}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// --- The window --------------------------------------------------------------------------

void onDecorError(libdecor*, libdecor_error error, const char* message) {
  std::snprintf(way.decorError, sizeof way.decorError, "%s", message ? message : "no reason given");
  if (error == LIBDECOR_ERROR_COMPOSITOR_INCOMPATIBLE) way.quit = true;
}

libdecor_interface decorInterface() {
  libdecor_interface i{};
  i.error = onDecorError;
  return i;
}

// The toy's own window size: its request to the desktop, least and greatest.
void ownSize(int& width, int& height) {
  const WindowSettings& ws = way.settings;
  width = static_cast<int>(ws.width * ws.xRate);
  height = static_cast<int>(ws.height * ws.yRate);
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
  libdecor_frame_set_min_content_size(frame, width, height);
  libdecor_frame_set_max_content_size(frame, width, height);
  xdg_toplevel* toplevel = libdecor_frame_get_xdg_toplevel(frame);
  if (!resend || !toplevel) return;
  xdg_toplevel_set_min_size(toplevel, width, height);
  xdg_toplevel_set_max_size(toplevel, width, height);
}

// The size the compositor gives (the toy's own when it leaves the choice to
// us), and whether the window is the active one.
void onConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void*) {
  libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
  const bool stateKnown = libdecor_configuration_get_window_state(configuration, &state);
  if (stateKnown) way.activated = (state & LIBDECOR_WINDOW_STATE_ACTIVE) != 0;
  const bool unclamped = stateKnown && takesFloatingSize(frame, state);
  int width = 0, height = 0;
  if (!configuredSize(frame, configuration, unclamped, width, height)) ownSize(width, height);
  libdecor_state* size = libdecor_state_new(width, height);
  libdecor_frame_commit(frame, size, configuration);
  libdecor_state_free(size);
  int ownWidth = 0, ownHeight = 0;
  ownSize(ownWidth, ownHeight);
  askForOwnSize(frame, unclamped && (width != ownWidth || height != ownHeight));
  way.width = width;
  way.height = height;
  workOutScale();
  way.configured = true;
  way.unanswered = true;
}

void onClose(libdecor_frame*, void*) { way.quit = true; }

// The plugin drew its title bar: it shows with our surface's next commit.
// Before the first picture that is the first show's (a commit without a
// buffer would leave the window geometry libdecor set without a window).
void onFrameCommit(libdecor_frame*, void*) {
  if (way.lastBack) wl_surface_commit(way.surface);
}

void onDismissPopup(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface frameInterface() {
  libdecor_frame_interface i{};
  i.configure = onConfigure;
  i.close = onClose;
  i.commit = onFrameCommit;
  i.dismiss_popup = onDismissPopup;
  return i;
}

// Whether libdecor will find a plugin to draw a title bar with.
bool decorationPluginFound() {
  const char* setting = std::getenv("LIBDECOR_PLUGIN_DIR");
  DIR* dir = opendir(setting && *setting ? setting : BRISOMEL_LIBDECOR_PLUGIN_DIR);
  bool found = false;
  for (dirent* e; dir && !found && (e = readdir(dir));) found = std::strncmp(e->d_name, "libdecor-", 9) == 0;
  if (dir) closedir(dir);
  return found;
}


// The connection and the globals the toy needs; false with the reason noted.
bool connect() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  way.display = wl_display_connect(nullptr);
  if (!way.display) {
    const int error = errno;
    return failBecause(way.openFailure, "cannot open the Wayland display '%s': no compositor answers there (%s)",
                       name && *name ? name : "wayland-0", std::strerror(error ? error : ENOENT));
  }
  way.registry = wl_display_get_registry(way.display);
  wl_registry_add_listener(way.registry, &registryListener, nullptr);
  // The second round trip brings the formats wl_shm offers.
  if (wl_display_roundtrip(way.display) < 0 || wl_display_roundtrip(way.display) < 0) {
    return failBecause(way.openFailure, "the Wayland display failed at once (%s)",
                       std::strerror(wl_display_get_error(way.display)));
  }
  if (!way.compositor) return failBecause(way.openFailure, "the compositor offers no wl_compositor of version 4");
  if (!way.shm) return failBecause(way.openFailure, "the compositor offers no shared-memory buffers (wl_shm)");
  if (!way.xrgbOffered) return failBecause(way.openFailure, "the compositor's wl_shm offers no XRGB8888 format");
  return true;
}

// The viewport, where the compositor offers one, and the preferred
// fractional scale, where it offers that too (a fraction needs the viewport).
void addScaleObjects() {
  updateOutputDevicePerLogical();  // the guess until the surface is on an output
  if (!way.viewporter) return;
  way.viewport = wp_viewporter_get_viewport(way.viewporter, way.surface);
  workOutScale();
  if (!way.fractionalManager) return;
  way.fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(way.fractionalManager, way.surface);
  wp_fractional_scale_v1_add_listener(way.fractionalScale, &fractionalListener, nullptr);
  workOutScale();
}

// The window, asked for but not yet shown: it maps with its first picture.
bool makeWindow() {
  // libdecor keeps the pointers it is given: the records live as long as the toy.
  static libdecor_interface decorListener = decorInterface();
  static libdecor_frame_interface frameListener = frameInterface();
  way.decor = libdecor_new(way.display, &decorListener);
  if (!way.decor) return failBecause(way.openFailure, "libdecor could not start (out of memory)");
  shareFontconfig();  // its plugin draws the title through pango, on fontconfig
  way.surface = wl_compositor_create_surface(way.compositor);
  wl_surface_add_listener(way.surface, &surfaceListener, nullptr);
  addScaleObjects();
  way.frame = libdecor_decorate(way.decor, way.surface, &frameListener, nullptr);
  if (!way.frame || way.quit) {
    return failBecause(way.openFailure, "the compositor offers no desktop window (libdecor: %s)",
                       *way.decorError ? way.decorError : "no frame");
  }
  const WindowSettings& ws = way.settings;
  int width = 0, height = 0;
  ownSize(width, height);
  libdecor_frame_set_title(way.frame, ws.title);
  libdecor_frame_set_app_id(way.frame, BRISOMEL_APP_ID);
  libdecor_frame_set_min_content_size(way.frame, width, height);
  libdecor_frame_set_max_content_size(way.frame, width, height);
  libdecor_frame_unset_capabilities(way.frame, static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE |
                                                                                 LIBDECOR_ACTION_FULLSCREEN));
  libdecor_frame_map(way.frame);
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
                 "(gpu, framebuffer or auto); on native Wayland it is shared memory\n", setting);
  }
}

// Keeps BRISOMEL_SCALE for the scale's choice, and says once when it is no number.
void noteScaleSetting() {
  way.scaleSetting = std::getenv("BRISOMEL_SCALE");
  if (chooseDevicePerLogical(way.scaleSetting, 1.0).unknownSetting) {
    std::fprintf(stderr, "brisomel: BRISOMEL_SCALE='%s' is no number; the desktop's own scale is used\n",
                 way.scaleSetting);
  }
  workOutScale();
}

// Waits for the first configure; false when the display failed or the
// compositor never sent one.
bool waitForFirstConfigure() {
  const int64_t deadline = nowNs() + firstConfigureTimeoutNs;
  while (!way.configured && !way.quit && !quitRequestedBySignal()) {
    if (!dispatchDisplay(waitSliceMs)) return false;
    if (nowNs() > deadline) {
      std::fprintf(stderr, "brisomel: the compositor never said what size the window is; giving up\n");
      return false;
    }
  }
  return !way.broken;
}

// --- The backend's members ---------------------------------------------------------------

pthread_t starter;
bool starting = false;  // starter runs, or ended and is not yet joined

void closeWayland();

void* startWindow(void*) {
  if (connect() && makeWindow()) wl_display_flush(way.display);
  return nullptr;
}

// Connects and asks for the window on a thread of its own while the fonts
// load (loading libdecor's plugin and its libraries is most of it); the
// compositor answers meanwhile. Nothing else touches the connection until
// openWayland has joined it. (A start that fails on the fonts leaves it to
// the next start, or to the end of the process.)
void prepareWayland(const WindowSettings& settings) {
  closeWayland();  // what a start that failed on the fonts left
  way.settings = settings;
  decorationsOffered = false;
  starting = pthread_create(&starter, nullptr, startWindow, nullptr) == 0;
  if (!starting) startWindow(nullptr);
}

void finishStarting() {
  if (starting) pthread_join(starter, nullptr);
  starting = false;
}

bool openWayland(BackBufferMemory& backMemory) {
  finishStarting();
  if (*way.openFailure.text) {
    std::fprintf(stderr, "brisomel: %s\n", way.openFailure.text);
    closeWayland();
    return false;
  }
  if (!decorationsOffered && !decorationPluginFound()) {
    std::fprintf(stderr, "brisomel: the window has no title bar: the compositor draws none and libdecor's "
                 "plugin is missing (the package libdecor-0-plugin-1-cairo)\n");
  }
  notePresentSetting();
  noteScaleSetting();
  if (!waitForFirstConfigure()) {
    closeWayland();
    return false;
  }
  const WindowSettings& ws = way.settings;
  Reason why;
  const int32_t width = way.configured ? way.width : ws.width;
  const int32_t height = way.configured ? way.height : ws.height;
  if (!makeFrames(width, height, wantedBufferMapping(), why)) {
    std::fprintf(stderr, "brisomel: cannot show the window: %s\n", why.text);
    closeWayland();
    return false;
  }
  way.at = placePicture(ws.width, ws.height, way.set.width, way.set.height);
  way.pacer = Pacer{};
  way.opened = true;
  backMemory.pixels = nullptr;          // the platform's own memory (see wayland_present.cpp)
  backMemory.order = PixelOrder::Bgra;  // XRGB8888: bytes B, G, R, unused
  return true;
}

void closeWayland() {
  finishStarting();
  destroyFrames();
  releaseInput();
  if (way.frame) libdecor_frame_unref(way.frame);
  if (way.fractionalScale) wp_fractional_scale_v1_destroy(way.fractionalScale);
  if (way.viewport) wp_viewport_destroy(way.viewport);
  if (way.surface) wl_surface_destroy(way.surface);
  if (way.fractionalManager) wp_fractional_scale_manager_v1_destroy(way.fractionalManager);
  if (way.viewporter) wp_viewporter_destroy(way.viewporter);
  for (OutputRecord& o : way.outputs) {
    if (o.output) releaseOutput(o);
  }
  if (way.decor) libdecor_unref(way.decor);
  if (way.shm) wl_shm_destroy(way.shm);
  if (way.compositor) wl_compositor_destroy(way.compositor);
  if (way.registry) wl_registry_destroy(way.registry);
  if (way.display) wl_display_disconnect(way.display);
  way = WaylandClient{};
}

// Inactive: sleep, doing nothing but answer configures, until the window is
// active again, closed or signalled, or its scale changed: then this pass
// draws the picture at the new scale (the old one is never shown again).
int32_t pumpWayland(Surface&) {
  dispatchDisplay(0);
  answerConfigure();
  while (way.firstFrameShown && !way.activated && !way.quit && !quitRequestedBySignal() &&
         !(mappingChanged() && !way.framesFailed)) {
    if (!dispatchDisplay(waitSliceMs)) break;
    answerConfigure();
    restartPacing(way.pacer);
  }
  latchInput();
  return way.quit ? -1 : 0;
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
  const int32_t count = changedRows(back, way.shown, changed);
  const int64_t now = nowNs();
  const int64_t slot = nextPresentSlot(way.pacer, now);
  const int64_t halfSlot = way.pacer.periodNs / 2;
  if (slot > now + halfSlot) way.pacer.deadlineNs = now + halfSlot;
  const bool late = now - slot > halfSlot;
  showPicture(back, changed, count, late);
  way.firstFrameShown = true;
}

}  // namespace

void noteDisplayBroken() {
  if (way.broken) return;
  way.broken = true;
  way.quit = true;
  const int error = wl_display_get_error(way.display);
  char what[160];
  std::snprintf(what, sizeof what, "the connection to the Wayland display was lost (%s)",
                std::strerror(error ? error : EPIPE));
  if (way.opened) endForLostDisplay(what);
  std::fprintf(stderr, "brisomel: %s\n", what);  // before the window opened: a failed start
}

bool dispatchDisplay(int timeoutMs) {
  if (way.broken || !way.display) return false;
  while (wl_display_prepare_read(way.display) != 0) {
    if (wl_display_dispatch_pending(way.display) < 0) return noteDisplayBroken(), false;
  }
  // Requests the socket had no room for go out as soon as it has.
  const bool unsent = wl_display_flush(way.display) < 0;
  if (unsent && errno != EAGAIN) {
    wl_display_cancel_read(way.display);
    return noteDisplayBroken(), false;
  }
  // The quit signals are blocked from the check to the wait, so one that
  // comes in between still ends it.
  const sigset_t quitSignals = quitSignalSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &quitSignals, &previous);
  const int wait = quitRequestedBySignal() ? 0 : timeoutMs;
  pollfd p{wl_display_get_fd(way.display), static_cast<short>(unsent ? POLLIN | POLLOUT : POLLIN), 0};
  const timespec slice{wait / 1000, static_cast<long>(wait % 1000) * 1000000};
  const int ready = ppoll(&p, 1, &slice, &previous);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
    if (wl_display_read_events(way.display) < 0) return noteDisplayBroken(), false;
  } else {
    wl_display_cancel_read(way.display);
  }
  if (wl_display_dispatch_pending(way.display) < 0) return noteDisplayBroken(), false;
  return true;
}

// The scale of the device pixels times the one that fills the window's
// configured size; the platform draws the next frame at it.
double devicePerPictureWayland() {
  way.answeredDevicePerPicture = devicePerPictureNow();
  return way.answeredDevicePerPicture;
}

// The desktop's scale: the compositor's preferred fraction where it says one,
// else its preferred buffer scale, else the outputs'.
double desktopDevicePerLogical() {
  if (way.fractionalScale && way.preferredScale120 > 0) return way.preferredScale120 / 120.0;
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
  if (way.preferredBufferScale > 0) return way.preferredBufferScale;
#endif
  return way.outputDevicePerLogical;
}

void workOutScale() {
  const ScaleChoice choice = chooseDevicePerLogical(way.scaleSetting, desktopDevicePerLogical());
  // A viewport shows any scale: the compositor's fraction, or the user's
  // where the compositor has integer scales only. Without one the buffer
  // scale is an integer.
  const bool viewported = way.viewport && (way.fractionalScale || choice.fromUser);
  way.wanted = viewported ? BufferMapping{choice.devicePerLogical, true}
                          : BufferMapping{static_cast<double>(integerBufferScale(choice.devicePerLogical)), false};
  way.devicePerPicture = way.wanted.devicePerLogical *
                         logicalPerPictureToFit(way.settings.width, way.settings.height, way.width, way.height);
}

const BufferMapping& wantedBufferMapping() { return way.wanted; }

bool sameMapping(const BufferMapping& a, const BufferMapping& b) {
  return a.devicePerLogical == b.devicePerLogical && a.viewported == b.viewported;
}

double devicePerPictureNow() { return way.devicePerPicture; }

bool mappingChanged() { return way.set.pool && !sameMapping(way.set.bufferMapping, way.wanted); }

const Backend waylandBackend = {
    "Wayland",       prepareWayland,      openWayland,    closeWayland, pumpWayland,           presentWayland,
    readKeysWayland, mouseButtonsWayland, pointerWayland, desktopSeed,  desktopCanMakeSurface, devicePerPictureWayland,
};

}  // namespace plat
