// drawing.h - the drawing floor, above text: the rasteriser, the draw queue
// that defers a surface's shapes and labels until its pixels are needed, the
// picture a save carries to the save worker, and the toy's icon. What the
// queue's own files share is in queue_records.h. Calls surfaces and text,
// nothing above.
//
//   raster.cpp      shapes, clears and blends onto pixels, clipped
//   draw_queue.cpp  deferred clears, queued commands drawn band by band,
//                   clean-band marks, the queued picture of a save
//   occlusion.cpp   which queued shapes later filled shapes hide
//   draw_workers.cpp  the threads that draw a pass's bands beside the frame loop
//   cores_*.cpp     the cores the process may run on, per OS
//   scaled_raster.cpp  the shapes drawn at a scale other than 1
//   icon.cpp        the toy's icon
#pragma once

#include <cstdint>

#include "platform/surfaces/surfaces.h"
#include "platform/text/text.h"

namespace plat {

// --- Rasteriser (raster.cpp): clipped to the surface, no blending ------------------------
void rasterCircle(Surface& s, int32_t cx, int32_t cy, int32_t r, Color c, bool fill);
void rasterRectangle(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     Color c, bool fill);
void rasterTriangle(Surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                    int32_t y3, Color c, bool fill);
// What the filled shapes above fill on one row, for working out which shapes
// hide others: the disc's half-width on the row dy from its centre (-1 off
// it), and the columns left..right of the triangle's row y (left > right when
// the row misses it).
int64_t discHalfWidth(int64_t r, int64_t dy);
void triangleRowSpan(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                     int64_t y, int64_t& left, int64_t& right);
void rasterLine(Surface& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color c);
void clearSurface(Surface& s, Color c);
void fillRows(Surface& s, int64_t rowFrom, int64_t rowTo, Color c);  // those of rowFrom .. rowTo - 1 it has
void blendSurface(Surface& dst, const Surface& src, int32_t x, int32_t y);
// clearSurface(dst, clear) then blendSurface(dst, src, x, y), in one pass that
// does not read dst; on dst's rows rowFrom .. rowTo - 1 only, when given.
void blendOverClear(Surface& dst, const Surface& src, int32_t x, int32_t y, Color clear,
                    int64_t rowFrom = 0, int64_t rowTo = INT64_MAX);

// --- Shapes at a scale (scaled_raster.cpp) ----------------------------------------------
// The shapes above as the picture shows them on a surface of scale s.devicePerPicture:
// the arguments are the picture's (what the scale-1 functions take), the
// pixels the surface's own. At scale 1 each is exactly its scale-1 function.
// At any other scale, positions, sizes and outline widths are multiplied by
// the scale (the rules are in docs/DRAWING-AT-A-SCALE.md), no pixel is
// blended, and nothing is drawn outside the device image of the scale-1
// shape's pixels' bounding box: picture pixels x0..x1, y0..y1 become device
// columns deviceEdge(x0) .. deviceEdge(x1 + 1) - 1 and rows likewise.
void rasterScaledCircle(Surface& s, int32_t cx, int32_t cy, int32_t r, Color c, bool fill);
void rasterScaledRectangle(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           Color c, bool fill);
void rasterScaledTriangle(Surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                          int32_t y3, Color c, bool fill);

// --- The toy's icon (icon.cpp) -----------------------------------------------------------
// Draws the icon over the whole of s, which must be square: the window's 32 px
// icon and the installed menu icons at 16 .. 256 px.
void drawIcon(Surface& s);

// --- Deferred work: deferred clears, the draw queue, clean bands (draw_queue.cpp) --------
// Shapes and labels for one surface wait in the draw queue until its pixels
// are needed (handOverPixels flushes it), then are drawn band by band in the
// order they came. They are drawn opaque, whatever alpha their colour has.
void queueCircle(Surface& s, int32_t cx, int32_t cy, int32_t r, Color c, bool fill);
void queueRectangle(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    Color c, bool fill);
void queueTriangle(Surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                   int32_t y3, Color c, bool fill);
void queueLabel(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length, Color c);
// The label of `format` filled in with values[0] and values[1] ("%d" and
// "%%", as formatInts does), formatted as its bands are drawn: at most 255
// bytes of the format are kept, as drawFormattedText's buffer would hold.
void queueFormattedLabel(Surface& s, int32_t x, int32_t y, const char* format, const int32_t* values, Color c);
void deferClear(Surface& s, Color c);  // discards what s has queued; s is cleared when flushed
bool hasQueued(const Surface& s);       // shapes or labels wait for s
void discardQueue(const Surface& s);    // forgets what s has queued, drawing none of it
// Carries out s's deferred work: its deferred clear, then what it has queued,
// keeping the clean marks true. For code that reads s, or keeps the marks itself.
void flushSurface(Surface& s);
// flushSurface, then the help overlay's lines (text.h) drawn over s as
// drawDebugText draws them; where s's shapes wait (queued, or a canvas laid
// over it), the lines are drawn in the same bands, after their shapes.
void flushWithOverlay(Surface& s);
// s flushed, with every band marked dirty: its pixels are handed out, to be
// read or changed anywhere (the surfaces' rule in surfaces.h).
Surface& handOverPixels(Surface& s);
// s's pixels moved to `pixels` (width * height, the caller's), flushed
// first: for a window whose framebuffer, which held them, is about to go.
void moveSurfacePixels(Surface& s, Color* pixels);
// Lays src at (x, y) over dst, whose clear is deferred (and nothing queued),
// clearing and blending in one pass that never reads dst's old pixels. At
// (0, 0), when src is a deferred clear and opaque shapes of dst's size, its
// queued shapes are drawn straight onto dst and stay queued for src.
void blendOverDeferredClear(Surface& dst, Surface& src, int32_t x, int32_t y);

// --- Draw workers (draw_workers.cpp) ------------------------------------------------------
// A pass's bands are drawn by the frame loop's thread and a few workers made
// at start-up, each band by one thread from start to end; the frame is the
// same for any number of them. The frame loop's thread alone starts, stops
// and hands out work; workers sleep between passes.
constexpr int32_t maxDrawThreads = 8;      // threads in all, the frame loop's included
constexpr int32_t defaultDrawThreads = 4;  // unless forced: one per core up to this many
// The threads to draw with: BRISOMEL_DRAW_THREADS's value when it is a whole
// number of at least 1 (at most maxDrawThreads; 1: the frame loop's alone),
// else one per core (cores) up to defaultDrawThreads.
int32_t drawThreadsWanted(const char* setting, int32_t cores);
int32_t coresAvailable();  // the cores the process may run on (cores_posix.cpp, cores_win32.cpp)
// Makes threads - 1 workers in place of those before, each running onStart
// (may be null) first on its own thread (the desktop raises them as it
// raised the frame loop). False with one line on stderr when fewer could be
// made: the pool draws with those. Allocates (the threads) only here.
bool startDrawWorkers(int32_t threads, void (*onStart)());
void stopDrawWorkers();      // ends and joins the workers
int32_t drawThreadCount();   // threads drawing bands, the frame loop's included
// Runs task once on each worker's own thread, and returns when all have.
void runOnEveryDrawWorker(void (*task)());
// drawBand(context, b, slot) for every band b of 0 .. bands - 1, shared out
// among the threads, the calling one included (slot 0; each thread's slot is
// below drawThreadCount(), for its scratch); returns when every band is done.
void drawBandsOnWorkers(int32_t bands, void (*drawBand)(void* context, int32_t band, int32_t slot), void* context);

// --- The picture a save carries (draw_queue.cpp) -----------------------------------------
// A surface's picture as its deferred work describes it, copied so that the
// save worker draws it instead of the pass: a deferred clear, then shapes and
// labels of number letters (the canvas of a frame).
struct QueuedPicture;
QueuedPicture* makeQueuedPicture();  // null when out of memory
void freeQueuedPicture(QueuedPicture* p);
// Copies s's picture into p when it is all deferred work of that kind and r
// is the whole of s; false (p unchanged) otherwise.
bool copyQueuedPicture(const Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       QueuedPicture& p);
// Draws p onto `onto`, which is as large as the surface it was copied from.
// Any one thread at a time; reads nothing the pass changes.
void drawQueuedPicture(QueuedPicture& p, Surface& onto);
// Draws p laid over `onto` cleared to `clear`: p's clear must have alpha 0
// (a canvas), so this is onto cleared, then p's shapes and labels.
void drawQueuedPictureOver(QueuedPicture& p, Surface& onto, Color clear);

}  // namespace plat
