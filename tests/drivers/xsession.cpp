// xsession.cpp - the helpers of xsession.h: child processes, the virtual
// display, xdotool input and screenshots (decoded in pictures.cpp).
//
// External tools are run through runCommand with a time limit, so a stuck
// tool fails one step instead of hanging the suite. Every child we start is
// tied to our life with PR_SET_PDEATHSIG: a crashed test leaves no Xvfb behind.
#include "drivers/xsession.h"

#include <dirent.h>      // Required for: opendir, readdir
#include <fcntl.h>       // Required for: open
#include <grp.h>         // Required for: setgroups
#include <poll.h>        // Required for: poll
#include <signal.h>      // Required for: kill
#include <sys/prctl.h>   // Required for: PR_SET_PDEATHSIG
#include <sys/resource.h>  // Required for: setrlimit, RLIMIT_FSIZE
#include <sys/wait.h>    // Required for: waitpid
#include <time.h>        // Required for: clock_gettime, nanosleep
#include <unistd.h>      // Required for: fork, exec, pipe

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sstream>

namespace e2e {

// Decodes a waitpid status the way a shell reports it.
int exitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL (9) gives 137, while one that exits with 3 gives 3. Callers compare
  // against these numbers, so -1 stays free to mean "no status".
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

namespace {

// An anchored pattern for `xdotool search --name`: a window whose caption merely contains the word
// does not match.
constexpr const char* toyCaption = "^Brisomel$";
constexpr double toolTimeout = 10.0;

// In a forked child: die with the parent, whatever signal it dies by.
void tieToParent(int signal) {
  // The death signal covers only a parent that dies after this call. One that died between fork
  // and here would go unnoticed, so the parent is checked afterwards, in that order.
  prctl(PR_SET_PDEATHSIG, signal);
  if (getppid() == 1) _exit(125);  // the parent is already gone
}

// The mode counts only when flags hold O_CREAT, as for the stderr file that startChild makes.
void redirect(int fd, const char* path, int flags) {
  int opened = open(path, flags, 0644);
  if (opened < 0) return;
  dup2(opened, fd);
  close(opened);
}

// The pointers borrow the strings' own storage, so args must outlive the result and stay unchanged
// until exec. exec needs the closing nullptr to find the end of the list.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
  std::vector<char*> out;
  for (const std::string& a : args) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Waits for a child at most `seconds`; SIGKILL after that. The exit status, or -1.
int reap(pid_t pid, double seconds) {
  const double deadline = nowSeconds() + seconds;
  int status = 0;
  // Polls every 2 ms instead of blocking, because waitpid itself has no time limit.
  while (nowSeconds() < deadline) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return exitStatusOf(status);
    if (done < 0) return -1;
    sleepSeconds(0.002);
  }
  ::kill(pid, SIGKILL);
  // Blocks until the killed child is collected, so no zombie stays behind. The result is -1 even
  // though a status was read: the caller learns that the limit passed, not 137.
  waitpid(pid, &status, 0);
  return -1;
}

// Asks with SIGTERM first and leaves it to reap to kill after 3 s. Setting pid to -1 makes a
// second call do nothing, so no signal can reach a later process that got the same number.
void stopChild(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  reap(pid, 3.0);
  pid = -1;
}

// Starts a background helper with its output thrown away.
pid_t spawnQuiet(const std::vector<std::string>& args, int keepFd = -1) {
  // The parent returns here with the child's pid, or -1 when fork failed. Everything below runs in
  // the child, which must end in exec or _exit and never return to the caller's code.
  pid_t pid = fork();
  if (pid != 0) return pid;
  tieToParent(SIGTERM);
  redirect(0, "/dev/null", O_RDONLY);
  redirect(1, "/dev/null", O_WRONLY);
  redirect(2, "/dev/null", O_WRONLY);
  // Descriptors copied by fork would otherwise stay open in the helper for as long as it runs, and
  // a pipe end held there keeps its reader from seeing end of file. keepFd is the one the helper
  // is meant to use.
  for (int fd = 3; fd < 256; ++fd) {
    if (fd != keepFd) close(fd);
  }
  std::vector<char*> argv = argvOf(args);
  execvp(argv[0], argv.data());
  // _exit skips the exit handlers and buffered output inherited from the parent, which must run
  // only once, in the parent.
  _exit(127);
}

// Cuts trailing white space only: "99\n" becomes "99". Text that is all white space becomes empty,
// which callers use as the test for "no output".
std::string trimmed(const std::string& s) {
  size_t end = s.find_last_not_of(" \t\r\n");
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// A tool that timed out has status -1 and one that could not be run has 127, so both count as
// failure here. Its output is dropped.
bool ok(const std::vector<std::string>& argv, double timeout = toolTimeout) {
  return runCommand(argv, timeout).status == 0;
}

}  // namespace

// --- Commands -----------------------------------------------------------------
double nowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sleepSeconds(double seconds) {
  if (seconds <= 0) return;
  // Splits the time into whole seconds and the rest: 2.25 gives 2 s and 250000000 ns.
  timespec ts{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(
                                                                static_cast<time_t>(seconds))) * 1e9)};
  // nanosleep writes the time left back into ts, so after a signal the loop sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

