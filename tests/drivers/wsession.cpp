// wsession.cpp - the helpers of wsession.h: a headless sway per session, the
// toy's window read from sway's tree (JSON, read by json_reader.h),
// grim screenshots, and the input client driven over a pipe.
//
// Children are started with xsession's startChild, so they die with us: a
// crashed test leaves no compositor behind.
#include "drivers/wsession.h"

#include <dirent.h>     // Required for: opendir (the runtime directory, /proc)
#include <fcntl.h>      // Required for: O_CLOEXEC
#include <poll.h>       // Required for: poll
#include <signal.h>     // Required for: kill
#include <sys/stat.h>   // Required for: chmod, mkdir
#include <sys/wait.h>   // Required for: waitpid
#include <unistd.h>     // Required for: chown, geteuid, pipe2, write

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>
#include <utility>

#include "drivers/json_reader.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Three waits use this limit: start shares one deadline between sway's output and XWayland, so a
// slow sway leaves XWayland less time, and WaylandInput::start gives the input client as long to
// say "ready".
constexpr double startTimeout = 15.0;
// Bounds each run of swaymsg and grim and each answer of the input client; setOutputScale also
// polls for this long in all.
constexpr double commandTimeout = 5.0;

// --- Sway's tree ------------------------------------------------------------------
Rect rectOf(const Json& r) {
  // Sway gives a position and a size, Rect holds edges: x 10 and width 100 become left 10 and
  // right 110, so right minus left is the width again.
  const int x = static_cast<int>(r["x"].integer()), y = static_cast<int>(r["y"].integer());
  return Rect{x, y, x + static_cast<int>(r["width"].integer()), y + static_cast<int>(r["height"].integer())};
}

bool sameRect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The container of process pid among node and its children, depth first.
const Json* nodeOfPid(const Json& node, pid_t pid) {
  // The returned pointer leads into the tree that was passed in, so that tree must outlive it. The
  // parent is tested before its children and tiled children before floating ones; the first match
  // wins when a process has several windows.
  if (node["pid"].kind == Json::Kind::Number && node["pid"].integer() == pid) return &node;
  for (const char* list : {"nodes", "floating_nodes"}) {
    for (const Json& child : node[list].items) {
      if (const Json* found = nodeOfPid(child, pid)) return found;
    }
  }
  return nullptr;
}

// --- Files and processes ----------------------------------------------------------
// The first entry of dir whose name starts with prefix and does not end in
// `notSuffix`; empty if none.
std::string entryStartingWith(const std::string& dir, const std::string& prefix, const std::string& notSuffix) {
  DIR* d = opendir(dir.c_str());
  std::string found;
  // A directory that cannot be opened skips the loop and gives the empty string, so callers can
  // poll before the entry exists. With several matches the directory's own order decides.
  for (dirent* e; d && found.empty() && (e = readdir(d));) {
    const std::string name = e->d_name;
    // The compositor puts a lock file beside its socket: with ".lock" as notSuffix,
    // "wayland-1.lock" is passed over and "wayland-1" is taken. An empty notSuffix would match
    // every name and so exclude them all.
    const bool excluded = name.size() >= notSuffix.size() &&
                          name.compare(name.size() - notSuffix.size(), notSuffix.size(), notSuffix) == 0;
    if (name.rfind(prefix, 0) == 0 && !excluded) found = name;
  }
  if (d) closedir(d);
  return found;
}

// The XWayland process serving display `name` (":N"); -1 if none. XWayland is
// not our child nor, once started, sway's: it is found by its display.
pid_t xwaylandServing(const std::string& name) {
  DIR* d = opendir("/proc");
  pid_t found = -1;
  // Arguments in /proc/N/cmdline each end in a NUL. The length 9 keeps the NUL after the 8 letters
  // of "Xwayland" in the string, and the NUL after the display keeps ":1" from matching a server
  // on ":10".
  const std::string wanted = std::string("Xwayland\0", 9) + name + std::string("\0", 1);
  for (dirent* e; d && found < 0 && (e = readdir(d));) {
    // Names that are not numbers, such as "self", give 0 and are skipped. A process that ends
    // during the scan merely fails to be read.
    const pid_t pid = std::atoi(e->d_name);
    std::string cmdline;
    if (pid > 0 && readFile("/proc/" + std::to_string(pid) + "/cmdline", cmdline) &&
        cmdline.rfind(wanted, 0) == 0) {
      found = pid;
    }
  }
  if (d) closedir(d);
  return found;
}

