// surfaces.h - the platform's bottom floor: the surface record every other
// floor draws into, what is known about its rows (clean bands), memory for
// surfaces, colours in the surfaces' byte order, the reason a step failed,
// and the checks of our own invariants. Includes only platform.h (for Color
// and PixelOrder) and calls nothing above it.
#pragma once

#include <climits>  // Required for: INT32_MAX
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// Checks of our own invariants: a failed one is a bug in the toy, never a
// runtime condition. On in Debug and sanitizer builds (BRISOMEL_CHECKS);
// compiled out of the Release build, where some sit in hot loops.
#if BRISOMEL_CHECKS
#define BRISOMEL_ASSERT(condition, message) \
  ((condition) ? void(0) : ::plat::assertFailed(#condition, message, __FILE__, __LINE__))
#else
#define BRISOMEL_ASSERT(condition, message) void(sizeof(condition))
#endif

namespace plat {

// Prints the failed check and its message on stderr and aborts.
[[noreturn]] void assertFailed(const char* condition, const char* message, const char* file, int line);

// --- Surfaces and their deferred work ----------------------------------------------------
// A surface's pixels may lag behind what the toy asked of them, in one of two
// ways (its deferred work), and what is known about them is kept in a third:
//  - a deferred clear (clearDeferred): clearDrawTarget only notes the colour,
//    so a clear that is painted over or blended onto never costs a pass;
//  - queued commands: shapes and labels wait in the draw queue (one surface
//    at a time), to be drawn after the deferred clear, band by band;
//  - clean bands (cleanBands, cleanColor): bands of rows known to hold nothing
//    but cleanColor, so a clear skips them and the window does not send them
//    again; every other band is dirty (may hold anything).
// Flushing a surface carries out its deferred work: the clear, then the queue.
// THE RULE: pixels are read or written only after handOverPixels (drawing.h),
// which flushes the surface and then marks every band dirty (whoever holds
// the pixels may change any of them); or by the code that keeps the marks
// itself: the draw queue, which owns them, and the help overlay's text, which
// marks its own rows dirty.
//
// A copy of a Surface is a view of the same pixels, made to clip drawing to
// some of its rows (clipTop, clipBottom): the deferred work and the clean-band
// marks stay the original's, and a copy's changes to them are lost.
constexpr int32_t bandCapacity = 64;   // bands a surface has at most: the bits of Surface::cleanBands
constexpr int32_t smallestBand = 128;  // rows; 128 rows of 1280 pixels are 640 KiB

struct Surface {
  Color* pixels = nullptr;  // width * height, row-major; owned by whoever made the surface
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
  // Drawing touches only rows clipTop .. clipBottom - 1 (and never past the
  // last row): the draw queue renders a surface one band of rows at a time.
  int32_t clipTop = 0;
  int32_t clipBottom = INT32_MAX;
  // Deferred work and what is known (see above).
  bool clearDeferred = false;
  Color deferredClearColor = 0;
  uint64_t cleanBands = 0;  // bit b: band b (bandRowsOf rows) is clean
  Color cleanColor = 0;
  // The surface shows a picture of pictureWidth x pictureHeight at this
  // ratio (0: width x height, at 1; see "Scales" below).
  // Drawing always takes picture coordinates; width, height and the clip rows
  // are the surface's own (device) pixels.
  double devicePerPicture = 1.0;
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;
};

// The first pixel of row y of s.
inline Color* rowStart(const Surface& s, int64_t y) { return s.pixels + y * static_cast<int64_t>(s.width); }

// --- Scales ------------------------------------------------------------------------------
// devicePerPicture: device pixels per picture pixel (the three kinds of pixel
// and the ratios between them: desktop/rules/rules.h). The picture is drawn
// at a devicePerPicture s from smallestDevicePerPicture to
// largestDevicePerPicture. A picture edge e (the line between pixels e - 1
// and e) lies on device edge round(e * s), halves rounded up, so picture
// pixel x covers device columns
// deviceEdge(s, x) .. deviceEdge(s, x + 1) - 1 and a 1280-pixel picture is
// deviceEdge(s, 1280) pixels wide. Outlines and the letters' edges are
// deviceLineWidth(s) device pixels wide.
constexpr double smallestDevicePerPicture = 0.5;
constexpr double largestDevicePerPicture = 4.0;
// A window far smaller than half the picture still shows all of it.
constexpr double smallestFittedDevicePerPicture = 1.0 / 16;
int64_t deviceEdge(double devicePerPicture, int64_t pictureEdge);
int32_t deviceLineWidth(double devicePerPicture);  // round(s), at least 1

inline int32_t firstDrawRow(const Surface& s) { return s.clipTop; }
inline int32_t endDrawRow(const Surface& s) { return s.clipBottom < s.height ? s.clipBottom : s.height; }

inline int32_t pictureWidthOf(const Surface& s) { return s.pictureWidth > 0 ? s.pictureWidth : s.width; }
inline int32_t pictureHeightOf(const Surface& s) { return s.pictureHeight > 0 ? s.pictureHeight : s.height; }

// Bands are counted in picture rows, so that a picture's band b is the same
// rows on surfaces of any scale: band b is device rows bandTop(s, b) ..
// bandTop(s, b + 1) - 1.
int32_t bandRowsOf(const Surface& s);       // picture rows in each band of s (cleanBands' unit)
int32_t bandCountOf(const Surface& s);      // bands of s
int32_t bandTop(const Surface& s, int32_t b);  // the first device row of band b (height past the last)
int32_t bandOfRow(const Surface& s, int64_t y);  // the band of device row y, which lies on s
void markRowsDirty(Surface& s, int64_t top, int64_t bottom);  // device rows top..bottom were drawn on

// Memory for what every pass walks through (surfaces, the draw queue, the
// glyph caches), starting on a cache line as a window's framebuffer does, so
// rows and records never straddle one more line than they must. (Asking for
// huge pages as well showed no steadier pass and cost 5 MB of resident
// memory, and faulted in 2 MiB at a time at start-up.) freeLarge frees it;
// null when out of memory.
constexpr size_t cacheLineBytes = 64;
void* allocateLarge(size_t bytes);
void freeLarge(void* memory);  // null does nothing

// Memory of a whole picture (back buffers, canvases, the framebuffer's
// staging, the save slots' pictures), mapped from the system for itself and
// unmapped when replaced or done, so it goes back at once. (From the heap,
// each freed buffer of 20-40 MB raised glibc's mmap threshold, and the
// frames made after that stayed in the heap: a resize storm kept 70 MB.)
// Page-aligned, zeroed; the system's own calls (frame_memory_posix.cpp,
// frame_memory_win32.cpp). One owner; moves, never copies.
class FrameMemory {
 public:
  FrameMemory() = default;
  explicit FrameMemory(size_t bytes);  // empty (null) when the system has no memory for it
  FrameMemory(FrameMemory&& other) noexcept { take(other); }
  FrameMemory& operator=(FrameMemory&& other) noexcept {
    if (this != &other) {
      unmap();
      take(other);
    }
    return *this;
  }
  FrameMemory(const FrameMemory&) = delete;
  FrameMemory& operator=(const FrameMemory&) = delete;
  ~FrameMemory() { unmap(); }

  void* get() const { return start_; }
  Color* pixels() const { return static_cast<Color*>(start_); }
  size_t bytes() const { return bytes_; }
  explicit operator bool() const { return start_ != nullptr; }
  void reset() { unmap(); }  // back to the system; empty
  // Its pages go back to the system while the range stays this one's: what
  // it held is lost, and a page read or written again is mapped anew (zeroed
  // on POSIX). No call that allocates.
  void returnPages() const;

 private:
  void unmap();  // frame_memory_*.cpp
  void take(FrameMemory& other) {
    start_ = other.start_;
    bytes_ = other.bytes_;
    other.start_ = nullptr;
    other.bytes_ = 0;
  }
  void* start_ = nullptr;
  size_t bytes_ = 0;
};

// --- Colours -----------------------------------------------------------------------------
// Every surface and colour follows one byte order, the window's, set once
// the backend has chosen it (Rgba until then).
void setSurfaceOrder(PixelOrder order);
PixelOrder surfaceOrder();
Color surfaceColor(int32_t red, int32_t green, int32_t blue);  // low 8 bits of each, opaque

// --- Why a step failed -------------------------------------------------------------------
// How the platform reports failures (docs/ARCHITECTURE.md, "Errors"): a step that can
// fail returns bool; the one that knows the whole story prints one line on
// stderr ("brisomel: ..."), and the steps below it write their part of the
// story into a Reason that their caller prints or passes on.
struct Reason {
  char text[256] = "";
};
// Writes the printf-style text into why; returns false, for `return failBecause(...)`.
bool failBecause(Reason& why, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace plat
