// wsession.h - driving the real toy on native Wayland, as xsession.h does on
// X11: a headless sway of its own (software rendering, one 1600 x 1200
// output), the toy as a child of ours running as the compositor's user, keys
// and pointer from a virtual keyboard and a virtual pointer (brisomel_wl_input),
// the window's place from sway's tree, screenshots from grim.
//
// sway refuses to run as root: when we are root, the compositor, the toy and
// their files belong to nobody (65534), in a runtime directory of mode 0700 of
// theirs; the tools we run ourselves (grim, swaymsg, the input client) reach
// them as root. When we are not root, everything runs as we are.
//
// NOTE: sway, swaymsg and grim must be on PATH (scripts/install-deps test);
// XWayland (the package xwayland) only for sessions that ask for it.
// Single-threaded. Starting a session sets XDG_RUNTIME_DIR, WAYLAND_DISPLAY
// and SWAYSOCK for this process and the tools it runs.
#pragma once

#include <sys/types.h>  // Required for: pid_t

#include <string>
#include <vector>

#include "drivers/xsession.h"

namespace e2e {

// --- The compositor -----------------------------------------------------------
inline constexpr int outputWidth = 1600;
inline constexpr int outputHeight = 1200;

struct WaylandOptions {
  bool floatEveryWindow = false;  // else sway's own rules: tiled unless fixed-size
  bool xwayland = false;          // start XWayland at once (for X clients inside this sway)
  int outputDevicePerLogical = 1;  // the output's mode is this many device pixels per logical one
};

class WaylandSession {
 public:
  WaylandSession() = default;
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;
  ~WaylandSession() { stop(); }

  // A temporary directory, the compositor in it, and its output up.
  bool start(std::string& error, const WaylandOptions& options = {});
  void stop();  // ends the compositor (and so XWayland) and removes the directory

  // A directory under the session's own that the session's user may write.
  std::string makeDirectory(const std::string& name) const;
  // A copy of the program that the session's user may run, wherever the
  // original lies (a checkout under a 0700 home).
  std::string installProgram(const std::string& path) const;
  // How to start a program in this session: as its user, with its runtime
  // directory and HOME, on native Wayland (DISPLAY unset) or, with
  // throughXWayland, as an X client of its XWayland (BRISOMEL_DESKTOP=x11);
  // both displays are named where the session runs XWayland.
  ChildOptions childOptions(const std::string& workDir, const std::string& stderrPath,
                            bool throughXWayland = false) const;

  // The output's scale (and its mode with it, so the logical output stays
  // outputWidth x outputHeight); false with sway's answer when it did not
  // take it within a few seconds.
  bool setOutputScale(int scale, std::string& error) const;

  // swaymsg with this session's socket, e.g. {"[pid=42]", "move", "scratchpad"}
  // or {"-t", "get_tree"}.
  CommandResult swaymsg(const std::vector<std::string>& args) const;

  pid_t compositorPid() const { return compositor_; }
  pid_t xwaylandPid() const;                        // -1 without XWayland
  const std::string& xDisplay() const { return xDisplay_; }  // ":N", empty without XWayland
  const std::string& directory() const { return files_.path; }
  std::string log() const;  // the compositor's stderr