std::string trimmedLine(const std::string& s) { return s.substr(0, s.find_first_of("\r\n")); }

// One line from a pipe, without its newline; false after `seconds` or at its end.
bool readLine(int fd, double seconds, std::string& line) {
  // Reads byte by byte so that nothing after the newline is taken from the pipe; a following
  // answer stays there for the next call. On false, line keeps what had arrived, which the callers
  // quote in their errors.
  line.clear();
  const double deadline = nowSeconds() + seconds;
  for (;;) {
    const double left = deadline - nowSeconds();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // The added millisecond rounds up: with 0.4 ms left the product truncates to 0, and poll would
    // return at once and spin. A timeout or an interrupting signal goes round again, and the
    // deadline check above ends the loop.
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

// evdev codes of the keys the tests press (xdotool's names).
int evdevKey(const std::string& key) {
  // Only a capital F followed by a number is a function key; "f" alone is a letter and is found in
  // the rows below. F5 gives 58 + 5 = 63. Names outside both sets give -1, which makes the callers
  // return false without sending anything.
  if (key.size() >= 2 && key[0] == 'F') {
    const int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 10) return 58 + n;  // KEY_F1 = 59
    if (n == 11 || n == 12) return 76 + n;  // KEY_F11 = 87
    return -1;
  }
  // The letter rows of a PC keyboard: KEY_Q = 16, KEY_A = 30, KEY_Z = 44.
  const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const int first[] = {16, 30, 44};
  if (key.size() != 1) return -1;
  for (int r = 0; r < 3; ++r) {
    // The codes run on along a row, so the letter's place in it is its offset: "s" is at index 1
    // of the second row, giving 30 + 1 = 31.
    if (const char* at = std::strchr(rows[r], key[0])) return first[r] + static_cast<int>(at - rows[r]);
  }
  return -1;
}

// The middle and right buttons change places between the two numberings: xdotool counts middle
// before right, evdev right before middle.
int evdevButton(int button) {
  switch (button) {
    case 1: return 272;  // BTN_LEFT
    case 2: return 274;  // BTN_MIDDLE
    case 3: return 273;  // BTN_RIGHT
    default: return -1;
  }
}

}  // namespace