CommandResult runCommand(const std::vector<std::string>& argv, double timeoutSeconds) {
  CommandResult result;
  int outPipe[2], errPipe[2];
  // With O_CLOEXEC the original pipe ends close at exec, while the copies that dup2 makes on 1 and
  // 2 stay open. End of file then follows once the tool, and whatever inherited its output, has
  // closed those.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  pid_t pid = fork();
  if (pid == 0) {
    tieToParent(SIGKILL);
    redirect(0, "/dev/null", O_RDONLY);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    std::vector<char*> args = argvOf(argv);
    execvp(args[0], args.data());
    // Descriptor 2 is already the pipe, so this reason arrives in the caller's result.err,
    // together with status 127.
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  // The parent must drop its own write ends. While it held them, read would never report end of
  // file and each command would run into its time limit.
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }
  const double deadline = nowSeconds() + timeoutSeconds;
  // Both pipes are drained together. Reading one to its end first could leave the tool blocked on
  // the other once that one is full, with neither side moving.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int openPipes = 2;
  bool timedOut = false;
  char buffer[65536];
  while (openPipes > 0) {
    const double left = deadline - nowSeconds();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    // Rounded up by 1 ms: with 0.4 ms left the cast gives 0, and poll would return at once and
    // spin until the deadline.
    int ready = poll(fds, 2, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP can come without POLLIN, and the pipe is closed only when read returns 0, so
      // hang-ups must reach the read too. A closed entry has fd -1, which poll ignores.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  // Output gathered before the limit stays in the result, with the note added to err.
  if (timedOut) {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    result.err += "\n(timed out after " + std::to_string(timeoutSeconds) + " s)";
    result.status = -1;
    return result;
  }
  // Closed pipes do not prove that the tool has ended, so the wait is limited too. The floor of
  // 0.1 s lets a tool that finished right at the deadline still deliver its real status.
  result.status = reap(pid, std::max(0.1, deadline - nowSeconds()));
  return result;
}

pid_t startBackground(const std::vector<std::string>& argv) { return spawnQuiet(argv); }

void stopBackground(pid_t& pid) { stopChild(pid); }

// --- The virtual display ---------------------------------------------------
bool VirtualDisplay::start(std::string& error, const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // The screen is larger than the window, so the pointer can go left of and above it.
  server_ = spawnQuiet({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                        "-nolisten", "tcp", "-noreset"},
                       fds[1]);
  // Only Xvfb may hold the write end from here on: if it dies before naming a display, read
  // returns 0 and the loop ends at once instead of after 15 s.
  close(fds[1]);
  std::string number;
  // One deadline for the whole start: the server, the window manager and the probe windows share
  // these 15 s.
  const double deadline = nowSeconds() + 15.0;
  pollfd p{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && nowSeconds() < deadline) {
    // Waits in slices of 100 ms so that the deadline is looked at even when nothing arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    char c[16];
    ssize_t n = read(fds[0], c, sizeof c);
    if (n <= 0) break;
    number.append(c, static_cast<size_t>(n));
  }
  close(fds[0]);
  number = trimmed(number);
  if (server_ < 0 || number.empty()) {
    error = "Xvfb did not start (is the package xvfb installed?)";
    stop();
    return false;
  }
  name_ = ":" + number;
  // Must come before openbox and the tools below are started, since they find the display through
  // the environment they inherit.
  setenv("DISPLAY", name_.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  windowManager_ = spawnQuiet({"openbox", "--sm-disable"});
  while (nowSeconds() < deadline && !ok({"wmctrl", "-m"}, 2.0)) sleepSeconds(0.05);
  // openbox names itself before it handles windows: a window mapped in that
  // moment was seen to stay unmapped for good. Wait until it maps one.
  while (nowSeconds() < deadline) {
    pid_t probe = spawnQuiet({"xev", "-name", "e2e-wm-probe", "-geometry", "10x10+0+0"});
    // Each probe gets at most 3 s. One that stays unmapped is stopped and a new one opened, as
    // waiting longer for the same window might never succeed.
    const double probeDeadline = std::min(deadline, nowSeconds() + 3.0);
    bool mapped = false;
    while (!mapped && nowSeconds() < probeDeadline) {
      mapped = ok({"xdotool", "search", "--onlyvisible", "--name", "^e2e-wm-probe$"}, 2.0);
      if (!mapped) sleepSeconds(0.05);
    }
    stopChild(probe);
    if (mapped) return true;
  }
  error = "openbox did not come up on " + name_ + " (are openbox, wmctrl, xev and xdotool installed?)";
  stop();
  return false;
}

void VirtualDisplay::stop() {
  // The window manager goes first, while its display still exists. Both pids become -1, so the
  // destructor may call this again after an explicit stop.
  stopChild(windowManager_);
  stopChild(server_);
}

// --- The toy ------------------------------------------------------------------
pid_t startChild(const std::vector<std::string>& args, const ChildOptions& options, std::string& error) {
  const pid_t pid = fork();
  if (pid < 0) error = std::string("fork: ") + std::strerror(errno);
  if (pid != 0) return pid;
  if (options.stdinFd >= 0) {
    dup2(options.stdinFd, 0);
  } else {
    redirect(0, "/dev/null", O_RDONLY);
  }
  if (options.stdoutFd >= 0) {
    dup2(options.stdoutFd, 1);
  } else {
    redirect(1, "/dev/null", O_WRONLY);
  }
  // Opened before the change of user and of directory: the file is created with our rights, and a
  // relative path counts from our directory, not from workDir.
  redirect(2, options.stderrPath.empty() ? "/dev/null" : options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  for (int fd = 3; fd < 256; ++fd) close(fd);
  // Comes after the redirections, which would otherwise open the descriptor again.
  if (options.closedDescriptor >= 0) close(options.closedDescriptor);
  // Removal goes first, so a variable named in both lists ends up set.
  for (const std::string& name : options.unsetEnv) unsetenv(name.c_str());
  for (const auto& [name, value] : options.setEnv) setenv(name.c_str(), value.c_str(), 1);
  if (options.asNobody) {
    const gid_t nogroup = 65534;
    const uid_t nobody = 65534;
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. Any failure ends the child with 126, so it never runs as root by mistake.
    if (setgroups(0, nullptr) != 0 || setresgid(nogroup, nogroup, nogroup) != 0 ||
        setresuid(nobody, nobody, nobody) != 0) {
      std::fprintf(stderr, "e2e: cannot become nobody: %s\n", std::strerror(errno));
      _exit(126);
    }
  }
  if (options.fileSizeLimit > 0) {
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
    signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it: the toy must not count on our ignoring it
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      std::fprintf(stderr, "e2e: cannot limit the file size: %s\n", std::strerror(errno));
      _exit(126);
    }
  }
  tieToParent(SIGKILL);  // after the change of user, which clears it
  // Done as the final user, so nobody needs access to workDir. A relative program path with a '/'
  // is looked up from there as well.
  if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) {
    std::fprintf(stderr, "e2e: cannot enter %s: %s\n", options.workDir.c_str(), std::strerror(errno));
    _exit(126);
  }
  std::vector<char*> argv = argvOf(args);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "e2e: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

bool Toy::start(const std::string& binary, const ToyOptions& options, std::string& error) {
  stderrPath_ = options.stderrPath;
  startedAt_ = nowSeconds();
  // True means only that the fork worked. If the program cannot be run, the child exits with 126
  // or 127, which running() and findWindow notice later.
  pid_ = startChild({binary}, options, error);
  return pid_ > 0;
}

bool Toy::findWindow(double timeoutSeconds, std::string& error) {
  const double deadline = nowSeconds() + timeoutSeconds;
  window_.clear();
  noWindowYetAt_ = startedAt_;
  std::string seen;
  while (nowSeconds() < deadline) {
    // Taken before the search, so the time recorded below is never later than the moment the
    // search really looked.
    const double lookedAt = nowSeconds();
    if (!running()) {
      error = "the toy exited with status " + std::to_string(status_) + " before its window showed";
      return false;
    }
    CommandResult found = runCommand({"xdotool", "search", "--name", toyCaption}, 2.0);
    // No window of that name at all yet: the toy has not drawn anything.
    if (found.status != -1 && trimmed(found.out).empty()) noWindowYetAt_ = lookedAt;
    std::istringstream ids(found.out);
    std::string id;
    // Starts afresh each round, so the error text describes the last look only.
    seen.clear();
    while (ids >> id) {
      CommandResult info = runCommand({"xwininfo", "-id", id}, 2.0);
      const bool viewable = info.out.find("IsViewable") != std::string::npos;
      // With several viewable windows of that name, the last one listed wins.
      if (viewable) window_ = id;
      seen += " " + id + (viewable ? " (viewable)" : " (not viewable)");
    }
    if (!window_.empty()) {
      activateWindow(window_);
      return true;
    }
    sleepSeconds(0.02);
  }
  error = "no viewable window captioned \"Brisomel\" within " + std::to_string(timeoutSeconds) +
          " s; windows of that name:" + (seen.empty() ? std::string(" none") : seen);
  return false;
}

bool Toy::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  // waitpid hands out an exit status once, so it is stored here for waitExit. Clearing pid_ keeps
  // later calls away from a number the system may reuse.
  if (done == pid_) {
    status_ = exitStatusOf(status);
    pid_ = -1;
    return false;
  }
  return done == 0;
}

int Toy::waitExit(double timeoutSeconds) {
  const double deadline = nowSeconds() + timeoutSeconds;
  while (running()) {
    if (nowSeconds() >= deadline) return -1;
    sleepSeconds(0.002);
  }
  return status_;
}

void Toy::kill() {
  // This call also collects a toy that has already ended, so its own status is kept. Only a toy
  // still alive is killed, and its status then normally becomes 137.
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  status_ = exitStatusOf(status);
  pid_ = -1;
}

long Toy::cpuTicks() const { return processCpuTicks(pid_); }

long Toy::contextSwitches() const {
  if (pid_ <= 0) return -1;
  // Each thread's own counts: the process's status file counts only its main thread.
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return -1;
  long total = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string status;
    // A thread that ended since the directory was listed has no readable file and is left out of
    // the sum.
    if (!readFile(tasks + "/" + entry->d_name + "/status", status)) continue;
    for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
      // The first key is also the tail of the second. It finds the right line because the kernel
      // prints the voluntary count first.
      const size_t at = status.find(key);
      if (at != std::string::npos) total += std::strtol(status.c_str() + at + std::strlen(key), nullptr, 10);
    }
  }
  closedir(dir);
  return total;
}

