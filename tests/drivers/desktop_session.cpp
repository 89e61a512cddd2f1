// desktop_session.cpp - the helpers of desktop_session.h: a headless mutter or
// kwin_wayland per session under dbus-run-session, a small session program
// that says where its displays and bus are, and the present counter's file.
//
// The session program (the compositor's one client command) lives as long as
// the session's `keep` file and this process do: removing the file ends the
// session cleanly, and a crashed test leaves no compositor behind either.
#include "drivers/desktop_session.h"

#include <pwd.h>        // Required for: getpwuid
#include <sys/stat.h>   // Required for: chmod, mkdir
#include <sys/wait.h>   // Required for: waitpid
#include <unistd.h>     // Required for: chown, geteuid, getpid

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace e2e {
namespace {

// kwin_wayland takes up to 10 s to come up on a loaded 2-core machine.
constexpr double startTimeout = 40.0;
constexpr double stopTimeout = 10.0;
constexpr const char* waylandName = "wayland-1";  // in the session's own runtime directory

// mutter refuses to start XWayland unless the X socket directory is open to
// all with the sticky bit (1777), as a system makes it; an XWayland started
// as nobody (a sway test's) may have made it 1755 first.
void openX11SocketDirectory() {
  const char* dir = "/tmp/.X11-unix";
  if (mkdir(dir, 01777) != 0 && errno != EEXIST) return;
  chmod(dir, 01777);  // fails harmlessly when not ours: mutter then says why
}

std::string userName() {
  const passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : std::to_string(geteuid());
}

// The compositor's one client: lets our user onto the X display, writes the
// session's displays, bus and X authority one a line, then waits.
std::string sessionProgram(const std::string& dir) {
  return "#!/bin/sh\n"
         "xhost +si:localuser:" + userName() + " >/dev/null || exit 1\n"
         "printf '%s\\n' \"$DISPLAY\" \"$WAYLAND_DISPLAY\" \"$DBUS_SESSION_BUS_ADDRESS\" \"${XAUTHORITY:-}\" > " +
         dir + "/home/session.new && mv " + dir + "/home/session.new " + dir + "/home/session.env\n" +
         "while [ -e " + dir + "/keep ] && [ -d /proc/" + std::to_string(getpid()) + " ]; do sleep 0.5; done\n";
}

// A number in gdbus's printout of a dictionary: 'name': <uint32 N>; -1 if absent.
long uint32Field(const std::string& text, const std::string& name) {
  const std::string key = "'" + name + "': <uint32 ";
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

std::vector<std::string> compositorCommand(Desktop desktop, const std::string& dir, const std::string& program,
                                           double scale) {
  // The output's device pixels: 1600 x 1200 logical ones at its scale.
  const std::string w = std::to_string(std::lround(1600 * scale)), h = std::to_string(std::lround(1200 * scale));
  if (desktop == Desktop::Gnome) {
    return {"mutter", "--headless", "--wayland", "--virtual-monitor", w + "x" + h,
            std::string("--wayland-display=") + waylandName, "--", program};
  }
  // A copy: the installed binary carries a file capability that a sandbox may
  // refuse to run, and KWin's Qt platform plugin loads only in a binary named
  // kwin_wayland.
  return {dir + "/bin/kwin_wayland", "--virtual", "--xwayland", "--width", w, "--height", h,
          "--scale", std::to_string(scale), "--socket", waylandName, "--exit-with-session", program};
}

// The text between the first `open` at or after `from` and the next `close`;
// empty if either is missing.
std::string between(const std::string& text, const std::string& open, char close, size_t from = 0) {
  const size_t at = text.find(open, from);
  if (at == std::string::npos) return "";
  const size_t start = at + open.size(), end = text.find(close, start);
  return end == std::string::npos ? "" : text.substr(start, end - start);
}

}  // namespace

const char* compositorOf(Desktop desktop) { return desktop == Desktop::Gnome ? "mutter" : "kwin_wayland"; }

bool DesktopSession::start(Desktop desktop, std::string& error, double scale) {
  stop();
  desktop_ = desktop;
  if (!makeSessionDirectory("brisomel-desktop", files_, error)) return false;
  const std::string& home = files_.home;
  const std::string program = files_.path + "/session.sh";
  const bool made = writeFile(files_.path + "/keep", "") && writeFile(program, sessionProgram(files_.path)) &&
                    chmod(program.c_str(), 0755) == 0;
  if (!made) {
    error = "cannot make the session's files under " + files_.path + ": " + std::strerror(errno);
    stop();
    return false;
  }
  if (desktop == Desktop::Kde) {
    std::error_code failed;
    fs::create_directory(files_.path + "/bin", failed);
    fs::copy_file("/usr/bin/kwin_wayland", files_.path + "/bin/kwin_wayland", failed);
    if (failed) {
      error = "cannot copy /usr/bin/kwin_wayland (is the package kwin-wayland installed?): " + failed.message();
      stop();
      return false;
    }
  }
  if (files_.asNobody) openX11SocketDirectory();

  // A clean environment, as a login gives one.
  std::vector<std::string> argv = {"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home,
                                   "XDG_RUNTIME_DIR=" + files_.runtimeDir, "LANG=C.UTF-8"};
  if (desktop == Desktop::Kde) {
    // Fake input and screenshots for every client of the session's user.
    argv.insert(argv.end(), {"KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1"});
  }
  argv.insert(argv.end(), {"dbus-run-session", "--"});
  for (const std::string& arg : compositorCommand(desktop, files_.path, program, scale)) argv.push_back(arg);
  ChildOptions o;
  o.workDir = home;
  o.stderrPath = files_.path + "/compositor.log";
  o.asNobody = files_.asNobody;
  session_ = startChild(argv, o, error);
  if (session_ < 0) {
    stop();
    return false;
  }
  if (!waitUntilUp(error) || (desktop == Desktop::Gnome && scale != 1.0 && !setMonitorScale(scale, error))) {
    stop();
    return false;
  }
  return true;
}

bool DesktopSession::waitUntilUp(std::string& error) {
  const double deadline = nowSeconds() + startTimeout;
  while (nowSeconds() < deadline) {
    int status = 0;
    if (waitpid(session_, &status, WNOHANG) == session_) {
      session_ = -1;
      error = std::string(compositorOf(desktop_)) + "'s session ended with status " +
              std::to_string(exitStatusOf(status)) + " before it was up:" + lastLines(log(), 12);
      return false;
    }
    std::string text;
    if (readFile(files_.path + "/home/session.env", text)) {
      std::istringstream lines(text);
      std::string authority;
      std::getline(lines, xDisplay_);
      std::getline(lines, waylandDisplay_);
      std::getline(lines, bus_);
      std::getline(lines, authority);
      setenv("DISPLAY", xDisplay_.c_str(), 1);
      if (!authority.empty()) xAuthority_ = authority;
      return true;
    }
    sleepSeconds(0.05);
  }
  error = std::string(compositorOf(desktop_)) + " was not up within " + std::to_string(int(startTimeout)) +
          " s:" + lastLines(log(), 12);
  return false;
}

void DesktopSession::stop() {
  if (session_ > 0) {
    std::error_code ignored;
    fs::remove(files_.path + "/keep", ignored);  // the session program ends, and the compositor with it
    int status = 0;
    const double deadline = nowSeconds() + stopTimeout;
    bool ended = false;
    while (!ended && nowSeconds() < deadline) {
      ended = waitpid(session_, &status, WNOHANG) == session_;
      if (!ended) sleepSeconds(0.02);
    }
    if (!ended) stopBackground(session_);  // the session program still ends with the file
    session_ = -1;
  }
  xDisplay_.clear();
  waylandDisplay_.clear();
  bus_.clear();
  xAuthority_.clear();
  removeSessionDirectory(files_);
}

std::string DesktopSession::makeDirectory(const std::string& name) const { return makeDirectoryIn(files_, name); }

std::string DesktopSession::installProgram(const std::string& path) const { return installProgramIn(files_.path, path); }

ChildOptions DesktopSession::childOptions(const std::string& workDir, const std::string& stderrPath,
                                          bool throughXWayland) const {
  ChildOptions o;
  o.workDir = workDir;
  o.stderrPath = stderrPath;
  o.asNobody = files_.asNobody;
  o.setEnv = {{"XDG_RUNTIME_DIR", files_.runtimeDir}, {"HOME", files_.home}, {"WAYLAND_DISPLAY", waylandDisplay_},
              {"DBUS_SESSION_BUS_ADDRESS", bus_}};
  o.unsetEnv = {"WAYLAND_SOCKET", "SDL_VIDEODRIVER", "XAUTHORITY", "DISPLAY", "BRISOMEL_DESKTOP"};
  // Both displays named, as the desktop names them: the toy is native by
  // default and goes through XWayland only when asked.
  o.setEnv.emplace_back("DISPLAY", xDisplay_);
  if (!xAuthority_.empty()) o.setEnv.emplace_back("XAUTHORITY", xAuthority_);
  if (throughXWayland) o.setEnv.emplace_back("BRISOMEL_DESKTOP", "x11");
  return o;
}

CommandResult DesktopSession::runInSession(const std::vector<std::string>& argv, double timeoutSeconds) const {
  std::vector<std::string> command;
  if (files_.asNobody) command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  command.insert(command.end(), {"env", "DBUS_SESSION_BUS_ADDRESS=" + bus_, "XDG_RUNTIME_DIR=" + files_.runtimeDir});
  command.insert(command.end(), argv.begin(), argv.end());
  return runCommand(command, timeoutSeconds);
}

bool DesktopSession::screenshotActiveWindow(Image& out, std::string& error, bool nativeResolution) const {
  // KWin writes the pixels into the descriptor passed (gdbus's 3), from a
  // thread of its own: the file is whole once it holds stride x height bytes.
  const std::string raw = files_.path + "/home/shot.raw";
  std::error_code ignored;
  fs::remove(raw, ignored);
  const CommandResult call = runInSession(
      {"sh", "-c",
       "exec gdbus call --session --dest org.kde.KWin --object-path /org/kde/KWin/ScreenShot2 "
       "--method org.kde.KWin.ScreenShot2.CaptureActiveWindow \"$1\" 3 3>\"$0\"",
       raw, nativeResolution ? "{'native-resolution': <true>}" : "{}"});
  const long width = uint32Field(call.out, "width"), height = uint32Field(call.out, "height");
  const long stride = uint32Field(call.out, "stride"), format = uint32Field(call.out, "format");
  // QImage's 32-bit formats (RGB32, ARGB32, premultiplied): B, G, R, A in memory.
  if (call.status != 0 || width <= 0 || height <= 0 || stride != width * 4 || format < 4 || format > 6) {
    error = "KWin's CaptureActiveWindow failed: " + call.out + call.err;
    return false;
  }
  const auto whole = static_cast<std::uintmax_t>(stride * height);
  for (const double until = nowSeconds() + 5.0; nowSeconds() < until;) {
    if (fs::file_size(raw, ignored) >= whole) break;
    sleepSeconds(0.01);
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  CommandResult png = runCommand({"convert", "-size", size, "-depth", "8", "bgra:" + raw, "png:-"}, 10.0);
  if (png.status != 0) {
    error = "convert could not read KWin's " + size + " screenshot: " + png.err;
    return false;
  }
  out.encoded = std::move(png.out);
  return decodePng(out.encoded, out, error);
}

bool DesktopSession::closeActiveWindow(std::string& error) {
  const std::string script = files_.path + "/close.js";
  const std::string name = "brisomel-close-" + std::to_string(++scripts_);
  const std::vector<std::string> scripting = {"gdbus", "call", "--session", "--dest", "org.kde.KWin",
                                              "--object-path", "/Scripting", "--method"};
  std::vector<std::string> load = scripting, run = scripting;
  load.insert(load.end(), {"org.kde.kwin.Scripting.loadScript", script, name});
  run.push_back("org.kde.kwin.Scripting.start");
  if (!writeFile(script, "workspace.activeClient.closeWindow();\n") || chmod(script.c_str(), 0644) != 0) {
    error = "cannot write " + script;
    return false;
  }
  for (const auto& call : {load, run}) {
    const CommandResult r = runInSession(call);
    if (r.status != 0) {
      error = "KWin's scripting failed: " + r.out + r.err;
      return false;
    }
  }
  return true;
}

bool DesktopSession::setMonitorScale(double scale, std::string& error) const {
  const std::vector<std::string> displayConfig = {"gdbus", "call", "--session", "--dest",
                                                  "org.gnome.Mutter.DisplayConfig", "--object-path",
                                                  "/org/gnome/Mutter/DisplayConfig", "--method"};
  auto call = [&](const std::string& method, const std::vector<std::string>& args) {
    std::vector<std::string> argv = displayConfig;
    argv.push_back("org.gnome.Mutter.DisplayConfig." + method);
    argv.insert(argv.end(), args.begin(), args.end());
    return runInSession(argv);
  };
  // The state reads: (uint32 SERIAL, [(('CONNECTOR', vendor, product,
  // serial), [('MODE', w, h, rate, preferred scale, [SCALES], {...})], ...)],
  // [(x, y, SCALE, transform, primary, [...], ...)], {...}). A virtual
  // monitor has one mode.
  const CommandResult state = call("GetCurrentState", {});
  const std::string connector = between(state.out, "[(('", '\'');
  const std::string mode = between(state.out, "[('", '\'');
  const std::string scales = between(state.out, "[", ']', state.out.find("[('" + mode + "'") + 2);
  if (state.status != 0 || connector.empty() || mode.empty()) {
    error = "mutter's DisplayConfig.GetCurrentState failed: " + state.out + state.err;
    return false;
  }
  bool supported = false;
  for (const char* at = scales.c_str(); *at;) {
    char* end = nullptr;
    const double offered = std::strtod(at, &end);
    if (end == at) break;
    supported = supported || std::fabs(offered - scale) < 1e-6;
    at = end + std::strspn(end, ", ");
  }
  if (!supported) {
    error = "mutter offers the scales [" + scales + "] for " + connector + "'s mode " + mode + ", not " +
            std::to_string(scale);
    return false;
  }
  // One logical monitor at (0, 0), primary, untransformed; method 1 is
  // temporary: mutter keeps it out of the user's monitors.xml.
  char logical[256];
  std::snprintf(logical, sizeof logical, "[(0, 0, %.6f, 0, true, [('%s', '%s', @a{sv} {})])]", scale,
                connector.c_str(), mode.c_str());
  const std::string serial = std::to_string(std::strtoul(state.out.c_str() + state.out.find("uint32 ") + 7, nullptr, 10));
  const CommandResult applied = call("ApplyMonitorsConfig", {serial, "1", logical, "@a{sv} {}"});
  if (applied.status != 0) {
    error = "mutter's DisplayConfig.ApplyMonitorsConfig " + std::string(logical) + " failed: " + applied.out + applied.err;
    return false;
  }
  const CommandResult now = call("GetCurrentState", {});
  const size_t monitorAt = now.out.find("[(0, 0, ");
  const double taken = monitorAt == std::string::npos ? 0.0 : std::strtod(now.out.c_str() + monitorAt + 8, nullptr);
  if (std::fabs(taken - scale) > 1e-6) {
    error = "mutter did not take the scale " + std::to_string(scale) + ": " + now.out + now.err;
    return false;
  }
  return true;
}

std::string DesktopSession::log() const {
  std::string text;
  readFile(files_.path + "/compositor.log", text);
  return text;
}

// --- Windows and presents ---------------------------------------------------------
bool waitForXWindow(Toy& toy, double timeoutSeconds, std::string& window, std::string& error) {
  const double deadline = nowSeconds() + timeoutSeconds;
  while (nowSeconds() < deadline) {
    if (!toy.running()) {
      error = "the toy ended with status " + std::to_string(toy.waitExit(0)) + " before its window showed";
      return false;
    }
    std::istringstream ids(runCommand({"xdotool", "search", "--onlyvisible", "--name", "^Brisomel$"}, 5.0).out);
    if (ids >> window) return true;
    sleepSeconds(0.05);
  }
  error = "no viewable X window captioned \"Brisomel\" within " + std::to_string(int(timeoutSeconds)) + " s";
  return false;
}

std::string activeXWindow() {
  std::istringstream id(runCommand({"xdotool", "getactivewindow"}, 5.0).out);
  std::string window;
  id >> window;
  return window;
}

}  // namespace e2e