// --- The compositor -----------------------------------------------------------
bool WaylandSession::start(std::string& error, const WaylandOptions& options) {
  // Ends a session that this object still runs, so start can be called again on the same object.
  stop();
  if (!makeSessionDirectory("brisomel-wayland", files_, error)) return false;
  const std::string& home = files_.home;
  // The mode counts device pixels and the scale divides them: with outputDevicePerLogical 2 the
  // mode is 3200x2400 at scale 2, and the logical output stays 1600x1200.
  std::string config = "output HEADLESS-1 mode " + std::to_string(outputWidth * options.outputDevicePerLogical) + "x" +
                       std::to_string(outputHeight * options.outputDevicePerLogical) + "@60Hz position 0 0 scale " +
                       std::to_string(options.outputDevicePerLogical) + "\n";
  if (options.xwayland) {
    // The shell that sway starts writes its DISPLAY into the session's home; the second wait below
    // polls that file to learn which display number XWayland got.
    config += "xwayland force\nexec sh -c 'echo \"$DISPLAY\" > " + home + "/xdisplay'\n";
  } else {
    config += "xwayland disable\n";
  }
  if (options.floatEveryWindow) config += "for_window [app_id=\".*\"] floating enable\n";
  const std::string configPath = files_.path + "/sway.config";
  if (!writeFile(configPath, config)) {
    error = "cannot write " + configPath;
    stop();
    return false;
  }
  // We write the file, but sway may run as another user; the explicit mode lets it read the file
  // whatever our umask is.
  chmod(configPath.c_str(), 0644);

  ChildOptions o;
  o.workDir = home;
  o.stderrPath = files_.path + "/sway.log";
  o.asNobody = files_.asNobody;
  // Without these removed, sway and what it runs could inherit the sockets of a desktop or of
  // another sway that the tests were started from.
  o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK", "I3SOCK"};
  // No screen, GPU or input device is needed: the outputs are virtual, pixman draws in software,
  // and the last variable lets wlroots start without any input device.
  o.setEnv = {{"XDG_RUNTIME_DIR", files_.runtimeDir}, {"HOME", home}, {"WLR_BACKENDS", "headless"},
              {"WLR_RENDERER", "pixman"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}};
  compositor_ = startChild({"sway", "-c", configPath}, o, error);
  if (compositor_ < 0) {
    stop();
    return false;
  }

  // Up when both sockets are there and the output has its mode.
  const double deadline = nowSeconds() + startTimeout;
  std::string display, ipc;
  bool outputReady = false;
  while (!outputReady && nowSeconds() < deadline) {
    int status = 0;
    // waitpid has reaped the child here, so its pid may be given to another process. Setting
    // compositor_ to -1 first keeps stop from signalling that process.
    if (waitpid(compositor_, &status, WNOHANG) == compositor_) {
      compositor_ = -1;
      // The log must be read before stop, which removes the directory holding sway.log.
      error = "sway ended with status " + std::to_string(exitStatusOf(status)) + " (is the package sway "
              "installed?):" + lastLines(log(), 8);
      stop();
      return false;
    }
    // Sway chooses both socket names itself, so they are looked up in the runtime directory; once
    // found, a name is kept for the later rounds.
    if (display.empty()) display = entryStartingWith(files_.runtimeDir, "wayland-", ".lock");
    if (ipc.empty()) ipc = entryStartingWith(files_.runtimeDir, "sway-ipc.", ".lock");
    if (!display.empty() && !ipc.empty()) {
      // These go into our own environment because swaymsg and grim find this sway through it. They
      // must be set before the swaymsg call below, and childOptions reads WAYLAND_DISPLAY back
      // from here.
      setenv("XDG_RUNTIME_DIR", files_.runtimeDir.c_str(), 1);
      setenv("WAYLAND_DISPLAY", display.c_str(), 1);
      setenv("SWAYSOCK", (files_.runtimeDir + "/" + ipc).c_str(), 1);
      Json outputs;
      CommandResult answer = swaymsg({"-t", "get_outputs"});
      // A socket can exist before sway answers on it, so a failed or unreadable answer is no
      // error, only another round.
      if (answer.status == 0 && readJson(answer.out, outputs)) {
        for (const Json& output : outputs.items) {
          const Rect r = rectOf(output["rect"]);
          // The rect is in logical pixels, so it is compared with 1600 x 1200 whatever the scale
          // is.
          outputReady = outputReady || (output["name"].text == "HEADLESS-1" && r.right - r.left == outputWidth &&
                                        r.bottom - r.top == outputHeight);
        }
      }
    }
    if (!outputReady) sleepSeconds(0.05);
  }
  if (!outputReady) {
    error = "sway did not come up with a " + std::to_string(outputWidth) + "x" + std::to_string(outputHeight) +
            " output within " + std::to_string(startTimeout) + " s:" + lastLines(log(), 8);
    stop();
    return false;
  }
  if (!options.xwayland) return true;

  // sway names XWayland's display in DISPLAY for what it runs (the config's
  // exec line). Its socket listens before XWayland runs: a client that comes
  // early waits. (Only the session's user may connect: XWayland lets no
  // other user in, root included.)
  const std::string displayFile = files_.home + "/xdisplay";
  while (xDisplay_.empty() && nowSeconds() < deadline) {
    std::string text;
    const std::string name = readFile(displayFile, text) ? trimmedLine(text) : "";
    // The shell creates the file before echo fills it, so an empty name means try again. For ":3"
    // the socket is X3; a socket file can be left over from a dead server, hence the check for a
    // process that serves the display as well.
    if (name.size() > 1 && fs::exists("/tmp/.X11-unix/X" + name.substr(1)) && xwaylandServing(name) > 0) {
      xDisplay_ = name;
    }
    if (xDisplay_.empty()) sleepSeconds(0.05);
  }
  if (xDisplay_.empty()) {
    error = "XWayland did not come up inside sway (is the package xwayland installed?):" + lastLines(log(), 8);
    stop();
    return false;
  }
  return true;
}

