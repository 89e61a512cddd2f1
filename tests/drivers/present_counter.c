// present_counter.c - a preloaded library for the window benchmark and the
// end-to-end tests: counts the toy's presents into a file that they read too,
// so the passes per second of the real window are read without touching the
// toy.
//
// A present is a call of SDL's present functions, or a commit of a Wayland
// surface made outside them (the toy's own wl_shm presenting) that asks for a
// frame callback: the commits that map the window before it has a picture,
// and the cursor's, ask for none and are not counted. wl_surface_commit
// is an inline of libwayland-client's headers: it reaches the library as
// wl_proxy_marshal_flags, which calls wl_proxy_marshal_array_flags through the
// library's PLT, so that is where a commit can be seen. Commits that SDL makes
// inside its present functions (EGL's swap) are not counted twice; the few it
// makes elsewhere ask for no frame callback.
//
// The file holds three 8-byte numbers: the presents so far; the longest gap
// between two presents in a row, in nanoseconds of the monotonic clock, since
// the benchmark last set it to 0 (it shows whether something, a save, held
// the frame loop up); and the late presents so far, those that came more than
// 20 ms after the one before (a refresh and a fifth at 60 Hz: a frame missed).
//
// Use: LD_PRELOAD=libbrisomel_present_counter.so BRISOMEL_PRESENT_COUNTER=FILE
// (FILE exists and is 24 bytes long). Without the variable it only passes calls on.
#define _GNU_SOURCE
#include <dlfcn.h>     // Required for: dlsym, RTLD_NEXT
#include <fcntl.h>     // Required for: open
#include <stdint.h>
#include <stdlib.h>    // Required for: getenv
#include <string.h>    // Required for: strcmp
#include <sys/mman.h>  // Required for: mmap
#include <time.h>      // Required for: clock_gettime
#include <unistd.h>    // Required for: close

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Renderer SDL_Renderer;
typedef struct SDL_Rect SDL_Rect;

typedef struct wl_proxy wl_proxy;
typedef struct wl_interface wl_interface;
typedef union wl_argument wl_argument;

enum { presentsAt = 0, longestGapAt = 1, latePresentsAt = 2, counterWords = 3 };
static const uint64_t lateGapNs = 20000000;

static uint64_t* counter;
static int counterMissing;
static uint64_t lastPresentNs;
static __thread int insideSdlPresent;

static void countPresent(void) {
  if (!counter && !counterMissing) {
    const char* path = getenv("BRISOMEL_PRESENT_COUNTER");
    int fd = path ? open(path, O_RDWR | O_CLOEXEC) : -1;
    void* p = fd >= 0 ? mmap(NULL, counterWords * sizeof *counter, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                      : MAP_FAILED;
    if (fd >= 0) close(fd);
    if (p == MAP_FAILED) {
      counterMissing = 1;
      return;
    }
    counter = (uint64_t*)p;
  }
  if (!counter) return;
  __atomic_add_fetch(&counter[presentsAt], 1, __ATOMIC_RELAXED);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t nowNs = (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
  const uint64_t gap = lastPresentNs ? nowNs - lastPresentNs : 0;
  lastPresentNs = nowNs;
  if (gap > lateGapNs) __atomic_add_fetch(&counter[latePresentsAt], 1, __ATOMIC_RELAXED);
  uint64_t longest = __atomic_load_n(&counter[longestGapAt], __ATOMIC_RELAXED);
  while (gap > longest && !__atomic_compare_exchange_n(&counter[longestGapAt], &longest, gap, 0, __ATOMIC_RELAXED,
                                                       __ATOMIC_RELAXED)) {
  }
}

int SDL_UpdateWindowSurface(SDL_Window* window) {
  static int (*real)(SDL_Window*);
  if (!real) real = (int (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
  countPresent();
  ++insideSdlPresent;
  const int result = real(window);
  --insideSdlPresent;
  return result;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
  static int (*real)(SDL_Window*, const SDL_Rect*, int);
  if (!real) real = (int (*)(SDL_Window*, const SDL_Rect*, int))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
  countPresent();
  ++insideSdlPresent;
  const int result = real(window, rects, count);
  --insideSdlPresent;
  return result;
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
  static void (*real)(SDL_Renderer*);
  if (!real) real = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
  countPresent();
  ++insideSdlPresent;
  real(renderer);
  --insideSdlPresent;
}

// wl_surface's requests 3 and 6 are frame and commit (wayland.xml; the
// numbering of a released interface does not change).
enum { surfaceFrameOpcode = 3, surfaceCommitOpcode = 6 };

static wl_proxy* framedSurface;  // the surface whose pending state asks for a frame callback

wl_proxy* wl_proxy_marshal_array_flags(wl_proxy* proxy, uint32_t opcode, const wl_interface* interface,
                                       uint32_t version, uint32_t flags, wl_argument* args) {
  static wl_proxy* (*real)(wl_proxy*, uint32_t, const wl_interface*, uint32_t, uint32_t, wl_argument*);
  static const char* (*classOf)(wl_proxy*);
  if (!real) {
    real = (wl_proxy * (*)(wl_proxy*, uint32_t, const wl_interface*, uint32_t, uint32_t, wl_argument*))
        dlsym(RTLD_NEXT, "wl_proxy_marshal_array_flags");
    classOf = (const char* (*)(wl_proxy*))dlsym(RTLD_DEFAULT, "wl_proxy_get_class");
  }
  const int isSurface = !insideSdlPresent && classOf && (opcode == surfaceFrameOpcode || opcode == surfaceCommitOpcode) &&
                        strcmp(classOf(proxy), "wl_surface") == 0;
  if (isSurface && opcode == surfaceFrameOpcode) framedSurface = proxy;
  if (isSurface && opcode == surfaceCommitOpcode && proxy == framedSurface) {
    framedSurface = NULL;
    countPresent();
  }
  return real(proxy, opcode, interface, version, flags, args);
}