double statusNumber(pid_t pid, const std::string& field) {
  std::string status;
  if (!readFile("/proc/" + std::to_string(pid) + "/status", status)) return 0.0;
  const size_t at = status.find(field);
  // atof skips the blanks after the name and stops at the unit: "VmRSS:   2048 kB" gives 2048,
  // which residentMegabytes turns into 2.0.
  return at == std::string::npos ? 0.0 : std::atof(status.c_str() + at + field.size());
}

double residentMegabytes(pid_t pid) { return statusNumber(pid, "VmRSS:") / 1024.0; }

long processCpuTicks(pid_t pid) {
  if (pid <= 0) return -1;
  std::string stat;
  if (!readFile("/proc/" + std::to_string(pid) + "/stat", stat)) return -1;
  // Fields after the command name (which may hold spaces): state is field 3,
  // utime field 14, stime field 15.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // For "42 (a) b) S 1 ..." the last ')' is the one before " S", and skipping two characters
  // starts the text at "S", field 3.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = -1, stime = -1;
  for (int index = 3; index <= 15 && (fields >> field); ++index) {
    if (index == 14) utime = std::atol(field.c_str());
    if (index == 15) stime = std::atol(field.c_str());
  }
  return (utime < 0 || stime < 0) ? -1 : utime + stime;
}