void WaylandSession::stop() {
  // XWayland outlives its compositor: end it by its display, which is ours.
  // (Checked by display again before each signal: its pid may be reused.)
  const pid_t xwayland = xwaylandPid();
  stopBackground(compositor_);
  // True only while the very pid noted before the compositor was stopped still serves the display.
  // It reads xDisplay_, which is why that is cleared only after the last signal.
  auto serving = [&] { return xwayland > 0 && xwaylandServing(xDisplay_) == xwayland; };
  if (serving()) ::kill(xwayland, SIGTERM);
  // Allows up to two seconds for a clean end, looking every 10 ms, before SIGKILL.
  for (const double until = nowSeconds() + 2.0; serving() && nowSeconds() < until;) sleepSeconds(0.01);
  if (serving()) ::kill(xwayland, SIGKILL);
  xDisplay_.clear();
  // The directory goes last, after the processes that keep their files and sockets in it have been
  // ended.
  removeSessionDirectory(files_);
}

std::string WaylandSession::makeDirectory(const std::string& name) const { return makeDirectoryIn(files_, name); }

std::string WaylandSession::installProgram(const std::string& path) const { return installProgramIn(files_.path, path); }

ChildOptions WaylandSession::childOptions(const std::string& workDir, const std::string& stderrPath,
                                          bool throughXWayland) const {
  ChildOptions o;
  o.workDir = workDir;
  o.stderrPath = stderrPath;
  o.asNobody = files_.asNobody;
  o.setEnv = {{"XDG_RUNTIME_DIR", files_.runtimeDir}, {"HOME", files_.home}};
  // Both displays named where this sway runs XWayland, as a desktop names
  // them: the toy is native by default and goes through XWayland when asked.
  const char* display = std::getenv("WAYLAND_DISPLAY");
  o.setEnv.emplace_back("WAYLAND_DISPLAY", display ? display : "");
  o.unsetEnv = {"DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER", "BRISOMEL_DESKTOP"};
  if (!xDisplay_.empty()) o.setEnv.emplace_back("DISPLAY", xDisplay_);
  if (throughXWayland) o.setEnv.emplace_back("BRISOMEL_DESKTOP", "x11");
  return o;
}

CommandResult WaylandSession::swaymsg(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The socket comes from SWAYSOCK in our environment, not from this object, so start must have
  // set it.
  return runCommand(argv, commandTimeout);
}

pid_t WaylandSession::xwaylandPid() const {
  // Scans /proc afresh on each call, so it also gives -1 once the server has gone.
  return xDisplay_.empty() ? -1 : xwaylandServing(xDisplay_);
}

std::string WaylandSession::log() const {
  std::string text;
  readFile(files_.path + "/sway.log", text);
  return text;
}

// --- Windows --------------------------------------------------------------------
bool findWaylandWindow(const WaylandSession& session, pid_t pid, WaylandWindow& out) {
  CommandResult tree = session.swaymsg({"-t", "get_tree"});
  Json root;
  // On any false return, out is left as it was.
  if (tree.status != 0 || !readJson(tree.out, root)) return false;
  // node points into root, which therefore has to stay alive until the fields are copied.
  const Json* node = nodeOfPid(root, pid);
  if (!node) return false;
  const Json& n = *node;
  out.id = n["id"].integer();
  out.pid = pid;
  out.appId = n["app_id"].text;
  out.title = n["name"].text;
  out.shell = n["shell"].text;
  out.floating = n["type"].text == "floating_con";
  out.visible = n["visible"].flag;
  out.focused = n["focused"].flag;
  // window_rect lies inside rect, relative to it.
  const Rect outer = rectOf(n["rect"]), inner = rectOf(n["window_rect"]);
  // With rect at left 100 and window_rect at x 2 and width 800, the content runs from 102 to 902:
  // inner.right is already 2 + 800, so only the outer origin is added.
  out.content = Rect{outer.left + inner.left, outer.top + inner.top, outer.left + inner.right,
                     outer.top + inner.bottom};
  const Rect buffer = rectOf(n["geometry"]);
  out.bufferWidth = buffer.right - buffer.left;
  out.bufferHeight = buffer.bottom - buffer.top;
  return true;
}

