// wayland.h - what the Wayland half of the desktop backend shares between its
// files, one record with a part for each (only these files see it):
//
//   wayland_connection.cpp  the display, its globals, dispatching, its failure
//   wayland_window.cpp      the window (libdecor), its configures, the backend's members
//   wayland_scale.cpp       the outputs, the surface's scale, the buffers' mapping
//   wayland_present.cpp     the frames in shared memory, shown and paced
//   wayland_input.cpp       the seat's keyboard and pointer, the cursor at the scale
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

#include "platform/desktop/desktop.h"
#include "platform/desktop/rules/rules.h"

struct libdecor;
struct libdecor_frame;
struct wl_cursor_theme;
struct wl_cursor_image;
struct wp_viewporter;
struct wp_viewport;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace plat {

constexpr int32_t waylandFrameCount = 2;
constexpr int waitSliceMs = 100;  // how long a wait goes before it looks at quit again
constexpr int32_t outputCapacity = 16;  // outputs beyond these count as scale 1

// How the window's buffers map to its surface: device pixels per surface
// (logical) pixel, and whether a viewport says so (buffer scale 1, the
// viewport's destination the logical size) or the buffer scale does (an
// integer then).
struct BufferMapping {
  double devicePerLogical = 1.0;
  bool viewported = false;
};

// A wl_output the compositor offers, its integer scale, and whether the
// window's surface is on it.
struct OutputRecord {
  wl_output* output = nullptr;
  uint32_t name = 0;          // the registry's
  int32_t devicePerLogical = 1;
  int32_t pendingDevicePerLogical = 1;  // until the output's done event
  zxdg_output_v1* xdgOutput = nullptr;  // where xdg-output is offered
  int32_t modeWidth = 0;                // its current mode's, device pixels
  int32_t pendingModeWidth = 0;         // until the output's done event
  int32_t logicalWidth = 0;             // its size in the desktop's layout (xdg-output); 0: not said
  int32_t logicalHeight = 0;
  bool entered = false;
};

// One wl_shm buffer that shows the picture.
struct ShmFrame {
  wl_buffer* buffer = nullptr;
  Color* pixels = nullptr;  // in the shared mapping
  bool held = false;        // committed and not yet released: the compositor may read it
  bool lacksAll = true;     // holds nothing of the current picture
};

// The frames, window-sized in device pixels, in one shared mapping.
struct FrameSet {
  int fd = -1;
  void* mapping = nullptr;
  size_t bytes = 0;
  wl_shm_pool* pool = nullptr;
  ShmFrame frames[waylandFrameCount];
  int32_t width = 0;   // device pixels
  int32_t height = 0;
  int32_t logicalWidth = 0;  // the window's size they were made for
  int32_t logicalHeight = 0;
  BufferMapping bufferMapping;
  bool bufferMappingSent = false;  // the surface has their buffer scale and viewport (sent with their first attach)
};

// The connection and the globals it offers (wayland_connection.cpp).
struct WaylandConnection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  bool xrgbOffered = false;         // wl_shm lists XRGB8888 (every compositor must)
  bool decorationsOffered = false;  // the compositor draws title bars (xdg-decoration)
  libdecor* decor = nullptr;        // made with the window (wayland_window.cpp), gone with the connection
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractionalManager = nullptr;
  zxdg_output_manager_v1* outputManager = nullptr;  // the outputs' logical sizes (xdg-output)
  Reason openFailure;   // why prepare could not start, said by open
  bool broken = false;  // the display failed: nothing more is shown
};