 private:
  pid_t compositor_ = -1;
  SessionDirectory files_;  // its directory, the user it runs as
  std::string xDisplay_;
};

// --- Windows --------------------------------------------------------------------
struct WaylandWindow {
  long id = 0;        // sway's container id
  pid_t pid = -1;
  std::string appId;  // empty for an X client
  std::string title;
  std::string shell;  // "xdg_shell" or "xwayland"
  bool floating = false;
  bool visible = false;
  bool focused = false;
  Rect content;       // the client area on the output (borders and title left out)
  int bufferWidth = 0, bufferHeight = 0;  // the size the client itself gave
};

// The window of process pid in sway's tree; false when there is none.
bool findWaylandWindow(const WaylandSession& session, pid_t pid, WaylandWindow& out);
// Waits until process pid has a visible window with a client area; false (and
// the reason) after timeoutSeconds or if the toy ended.
bool waitForWaylandWindow(const WaylandSession& session, Toy& toy, double timeoutSeconds,
                          WaylandWindow& out, std::string& error);

// A part of the output (in logical pixels), pixel for pixel at the output's
// device resolution, through grim; with the pointer's image when withCursor.
bool screenshotOutput(const Rect& area, Image& out, std::string& error, bool withCursor = false);

// --- The toy's protocol log (WAYLAND_DEBUG=client on its stderr) ------------------
// A frame the toy attached to a surface: the buffer's size, the surface (its
// wl_surface id: libdecor's plugin attaches title bars of its own) and where
// in the log.
struct AttachedFrame {
  int width = 0, height = 0;
  size_t at = 0;
  long surface = 0;
};
// The picture-sized buffers attached, in order (the cursor's are far smaller).
std::vector<AttachedFrame> attachedFrames(const std::string& log);
// The sizes of those frames as they changed: "1280x960 2560x1920".
std::string frameSizesIn(const std::string& log);
// The last line of the request or event `name` (".set_buffer_scale(") in
// the log, from the name on; empty if none.
std::string lastRequest(const std::string& log, const std::string& name);
// Empty when the last picture-sized frame in the log is width x height at
// buffer scale 1 behind a viewport of destinationWidth x destinationHeight
// (a fractional scale); else what the log shows instead.
std::string viewportedFrameFault(const std::string& log, int width, int height, int destinationWidth,
                                 int destinationHeight);
// The cursor the toy last gave the pointer (wl_pointer.set_cursor): its
// surface, hot spot, the size of the buffer last attached to it, its buffer
// scale and its viewport's destination (-1 when none was set), as the log
// leaves them. surface 0: no cursor was set.
struct CursorShown {
  long surface = 0;
  int hotspotX = 0, hotspotY = 0;
  int width = 0, height = 0;
  int bufferScale = 1;
  int destinationWidth = -1, destinationHeight = -1;
};
CursorShown lastCursor(const std::string& log);

// --- Input ------------------------------------------------------------------------
// One virtual keyboard (us layout) and one virtual pointer, alive while this is
// (on KWin its fake input).
class WaylandInput {
 public:
  WaylandInput() = default;
  WaylandInput(const WaylandInput&) = delete;
  WaylandInput& operator=(const WaylandInput&) = delete;
  ~WaylandInput() { stop(); }

  // program: the brisomel_wl_input client, run as `as` says (user and
  // environment) when given. The pointer starts parked.
  bool start(const std::string& program, std::string& error, const ChildOptions& as = {});
  void stop();

  // Keys by xdotool's names as the X11 suite uses them: F1..F12, a..z.
  bool keyDown(const std::string& key);
  bool keyUp(const std::string& key);
  bool holdKey(const std::string& key, double seconds = 0.1);
  // Press and release `seconds` apart (0: in one message to the compositor).
  bool tapKey(const std::string& key, double seconds);
  bool moveTo(int x, int y);  // output pixel (x, y)
  bool buttonDown(int button);  // 1 left, 2 middle, 3 right, as xdotool numbers them
  bool buttonUp(int button);
  bool click(int button);  // pressed and released in one message to the compositor
  // Moves to (x, y), holds the button, then parks the pointer.
  bool holdButtonAt(int x, int y, int button, double seconds);
  // The pointer to the output's top-right pixel: sway draws its image into
  // the screenshots, and from there (the image reaches a few pixels left of
  // and above its hot spot) it lies off every window's client area, over a
  // tiled window's title bar at most.
  bool park();
  const std::string& lastError() const { return error_; }

 private:
  bool send(const std::string& command);
  pid_t pid_ = -1;
  int toClient_ = -1;
  int fromClient_ = -1;
  std::string error_;
};

}  // namespace e2e