bool waitForWaylandWindow(const WaylandSession& session, Toy& toy, double timeoutSeconds, WaylandWindow& out,
                          std::string& error) {
  const double deadline = nowSeconds() + timeoutSeconds;
  const pid_t pid = toy.pid();
  bool listed = false;
  WaylandWindow last;
  while (nowSeconds() < deadline) {
    // Checked in each round so that a toy that crashes is reported at once with its status, not
    // after the whole timeout.
    if (!toy.running()) {
      error = "the toy ended with status " + std::to_string(toy.waitExit(0)) + " before its window showed";
      return false;
    }
    WaylandWindow now;
    listed = findWaylandWindow(session, pid, now);
    // Shown, and placed: sway may float and centre a new window a moment
    // after it first lists it.
    const bool shown = listed && now.visible && now.content.right > now.content.left;
    // Two polls in a row, 0.1 s apart, must agree on the place and on floating. last starts out
    // not visible, so the first round can never settle, and success takes at least two.
    const bool settled = shown && last.visible && now.floating == last.floating && sameRect(now.content, last.content);
    if (settled) {
      out = now;
      return true;
    }
    last = now;
    sleepSeconds(0.1);
  }
  // listed tells of the last poll only; a window that was listed earlier and has since gone is
  // reported as never listed.
  error = listed ? "sway lists the toy's window but never shows it"
                 : "sway never listed a window of the toy (pid " + std::to_string(pid) + ")";
  error += " within " + std::to_string(timeoutSeconds) + " s";
  return false;
}

bool WaylandSession::setOutputScale(int scale, std::string& error) const {
  const std::string mode =
      std::to_string(outputWidth * scale) + "x" + std::to_string(outputHeight * scale) + "@60Hz";
  // Mode and scale go in one command, so the logical size does not have to change in between:
  // scale 2 asks for 3200x2400, which is 1600 x 1200 logical again.
  const CommandResult set = swaymsg({"output", "HEADLESS-1", "mode", mode, "scale", std::to_string(scale)});
  if (set.status != 0) {
    error = "swaymsg output HEADLESS-1 mode " + mode + " scale " + std::to_string(scale) + ": " + set.out + set.err;
    return false;
  }
  const double deadline = nowSeconds() + commandTimeout;
  // An accepted command is not taken as proof: the output is polled until sway itself reports the
  // new scale with the logical size unchanged.
  while (nowSeconds() < deadline) {
    Json outputs;
    const CommandResult answer = swaymsg({"-t", "get_outputs"});
    if (answer.status == 0 && readJson(answer.out, outputs)) {
      for (const Json& output : outputs.items) {
        const Rect r = rectOf(output["rect"]);
        // The reported scale is a floating-point number, so it is rounded before it is compared
        // with the whole number asked for.
        if (output["name"].text == "HEADLESS-1" && std::lround(output["scale"].number) == scale &&
            r.right - r.left == outputWidth && r.bottom - r.top == outputHeight) {
          return true;
        }
      }
    }
    sleepSeconds(0.05);
  }
  error = "sway's output never took scale " + std::to_string(scale) + " at " + mode;
  return false;
}

bool screenshotOutput(const Rect& area, Image& out, std::string& error, bool withCursor) {
  // grim takes "x,y WxH": a Rect with edges 100, 50, 900, 650 becomes "100,50 800x600".
  const std::string region = std::to_string(area.left) + "," + std::to_string(area.top) + " " +
                             std::to_string(area.right - area.left) + "x" + std::to_string(area.bottom - area.top);
  // Compression level 1: several times faster to write than the default.
  std::vector<std::string> command = {"grim", "-g", region, "-t", "png", "-l", "1", "-"};
  // Placed right after the program's name, ahead of the other options, because "-" must stay last
  // as the output file.
  if (withCursor) command.insert(command.begin() + 1, "-c");
  CommandResult shot = runCommand(command, commandTimeout);
  if (shot.status != 0) {
    error = "grim failed: " + shot.err;
    return false;
  }
  // The PNG bytes are moved into out first and decoded from there, so out keeps both the encoded
  // and the decoded picture.
  out.encoded = std::move(shot.out);
  return decodePng(out.encoded, out, error);
}