std::string Toy::stderrText() const {
  std::string text;
  readFile(stderrPath_, text);
  return text;
}

// --- Input --------------------------------------------------------------------
bool keyDown(const std::string& key) { return ok({"xdotool", "keydown", key}); }
bool keyUp(const std::string& key) { return ok({"xdotool", "keyup", key}); }
bool tapKey(const std::string& key) { return ok({"xdotool", "key", key}); }

bool tapKey(const std::string& key, double seconds) {
  if (seconds <= 0.0) return ok({"xdotool", "key", "--delay", "0", key});
  char pause[32];
  std::snprintf(pause, sizeof pause, "%.3f", seconds);
  // xdotool does the waiting itself, so starting a second process does not lengthen the press, as
  // it does in holdKey. 0.05 is passed as "0.050".
  return ok({"xdotool", "keydown", key, "sleep", pause, "keyup", key});
}

bool holdKey(const std::string& key, double seconds) {
  if (!keyDown(key)) return false;
  sleepSeconds(seconds);
  return keyUp(key);
}

bool moveTo(const std::string& window, int x, int y) {
  return ok({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)});
}

bool moveBy(int dx, int dy) {
  // The "--" ends the options, so a negative step such as -5 is not taken for one.
  return ok({"xdotool", "mousemove_relative", "--", std::to_string(dx), std::to_string(dy)});
}

