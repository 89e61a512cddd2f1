// xsession.h - driving the real toy from outside, as a person would: a virtual
// X display with a window manager, the toy as a child process, keys and mouse
// through xdotool, screenshots through ImageMagick's `import`, and decoding of
// the pictures the toy writes.
//
// Used by the end-to-end and install tests, the window benchmark and the
// scripted session that `make run` plays when there is no display. Nothing
// here looks inside the toy: only its window, its exit status, its stderr and
// the files in its working directory.
//
// NOTE: Xvfb, openbox, xdotool, wmctrl, xwininfo, xprop, xev and import must be
// on PATH (scripts/install-deps installs them). Single-threaded.
#pragma once

#include <sys/types.h>  // Required for: pid_t, uid_t, mode_t

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// --- Pictures ---------------------------------------------------------------
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // 4 bytes per pixel, row-major
  std::string encoded;        // the PNG bytes as captured (screenshots), for failure reports

  Rgba at(int x, int y) const;
  bool isWhite(int x, int y) const;  // exactly (255, 255, 255), alpha ignored
  bool isBlack(int x, int y) const;  // exactly (0, 0, 0), alpha ignored
};

// Half-open: columns left..right-1, rows top..bottom-1.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Every decoder gives 8-bit RGBA whatever the file's own layout; false + error on failure.
bool decodePng(const std::string& bytes, Image& out, std::string& error);
bool readPngFile(const std::string& path, Image& out, std::string& error);
bool readJpegFile(const std::string& path, Image& out, std::string& error);
bool readFile(const std::string& path, std::string& out);
bool writeFile(const std::string& path, const std::string& bytes);

// --- Files of a compositor's session (wsession.h, desktop_session.h) -------------
inline constexpr uid_t nobodyId = 65534;  // the user the sessions run as when we are root
// The directory a compositor's session keeps its files in: a new one under
// the system's temporary directory (mode 0755), with the runtime directory
// (0700) and the home of the session's user in it, theirs.
struct SessionDirectory {
  std::string path;        // "" until made
  std::string runtimeDir;  // path + "/runtime"
  std::string home;        // path + "/home"
  bool asNobody = false;   // the session's user is nobody: we are root
};
// Makes it, named "PREFIX-XXXXXX"; false with why.
bool makeSessionDirectory(const char* prefix, SessionDirectory& out, std::string& error);
// A directory under it, by name, that the session's user may write.
std::string makeDirectoryIn(const SessionDirectory& session, const std::string& name);
// Removes it with all it holds (nothing when it was never made).
void removeSessionDirectory(SessionDirectory& session);
// The directory, made or kept, with `mode`, owned by nobody when forNobody.
bool makeOwnedDirectory(const std::string& path, mode_t mode, bool forNobody);
// A copy in dir of the program at path that any user may run, wherever the
// original lies (a checkout under a 0700 home).
std::string installProgramIn(const std::string& dir, const std::string& path);
// The last `lines` lines of a log, for an error message.
std::string lastLines(const std::string& text, size_t lines);

// --- Commands -----------------------------------------------------------------
struct CommandResult {
  int status = -1;  // exit code, 128 + signal, or -1 when it timed out or could not start
  std::string out;
  std::string err;
};
// Runs argv[0] from PATH and waits for it, at most timeoutSeconds.
CommandResult runCommand(const std::vector<std::string>& argv, double timeoutSeconds = 10.0);

double nowSeconds();  // monotonic clock
void sleepSeconds(double seconds);

// utime + stime of a process, all its threads, from /proc, in clock ticks; -1 if unreadable.
long processCpuTicks(pid_t pid);
// A number field of a process's /proc status ("VmRSS:", "Threads:"); 0 if unreadable.
double statusNumber(pid_t pid, const std::string& field);
// Resident memory of a process, in MB (VmRSS); 0 if unreadable.
double residentMegabytes(pid_t pid);

// A helper program left running in the background (output thrown away), and its end.
pid_t startBackground(const std::vector<std::string>& argv);
void stopBackground(pid_t& pid);

// --- The virtual display ---------------------------------------------------
// Xvfb on a free display number (chosen by the server itself) with openbox on it.
// Once started, DISPLAY names it for this process and every child; WAYLAND_DISPLAY
// and SDL_VIDEODRIVER are removed so that the toy opens its window there.
class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay() { stop(); }

  bool start(std::string& error, const std::string& screen = "1600x1200x24");  // WxHxDepth
  void stop();
  const std::string& name() const { return name_; }  // ":N"
  pid_t serverPid() const { return server_; }         // the Xvfb process

 private:
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string name_;
};