// --- The toy's protocol log -------------------------------------------------------
std::vector<AttachedFrame> attachedFrames(const std::string& log) {
  std::map<int, std::pair<int, int>> sizes;  // wl_buffer id -> size, as last created
  std::vector<AttachedFrame> frames;
  for (size_t at = 0; at < log.size();) {
    // A last line without a newline makes find return npos; min then ends the line at the end of
    // the log.
    const size_t end = std::min(log.find('\n', at), log.size());
    const std::string line = log.substr(at, end - at);
    int id = 0, offset = 0, w = 0, h = 0;
    const size_t create = line.find(".create_buffer(new id wl_buffer@");
    const size_t attach = line.find(".attach(wl_buffer@");
    // The arguments are id, offset, width, height: "wl_buffer@31, 0, 1280, 960" records 1280x960
    // for 31. Wayland reuses ids, so a later creation overwrites the size, and each attach below
    // takes the size valid at that point in the log.
    if (create != std::string::npos &&
        std::sscanf(line.c_str() + create, ".create_buffer(new id wl_buffer@%d, %d, %d, %d", &id, &offset, &w, &h) == 4) {
      sizes[id] = {w, h};
    } else if (attach != std::string::npos && std::sscanf(line.c_str() + attach, ".attach(wl_buffer@%d", &id) == 1 &&
               sizes.count(id) && sizes[id].first >= 320) {
      // Searched backwards from the attach, as the surface stands before the request's name; 11
      // below is the length of "wl_surface@". Buffers narrower than 320 or never seen created do
      // not get this far.
      const size_t surface = line.rfind("wl_surface@", attach);
      frames.push_back(AttachedFrame{sizes[id].first, sizes[id].second, at,
                                     surface == std::string::npos ? 0 : std::atol(line.c_str() + surface + 11)});
    }
    at = end + 1;
  }
  return frames;
}

std::string frameSizesIn(const std::string& log) {
  std::string sizes, last;
  for (const AttachedFrame& f : attachedFrames(log)) {
    const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
    // Only a run of equal sizes is folded: frames A A B A give "A B A", so a return to an earlier
    // size shows.
    if (size != last) sizes += (sizes.empty() ? "" : " ") + size;
    last = size;
  }
  return sizes;
}

std::string lastRequest(const std::string& log, const std::string& name) {
  const size_t at = log.rfind(name);
  if (at == std::string::npos) return "";
  // Without a newline after it, npos - at is still longer than what remains, and substr stops at
  // the end of the log.
  return log.substr(at, log.find('\n', at) - at);
}

std::string viewportedFrameFault(const std::string& log, int width, int height, int destinationWidth,
                                 int destinationHeight) {
  const std::vector<AttachedFrame> frames = attachedFrames(log);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // Built with its closing bracket and compared as a whole, since lastRequest returns the text up
  // to the end of the line; 960 therefore cannot match 9600.
  const std::string destination =
      ".set_destination(" + std::to_string(destinationWidth) + ", " + std::to_string(destinationHeight) + ")";
  if (frames.empty()) return "no frame in the protocol log";
  const AttachedFrame& last = frames.back();
  if (last.width != width || last.height != height) {
    return "the last frame is " + std::to_string(last.width) + "x" + std::to_string(last.height) + ", not " + size;
  }
  // The last such request in the whole log counts, whichever surface or viewport it was made on.
  if (lastRequest(log, ".set_destination(") != destination) return "the last " + lastRequest(log, ".set_destination(");
  // The request must have been made: a log without any set_buffer_scale fails here too, although 1
  // is the protocol's default.
  if (lastRequest(log, ".set_buffer_scale(") != ".set_buffer_scale(1)") {
    return "the last " + lastRequest(log, ".set_buffer_scale(");
  }
  return "";
}

namespace {
// The number after `prefix` in line (e.g. "wl_surface@" gives the id), 0 if absent.
long idAfter(const std::string& line, const std::string& prefix, size_t from = 0) {
  const size_t at = line.find(prefix, from);
  return at == std::string::npos ? 0 : std::atol(line.c_str() + at + prefix.size());
}

// What the log says of one surface, request by request.
struct SurfaceState {
  // Wayland ids start at 1, so 0 stands for no buffer, and likewise for no viewport below. A
  // surface that never sets a scale has 1.
  long buffer = 0;
  int bufferScale = 1;
  long viewport = 0;
};

// One request of the log that bears on the cursor, noted.
struct CursorLog {
  // All three maps are keyed by object id and keep the latest value. They are joined only in
  // lastCursor, so a destination may be logged before or after its viewport is tied to a surface.
  std::map<long, std::pair<int, int>> bufferSizes;
  std::map<long, SurfaceState> surfaces;
  std::map<long, std::pair<int, int>> destinations;  // per wp_viewport
  CursorShown shown;