bool buttonDown(int button) { return ok({"xdotool", "mousedown", std::to_string(button)}); }
bool buttonUp(int button) { return ok({"xdotool", "mouseup", std::to_string(button)}); }
bool clickButton(int button) { return ok({"xdotool", "click", std::to_string(button)}); }

bool holdButtonAt(const std::string& window, int x, int y, int button, double seconds) {
  // If the pointer cannot be moved, no button is pressed, so a failed move never clicks somewhere
  // else.
  if (!moveTo(window, x, y) || !buttonDown(button)) return false;
  sleepSeconds(seconds);
  return buttonUp(button);
}

// --- Windows ------------------------------------------------------------------
bool screenshot(const std::string& window, Image& out, std::string& error) {
  // PNG "quality" 11: zlib level 1 and the Sub filter, several times faster
  // to write than the default and still small.
  CommandResult shot = runCommand({"import", "-silent", "-window", window, "-quality", "11", "png:-"});
  if (shot.status != 0) {
    error = "import failed: " + trimmed(shot.err);
    return false;
  }
  out.encoded = std::move(shot.out);
  // The input is a member of the output, so decodePng must not change out.encoded while it still
  // reads from it.
  return decodePng(out.encoded, out, error);
}

bool closeWindow(const std::string& window) { return ok({"wmctrl", "-i", "-c", window}); }

bool activateWindow(const std::string& window) {
  // --sync waits for the window to become active, which may never happen; the 5 s limit ends that
  // wait with false.
  return ok({"xdotool", "windowactivate", "--sync", window}, 5.0);
}

bool minimizeWindow(const std::string& window) {
  return ok({"xdotool", "windowminimize", "--sync", window}, 5.0);
}

std::string windowName(const std::string& window) {
  return trimmed(runCommand({"xdotool", "getwindowname", window}).out);
}

bool clientGeometry(const std::string& window, Rect& out) {
  CommandResult info = runCommand({"xwininfo", "-id", window});
  if (info.status != 0) return false;
  // Width and height start at -1 so that a missing line makes the result false. A line that does
  // not match a pattern leaves its variable alone.
  int x = 0, y = 0, w = -1, h = -1;
  std::istringstream lines(info.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::sscanf(line.c_str(), " Absolute upper-left X: %d", &x);
    std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &y);
    std::sscanf(line.c_str(), " Width: %d", &w);
    std::sscanf(line.c_str(), " Height: %d", &h);
  }
  // xwininfo gives a size, Rect wants exclusive edges: position (100, 50) and size 800 by 600
  // become 100, 50, 900, 650.
  out = Rect{x, y, x + w, y + h};
  return w >= 0 && h >= 0;
}

std::string windowProperty(const std::string& window, const std::string& property) {
  return runCommand({"xprop", "-id", window, property}).out;
}

}  // namespace e2e