// The window and its configures (wayland_window.cpp).
struct WaylandWindow {
  WindowSettings settings;  // the toy's, from prepare
  wl_surface* surface = nullptr;
  libdecor_frame* decorFrame = nullptr;
  char decorError[160] = "";  // libdecor's complaint, if it had one
  int32_t askedWidth = 0;     // the size last asked for (the toy's own, fitted to the output)
  int32_t askedHeight = 0;
  int32_t saidFitWidth = 0;   // the fit last said on stderr
  int32_t saidFitHeight = 0;
  int32_t width = 0;          // the content size of the last configure (logical pixels)
  int32_t height = 0;
  bool configured = false;  // a configure came
  bool unanswered = false;  // a configure came that no commit has answered yet
  bool activated = false;   // the compositor says the window is the active one
  bool quit = false;        // closed, or the display failed
  bool opened = false;      // open succeeded: a display lost from now on ends the toy
};

// What the window's scale is worked out from, and the answer (wayland_scale.cpp).
struct WaylandScale {
  OutputRecord outputs[outputCapacity];
  wp_viewport* viewport = nullptr;                    // where the viewporter is offered
  wp_fractional_scale_v1* fractionalScale = nullptr;  // where both it and fractional scales are
  uint32_t preferredScale120 = 0;                     // the compositor's fractional scale in 120ths; 0: none said
  int32_t outputDevicePerLogical = 1;  // the largest integer scale of the outputs the surface is on
  int32_t preferredBufferScale = 0;    // wl_surface's own word on it (wl_compositor 6); 0: none said
  bool everEntered = false;            // the surface has been on an output
  const char* setting = nullptr;       // BRISOMEL_SCALE
  BufferMapping wanted;                // the buffers' mapping as last worked out (workOutScale)
  double devicePerPicture = 1.0;       // the picture's ratio for wanted and the configured size
  double answeredDevicePerPicture = 0.0;  // what devicePerPictureWayland last gave the platform
};

// Presenting: the frames and their pacing (wayland_present.cpp).
struct WaylandFrames {
  FrameSet set;
  int32_t next = 0;  // the frame that takes the next picture
  PictureRect at;    // where the picture sits in the frames
  // The picture rows the next frame lacks, besides those the next show changes.
  RowRange nextLacks[bandCapacity];
  int32_t nextLacksCount = 0;
  // Frame callbacks asked for and not yet done, the last commit's last; a
  // late pass commits before the one before it is done.
  wl_callback* frameCallbacks[waylandFrameCount + 2] = {};
  int32_t frameCallbackCount = 0;
  bool lastFrameDone = true;  // the last commit's frame callback came
  bool damageAll = true;      // the next commit shows the whole window anew
  ShownBands shown;
  Pacer pacer;
  const Surface* lastBack = nullptr;  // the back buffer last shown: it holds the picture while the toy waits
  bool firstFrameShown = false;
  bool framesFailed = false;  // the last new frames could not be made (said once)
};

// The seat's keyboard and pointer, and the cursor (wayland_input.cpp).
struct WaylandSeat {
  wl_seat* wlSeat = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_pointer* pointer = nullptr;
  uint8_t keys[keyCount] = {};
  int32_t buttons = 0;
  Presses presses;       // since the last pump (taps.cpp): also while present waits
  int32_t pointerX = 0;  // surface pixels, while on the window
  int32_t pointerY = 0;
  bool pointerOnWindow = false;  // entered the window's surface, not left it (not the title bar's)
  uint32_t enterSerial = 0;  // the pointer's last enter on the window: a new cursor is set with it
  wl_cursor_theme* cursorTheme = nullptr;
  wl_cursor_image* cursorImage = nullptr;
  wl_surface* cursorSurface = nullptr;
  wp_viewport* cursorViewport = nullptr;  // made when a cursor is shown through one
  CursorMapping cursorMapping;            // how the image is on its surface
  double cursorDevicePerLogical = 0.0;    // the desktop's scale it was loaded for
  bool cursorTried = false;  // the theme was loaded (or failed to)
};

// The Wayland half's state, one part for each file that keeps it; the others
// read it. Two flags are set where their news arrives: the window's quit (a
// failed display, libdecor's complaint) and the connection's libdecor
// context (made with the window).
struct WaylandClient {
  WaylandConnection connection;
  WaylandWindow window;
  WaylandScale scale;
  WaylandFrames frames;
  WaylandSeat seat;
};