  void read(const std::string& line) {
    long id = 0;
    int a = 0, b = 0, c = 0;
    size_t k = line.find(".create_buffer(new id wl_buffer@");
    if (k != std::string::npos &&
        std::sscanf(line.c_str() + k, ".create_buffer(new id wl_buffer@%ld, %d, %d, %d", &id, &a, &b, &c) == 4) {
      bufferSizes[id] = {b, c};
    } else if ((k = line.find(".attach(wl_buffer@")) != std::string::npos) {
      // The surface is the first one in the line, the buffer is looked for from the request on.
      // Attaching nil matches no branch, so the surface keeps its earlier buffer.
      surfaces[idAfter(line, "wl_surface@")].buffer = idAfter(line, "wl_buffer@", k);
    } else if ((k = line.find(".set_buffer_scale(")) != std::string::npos) {
      // 18 is the length of ".set_buffer_scale(", so atoi starts at the number.
      surfaces[idAfter(line, "wl_surface@")].bufferScale = std::atoi(line.c_str() + k + 18);
    } else if ((k = line.find(".get_viewport(new id wp_viewport@")) != std::string::npos) {
      // Here the surface is an argument that follows the new viewport, so both ids are searched
      // from the request on.
      surfaces[idAfter(line, "wl_surface@", k)].viewport = idAfter(line, "wp_viewport@", k);
    } else if ((k = line.find(".set_destination(")) != std::string::npos &&
               std::sscanf(line.c_str() + k, ".set_destination(%d, %d", &a, &b) == 2) {
      destinations[idAfter(line, "wp_viewport@")] = {a, b};
    } else if ((k = line.find(".set_cursor(")) != std::string::npos &&
               (k = line.find("wl_surface@", k)) != std::string::npos &&
               std::sscanf(line.c_str() + k, "wl_surface@%ld, %d, %d", &id, &a, &b) == 3) {
      // The second find skips the serial: "set_cursor(7, wl_surface@30, 5, 4)" gives surface 30
      // and hot spot 5, 4. A nil surface, which hides the cursor, does not match and leaves the
      // earlier one noted.
      shown.surface = id;
      shown.hotspotX = a;
      shown.hotspotY = b;
    }
  }
};
}  // namespace

CursorShown lastCursor(const std::string& log) {
  CursorLog read;
  // The whole log is read before anything is looked up, so a buffer attached to the cursor's
  // surface after set_cursor counts as well.
  for (size_t at = 0; at < log.size();) {
    const size_t end = std::min(log.find('\n', at), log.size());
    read.read(log.substr(at, end - at));
    at = end + 1;
  }
  CursorShown shown = read.shown;
  auto& bufferSizes = read.bufferSizes;
  auto& surfaces = read.surfaces;
  auto& destinations = read.destinations;
  if (shown.surface == 0) return shown;
  // A surface with no other request in the log gets a default entry here: scale 1, no buffer, no
  // viewport. The width and height then stay 0 and the destination -1.
  const SurfaceState& s = surfaces[shown.surface];
  if (bufferSizes.count(s.buffer)) std::tie(shown.width, shown.height) = bufferSizes[s.buffer];
  shown.bufferScale = s.bufferScale;
  if (s.viewport && destinations.count(s.viewport)) {
    std::tie(shown.destinationWidth, shown.destinationHeight) = destinations[s.viewport];
  }
  return shown;
}

