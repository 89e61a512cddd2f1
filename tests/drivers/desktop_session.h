// desktop_session.h - the real toy inside GNOME's and KDE's compositors, run
// headless as a desktop runs them: mutter (--headless, one virtual monitor of
// 1600 x 1200 logical pixels) or kwin_wayland (--virtual), each with its
// XWayland, inside a D-Bus session of its own (dbus-run-session). The toy runs
// as the session's user, either as an X client of the XWayland (both displays
// named, as in a desktop session) or natively (DISPLAY unset).
//
// Neither compositor offers the virtual-keyboard or screencopy protocols, so
// native windows are watched from inside the toy's process: a preloaded
// library (brisomel_present_counter) counts its presents into a file. KWin
// also lets the session's user drive them (its fake-input protocol, through
// brisomel_wl_input, and its ScreenShot2 and scripting D-Bus interfaces):
// the session turns KWin's permission checks off for that.
//
// As root, the compositor, the toy and their files belong to nobody (65534),
// in a runtime directory of mode 0700 of theirs, as with sway (wsession.h).
// The session lets this process's user onto its X display (xhost), so the X11
// helpers of xsession.h (xdotool, wmctrl, import) work on it unchanged.
//
// NOTE: mutter, kwin_wayland, dbus-run-session, xhost, gdbus and ImageMagick's
// convert must be on PATH
// (scripts/install-deps test). Single-threaded. Starting a session sets
// DISPLAY for this process and the tools it runs.
#pragma once

#include <sys/types.h>  // Required for: pid_t

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/xsession.h"

namespace e2e {

enum class Desktop { Gnome, Kde };
const char* compositorOf(Desktop desktop);  // "mutter", "kwin_wayland"

class DesktopSession {
 public:
  DesktopSession() = default;
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;
  ~DesktopSession() { stop(); }

  // A temporary directory, the compositor with its XWayland and D-Bus session
  // in it, up and reachable; false with the reason (and the log's tail).
  // scale: the output's (its device pixels grow with it, so the logical
  // output stays 1600 x 1200): KWin's --scale; on mutter the monitor's scale
  // set over D-Bus once it is up (setMonitorScale), one mutter supports for
  // the monitor's mode (on a virtual monitor the whole numbers 1 to 4).
  bool start(Desktop desktop, std::string& error, double scale = 1.0);
  // Ends the session's own program, and so the compositor, XWayland and the
  // bus; removes the directory.
  void stop();

  // A directory under the session's own that the session's user may write.
  std::string makeDirectory(const std::string& name) const;
  // A copy of the program that the session's user may run.
  std::string installProgram(const std::string& path) const;
  // How to start a program in this session: as its user, on its bus, with
  // both displays named, natively or through XWayland (BRISOMEL_DESKTOP=x11).
  ChildOptions childOptions(const std::string& workDir, const std::string& stderrPath,
                            bool throughXWayland) const;

  // A command run as the session's user on its bus (gdbus calls).
  CommandResult runInSession(const std::vector<std::string>& argv, double timeoutSeconds = 10.0) const;
  // KWin only, for native windows: the active window's client area
  // (org.kde.KWin.ScreenShot2), and the window manager's close of it (a
  // KWin script run over org.kde.kwin.Scripting).
  // nativeResolution: in the output's device pixels, else logical ones.
  bool screenshotActiveWindow(Image& out, std::string& error, bool nativeResolution = false) const;
  bool closeActiveWindow(std::string& error);
  // mutter only: its one monitor's scale through org.gnome.Mutter.DisplayConfig
  // (a temporary configuration, as the desktop's settings try one); false
  // with why if mutter does not list the scale for the monitor's mode or did
  // not take it.
  bool setMonitorScale(double scale, std::string& error) const;

  Desktop desktop() const { return desktop_; }
  const std::string& xDisplay() const { return xDisplay_; }  // ":N"
  const std::string& directory() const { return files_.path; }
  bool asNobody() const { return files_.asNobody; }
  std::string log() const;  // the compositor's output

 private:
  bool waitUntilUp(std::string& error);

  Desktop desktop_ = Desktop::Gnome;
  pid_t session_ = -1;  // dbus-run-session, the compositor's parent
  SessionDirectory files_;  // its directory, the user it runs as
  std::string xDisplay_;
  std::string waylandDisplay_;
  std::string bus_;
  std::string xAuthority_;  // mutter's cookie file; KWin lets its user in without one
  int scripts_ = 0;         // KWin scripts loaded, for names of their own
};

// The toy's X window once it is viewable, without activating it (so whether
// the desktop made it active can still be seen); false after timeoutSeconds
// or if the toy ended.
bool waitForXWindow(Toy& toy, double timeoutSeconds, std::string& window, std::string& error);
// The window that has the X focus now ("" if none), as xdotool gives it.
std::string activeXWindow();

}  // namespace e2e