extern WaylandClient way;

// --- The connection (wayland_connection.cpp) ---------------------------------------------
// The display and the globals the toy needs; false with the reason in
// way.connection.openFailure.
[[nodiscard]] bool connectToDisplay();
void disconnect();  // every global, the outputs among them, and the display
// The display failed (a protocol error, the compositor gone): once the
// window is open the toy ends with status 1 (endForLostDisplay); before, one
// line and the start fails.
void noteDisplayBroken();
// Reads and dispatches what the display sends, waiting up to timeoutMs for
// it (0: only what came already); a quit signal ends the wait. False when
// the display failed (noteDisplayBroken has said so and set quit).
[[nodiscard]] bool dispatchDisplay(int timeoutMs);

// The room on the output changed (its logical size, or the output the
// window is on): the window asks for its size within it anew
// (wayland_window.cpp).
void followOutputRoom();

// --- The scale (wayland_scale.cpp) -------------------------------------------------------
void bindOutput(wl_registry* registry, uint32_t name, uint32_t version);
void forgetOutput(uint32_t name);  // the output unplugged
void releaseOutputs();
// The window's surface told of its scale: its outputs, the viewport and the
// compositor's preferred fraction where they are offered.
void followSurfaceScale();
void releaseSurfaceScale();  // the viewport and the fraction's object
// Keeps BRISOMEL_SCALE, and says once when it is no number.
void noteScaleSetting();
// The scale worked out anew from what it depends on (the outputs, the
// compositor's preferred fraction, the viewport, BRISOMEL_SCALE, the
// configured size), by each event that changes one of them: never per pass.
void workOutScale();
// The mapping the window's buffers take now, as last worked out.
const BufferMapping& wantedBufferMapping();
bool sameMapping(const BufferMapping& a, const BufferMapping& b);
// The picture's scale in device pixels for the window as it is now.
double devicePerPictureNow();
// The frames are of another scale than the window now wants.
bool mappingChanged();
double devicePerPictureWayland();  // the backend's member: devicePerPictureNow, noted as answered
// The desktop's own scale at the window (BRISOMEL_SCALE left out): the cursor's.
double desktopDevicePerLogicalNow();
// The outputs' logical sizes asked for, once xdg-output is offered.
void describeOutputs();
// The room the window has on its output: the logical size of the output it
// is on (before it is on any, the first one's); 0 x 0 when not known.
void outputRoom(int32_t& width, int32_t& height);

// --- The seat (wayland_input.cpp) --------------------------------------------------------
void bindSeat(wl_registry* registry, uint32_t name, uint32_t version);
void releaseInput();  // the seat, its devices and the cursor
void latchInput();  // last in each pump: the presses since the last one go to this pass
void readKeysWayland(uint8_t* keys);
int32_t mouseButtonsWayland();
void pointerWayland(int32_t* x, int32_t* y);
// The cursor loaded anew when the desktop's scale has changed since it was
// (by each change of the scale, never per pass).
void followCursorScale();

// --- Presenting (wayland_present.cpp) ----------------------------------------------------
// Frames for a window of logicalWidth x logicalHeight at `wanted` in place of
// the old ones; false with the reason in why when no shared memory could be
// had (the old ones stay).
[[nodiscard]] bool makeFrames(int32_t logicalWidth, int32_t logicalHeight, const BufferMapping& wanted, Reason& why);
void destroyFrames();
// Shows the back buffer, of which only `changed` may differ from what the
// window shows, paced by the frame callbacks (not when the passes are late);
// whole after a configure.
void showPicture(const Surface& back, const RowRange* changed, int32_t changedCount, bool late);
// Answers a configure at once (the toy may be waiting while inactive): the
// picture last shown, at the window's new size, or only a commit when the
// size stayed.
void answerConfigure();

}  // namespace plat
