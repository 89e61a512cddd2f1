// present_counter.c - a preloaded library for the window benchmark: counts
// the toy's presents into an 8-byte file that the benchmark maps too, so the
// passes per second of the real window are read without touching the toy.
//
// Use: LD_PRELOAD=libbrisomel_present_counter.so BRISOMEL_PRESENT_COUNTER=FILE
// (FILE exists and is 8 bytes long). Without the variable it only passes calls on.
#define _GNU_SOURCE
#include <dlfcn.h>     // Required for: dlsym, RTLD_NEXT
#include <fcntl.h>     // Required for: open
#include <stdint.h>
#include <stdlib.h>    // Required for: getenv
#include <sys/mman.h>  // Required for: mmap
#include <unistd.h>    // Required for: close

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Renderer SDL_Renderer;
typedef struct SDL_Rect SDL_Rect;

static uint64_t* counter;
static int counterMissing;

static void countPresent(void) {
  if (!counter && !counterMissing) {
    const char* path = getenv("BRISOMEL_PRESENT_COUNTER");
    int fd = path ? open(path, O_RDWR | O_CLOEXEC) : -1;
    void* p = fd >= 0 ? mmap(NULL, sizeof *counter, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (fd >= 0) close(fd);
    if (p == MAP_FAILED) {
      counterMissing = 1;
      return;
    }
    counter = (uint64_t*)p;
  }
  if (counter) __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}

int SDL_UpdateWindowSurface(SDL_Window* window) {
  static int (*real)(SDL_Window*);
  if (!real) real = (int (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
  countPresent();
  return real(window);
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
  static int (*real)(SDL_Window*, const SDL_Rect*, int);
  if (!real) real = (int (*)(SDL_Window*, const SDL_Rect*, int))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
  countPresent();
  return real(window, rects, count);
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
  static void (*real)(SDL_Renderer*);
  if (!real) real = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
  countPresent();
  real(renderer);
}
