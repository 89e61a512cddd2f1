// gl_probe.cpp - reading the display's OpenGL renderer string without
// loading an OpenGL driver into the toy.
//
// Mesa's driver, once loaded to answer one question, stays in the process for
// the whole run: some 60 MB and five idle threads, even where the toy then
// never uses OpenGL. So a short-lived child process asks (a context on a
// window it never shows) and writes the answer down a pipe. It is started
// early, before the fonts load, and runs beside them on another core.
//
// Where the machine has no graphics device at all, OpenGL can only be a
// software rasteriser, and nobody is asked: that saves the probe's 100-200 ms
// on the virtual machines and servers where it would load Mesa's LLVM.
#include <fcntl.h>      // Required for: O_CLOEXEC
#include <poll.h>       // Required for: poll
#include <signal.h>     // Required for: kill
#include <sys/wait.h>   // Required for: waitpid
#include <unistd.h>     // Required for: fork, pipe, read, write, _exit

#include <dirent.h>     // Required for: opendir, readdir

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "x11.h"

namespace plat {
namespace {

struct Probe {
  pid_t child = -1;
  int answer = -1;  // the pipe's reading end
};

Probe probe;

constexpr int probeTimeoutMs = 5000;  // a driver that hangs: take it as no OpenGL

// In the child: the renderer string of a context on a window never shown.
bool readGlRenderer(char* out, size_t capacity) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) return false;
  bool found = false;
  if (SDL_GL_CreateContext(window)) {
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int glRendererName = 0x1F01;  // GL_RENDERER
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(glRendererName) : nullptr;
    if (name) found = std::snprintf(out, capacity, "%s", reinterpret_cast<const char*>(name)) > 0;
  }
  // No clean-up: the process ends at once and the display closes with it.
  return found;
}

int64_t nowMs() { return nowNs() / 1000000; }

// Reads the child's answer until it closes the pipe or the time runs out.
size_t readAnswer(char* out, size_t capacity) {
  size_t length = 0;
  const int64_t end = nowMs() + probeTimeoutMs;
  for (int64_t left = probeTimeoutMs; left > 0 && length + 1 < capacity; left = end - nowMs()) {
    pollfd p{probe.answer, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = read(probe.answer, out + length, capacity - 1 - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<size_t>(got);
  }
  out[length] = '\0';
  return length;
}

// A device that a hardware OpenGL driver would use: a DRM card or render
// node, NVIDIA's own device, or WSL's GPU.
bool hasGraphicsDevice() {
  if (access("/dev/nvidiactl", F_OK) == 0 || access("/dev/dxg", F_OK) == 0) return true;
  DIR* dri = opendir("/dev/dri");
  if (!dri) return false;
  bool found = false;
  while (const dirent* entry = readdir(dri)) {
    if (std::strncmp(entry->d_name, "card", 4) == 0 || std::strncmp(entry->d_name, "renderD", 7) == 0) found = true;
  }
  closedir(dri);
  return found;
}

}  // namespace

void startGlProbe() {
  if (hasGraphicsDevice()) forkGlProbe();
}

void forkGlProbe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    char name[256] = "";
    if (readGlRenderer(name, sizeof name)) {
      const ssize_t written = write(ends[1], name, std::strlen(name));
      (void)written;  // nothing to do about a short write: the toy takes it as no OpenGL
    }
    _exit(0);  // no exit handlers: they belong to the toy
  }
  close(ends[1]);
  if (child < 0) {
    close(ends[0]);
    return;
  }
  probe.child = child;
  probe.answer = ends[0];
}

bool finishGlProbe(char* out, size_t capacity) {
  if (probe.child < 0 || capacity == 0) return false;
  const size_t length = readAnswer(out, capacity);
  close(probe.answer);
  kill(probe.child, SIGKILL);  // it has answered or taken too long; either way it is done
  while (waitpid(probe.child, nullptr, 0) < 0 && errno == EINTR) {
  }
  probe = Probe{};
  return length > 0;
}

}  // namespace plat