// --- Input ------------------------------------------------------------------------
bool WaylandInput::start(const std::string& program, std::string& error, const ChildOptions& as) {
  stop();
  int in[2], out[2];
  // Close-on-exec keeps our ends out of other children. One that inherited the write end would
  // hold it open, and the client would not see the end of input that stop relies on.
  if (pipe2(in, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  ChildOptions o = as;
  o.stdinFd = in[0];
  o.stdoutFd = out[1];
  pid_ = startChild({program, std::to_string(outputWidth), std::to_string(outputHeight)}, o, error);
  // The client has its own copies by now. Were out[1] kept open here, a client that died would not
  // end the pipe, and readLine would wait out its whole timeout.
  close(in[0]);
  close(out[1]);
  // Stored before the outcome is checked, so that stop closes them when the start fails; park,
  // called below, also needs both.
  toClient_ = in[1];
  fromClient_ = out[0];
  std::string line;
  if (pid_ > 0 && readLine(fromClient_, startTimeout, line) && line == "ready" && park()) return true;
  error = "the input client did not start: " + (line.empty() ? std::string("no answer") : line);
  stop();
  return false;
}

void WaylandInput::stop() {
  if (toClient_ >= 0) close(toClient_);  // end of input ends it
  toClient_ = -1;
  if (pid_ > 0) {
    int status = 0;
    // Gives the client up to a second to end by itself after its input closed, before
    // stopBackground ends it.
    const double deadline = nowSeconds() + 1.0;
    while (waitpid(pid_, &status, WNOHANG) == 0 && nowSeconds() < deadline) sleepSeconds(0.01);
    stopBackground(pid_);
  }
  pid_ = -1;
  // Closed only after the client has ended, so that it can still write an answer on its way out
  // without hitting a broken pipe.
  if (fromClient_ >= 0) close(fromClient_);
  fromClient_ = -1;
}

bool WaylandInput::send(const std::string& command) {
  const std::string line = command + "\n";
  std::string answer;
  // Commands and answers go in step: one line out, then one line back, which must be exactly "ok".
  // A partly written line counts as a failure.
  if (toClient_ < 0 || write(toClient_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
      !readLine(fromClient_, commandTimeout, answer) || answer != "ok") {
    // Holds the latest failure; a later success does not clear it.
    error_ = "input \"" + command + "\": " + (answer.empty() ? std::string("no answer") : answer);
    return false;
  }
  return true;
}

bool WaylandInput::keyDown(const std::string& key) {
  const int code = evdevKey(key);
  // A key without a code returns false before send, so lastError is not updated for it. F1 sends
  // "key 59 1"; the last number is 1 for down and 0 for up.
  return code >= 0 && send("key " + std::to_string(code) + " 1");
}

bool WaylandInput::keyUp(const std::string& key) {
  const int code = evdevKey(key);
  return code >= 0 && send("key " + std::to_string(code) + " 0");
}

bool WaylandInput::tapKey(const std::string& key, double seconds) {
  const int code = evdevKey(key);
  // The client is given whole microseconds: 0.05 s is sent as 50000.
  return code >= 0 && send("tap " + std::to_string(code) + " " + std::to_string(std::lround(seconds * 1e6)));
}

bool WaylandInput::holdKey(const std::string& key, double seconds) {
  // Press and release are two commands with our own sleep between them, so the real hold is a
  // little longer than seconds; tapKey passes the time on in a single command instead.
  if (!keyDown(key)) return false;
  sleepSeconds(seconds);
  return keyUp(key);
}

bool WaylandInput::moveTo(int x, int y) { return send("move " + std::to_string(x) + " " + std::to_string(y)); }

bool WaylandInput::buttonDown(int button) {
  const int code = evdevButton(button);
  return code >= 0 && send("button " + std::to_string(code) + " 1");
}

bool WaylandInput::click(int button) {
  const int code = evdevButton(button);
  return code >= 0 && send("click " + std::to_string(code));
}

bool WaylandInput::buttonUp(int button) {
  const int code = evdevButton(button);
  return code >= 0 && send("button " + std::to_string(code) + " 0");
}

bool WaylandInput::holdButtonAt(int x, int y, int button, double seconds) {
  // The pointer must be in place before the press, or the button would go down wherever it was
  // last left. Parking follows only a release that succeeded.
  if (!moveTo(x, y) || !buttonDown(button)) return false;
  sleepSeconds(seconds);
  return buttonUp(button) && park();
}

// Pixels count from 0, so the last column is 1599.
bool WaylandInput::park() { return moveTo(outputWidth - 1, 0); }

}  // namespace e2e