// --- Child processes ------------------------------------------------------------
// How a child (the toy, a compositor, a test client) is started. It dies with
// this process, whatever kills it.
struct ChildOptions {
  std::string workDir;     // its current directory (for the toy: where snapshots go)
  std::string stderrPath;  // where its stderr goes; stdout goes to /dev/null
  std::vector<std::string> unsetEnv;                         // variables removed for it
  std::vector<std::pair<std::string, std::string>> setEnv;   // variables set for it
  bool asNobody = false;   // run as uid/gid 65534 (needs root)
  int closedDescriptor = -1;  // 0, 1 or 2: started with that descriptor closed
  int stdinFd = -1;        // read as its stdin instead of /dev/null
  int stdoutFd = -1;       // its stdout instead of /dev/null
  long fileSizeLimit = 0;  // bytes its files may grow to (SIGXFSZ at its default); 0: as ours
};
using ToyOptions = ChildOptions;

// Starts argv[0] (from PATH unless it holds a '/'); the pid, or -1 with the reason.
pid_t startChild(const std::vector<std::string>& argv, const ChildOptions& options, std::string& error);
// A waitpid status as a shell reports it: 0..255, or 128 + signal; -1 otherwise.
int exitStatusOf(int waitStatus);

// --- The toy ------------------------------------------------------------------
class Toy {
 public:
  Toy() = default;
  Toy(const Toy&) = delete;
  Toy& operator=(const Toy&) = delete;
  ~Toy() { kill(); }

  bool start(const std::string& binary, const ToyOptions& options, std::string& error);
  // Finds the toy's window by its caption, waits until it is mapped at its full
  // client size and gives it the focus. False after timeoutSeconds.
  bool findWindow(double timeoutSeconds, std::string& error);
  // Exit status (0..255, or 128 + signal) once the process ended; -1 after the timeout.
  int waitExit(double timeoutSeconds);
  bool running();
  void kill();             // SIGKILL and reap, if still running
  long cpuTicks() const;   // utime + stime from /proc, in clock ticks; -1 if unreadable
  long contextSwitches() const;  // of all its threads, voluntary or not, from /proc; -1 if unreadable
  std::string stderrText() const;

  pid_t pid() const { return pid_; }
  const std::string& window() const { return window_; }  // X window id, decimal
  double startedAt() const { return startedAt_; }         // nowSeconds() at fork
  // When findWindow last looked and saw no window yet (startedAt() if it found
  // one at once): the toy cannot have drawn a frame before then.
  double noWindowYetAt() const { return noWindowYetAt_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string window_;
  std::string stderrPath_;
  double startedAt_ = 0.0;
  double noWindowYetAt_ = 0.0;
};

// --- Input (XTEST events to the focused window) -------------------------------
bool keyDown(const std::string& key);   // xdotool key names: F7, a, z, alt+F4
bool keyUp(const std::string& key);
bool holdKey(const std::string& key, double seconds = 0.1);  // keydown, wait, keyup
bool tapKey(const std::string& key);    // one press and release
// Press and release `seconds` apart (0: back to back), from one xdotool run.
bool tapKey(const std::string& key, double seconds);
bool moveTo(const std::string& window, int x, int y);  // pointer to client pixel (x, y)
bool moveBy(int dx, int dy);            // relative motion, as a real mouse moves
bool buttonDown(int button);            // 1 left, 2 middle, 3 right
bool buttonUp(int button);
bool clickButton(int button);           // press and release back to back
bool holdButtonAt(const std::string& window, int x, int y, int button, double seconds);

// --- Windows ------------------------------------------------------------------
bool screenshot(const std::string& window, Image& out, std::string& error);  // client area
bool closeWindow(const std::string& window);     // the window manager's polite close
bool activateWindow(const std::string& window);  // raise, restore and focus
bool minimizeWindow(const std::string& window);
std::string windowName(const std::string& window);
bool clientGeometry(const std::string& window, Rect& out);  // absolute position and size
std::string windowProperty(const std::string& window, const std::string& property);  // xprop text

}  // namespace e2e
