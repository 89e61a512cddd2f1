// draw_queue.cpp - shapes and labels wait here until their surface's pixels
// are needed, and are then drawn one band of rows at a time.
//
// A full field's labels cover the canvas several times over and its shapes
// once more, at random places: drawn as they come, nearly every row of every
// letter waits on memory. Drawn band by band, in the order they came, the
// band being drawn stays in the cache. Every band clips to its own rows, so
// the pixels are exactly those of drawing each shape straight away.
//
// A frame's canvas is a clear and opaque shapes; laid over the cleared back
// buffer, it is shown by drawing its queue straight onto the back buffer, and
// the canvas's own pixels are only drawn when something asks for them.
//
// One surface at a time has a queue; drawing on another one, or reading the
// pixels of the queued one, draws what is queued first.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace plat {
namespace {

constexpr int32_t commandCapacity = 16384;     // a full field's shapes and labels fit
constexpr int32_t bandVisitCapacity = 65536;   // command-band pairs
constexpr int32_t textCapacity = 256 * 1024;   // the labels' characters
constexpr int32_t bandCapacity = 64;
constexpr int32_t smallestBand = 128;          // rows; 128 rows of 1280 pixels are 640 KiB

enum class DrawKind : uint8_t { Circle, Rectangle, Triangle, Label };

struct DrawCommand {
  DrawKind kind;
  bool fill;
  Color color;
  int32_t v[6];  // circle x, y, r; rectangle l, t, r, b; triangle corners; label x, y, text at, length
  int32_t firstBand, lastBand;
};

struct DrawQueue {
  Surface* surface = nullptr;  // the surface queued for; null when nothing is
  bool clearFirst = false;
  Color clearColor = 0;
  int32_t bandRows = smallestBand;
  int32_t bandCount = 0;
  int32_t commandCount = 0;
  int32_t bandVisits = 0;
  int32_t textUsed = 0;
  int32_t perBand[bandCapacity] = {};  // commands meeting each band
  uint64_t mayBeCovered = 0;           // bands met by a filled shape as wide as the surface
  DrawCommand commands[commandCapacity];
  uint16_t order[bandVisitCapacity];  // command numbers, band after band
  char text[textCapacity];
};

DrawQueue queue;

// Forgets the clear and the commands, keeping the surface and its bands.
void dropCommands() {
  queue.clearFirst = false;
  queue.commandCount = 0;
  queue.bandVisits = 0;
  queue.textUsed = 0;
  queue.mayBeCovered = 0;
  std::fill(queue.perBand, queue.perBand + bandCapacity, 0);
}

void emptyQueue() {
  dropCommands();
  queue.surface = nullptr;
}

void drawCommand(Surface& band, const DrawCommand& c) {
  const int32_t* v = c.v;
  switch (c.kind) {
    case DrawKind::Circle:
      rasterCircle(band, v[0], v[1], v[2], c.color, c.fill);
      break;
    case DrawKind::Rectangle:
      rasterRectangle(band, v[0], v[1], v[2], v[3], c.color, c.fill);
      break;
    case DrawKind::Triangle:
      rasterTriangle(band, v[0], v[1], v[2], v[3], v[4], v[5], c.color, c.fill);
      break;
    case DrawKind::Label:
      drawText(band, v[0], v[1], queue.text + v[2], v[3], TextStyle::Label, c.color);
      break;
  }
}

// Sorts the command numbers band by band (each band's in the order they came)
// into queue.order; bandStart[b] is where band b's begin, bandStart[bandCount] the end.
void sortByBand(int32_t* bandStart) {
  bandStart[0] = 0;
  for (int32_t b = 0; b < queue.bandCount; ++b) bandStart[b + 1] = bandStart[b] + queue.perBand[b];
  int32_t next[bandCapacity];
  std::copy(bandStart, bandStart + queue.bandCount, next);
  for (int32_t i = 0; i < queue.commandCount; ++i) {
    const DrawCommand& c = queue.commands[i];
    for (int32_t b = c.firstBand; b <= c.lastBand; ++b) queue.order[next[b]++] = static_cast<uint16_t>(i);
  }
}

// Clears a band of s unless it is known to hold the colour already.
void clearBand(Surface& s, int32_t b, int32_t rowFrom, int32_t rowTo, Color c) {
  const uint64_t bit = 1ull << b;
  if ((s.cleanBands & bit) && s.cleanColor == c) return;
  fillPixels(rowStart(s, rowFrom), rowStart(s, rowTo), c);
  s.cleanBands = s.cleanColor == c ? s.cleanBands | bit : bit;
  s.cleanColor = c;
}

// Whether the integer point (px, py) lies in the closed disc or triangle that
// the rasteriser fills for c; worked out in 128 bits, as coordinates are any int32.
bool discHolds(const DrawCommand& c, int64_t px, int64_t py) {
  const __int128 dx = px - c.v[0], dy = py - c.v[1], r = c.v[2];
  return dx * dx + dy * dy <= r * r + r;
}

__int128 cross(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
  return static_cast<__int128>(bx - ax) * (py - ay) - static_cast<__int128>(by - ay) * (px - ax);
}

bool triangleHolds(const DrawCommand& c, int64_t px, int64_t py) {
  const int32_t* v = c.v;
  const __int128 a = cross(v[0], v[1], v[2], v[3], px, py), b = cross(v[2], v[3], v[4], v[5], px, py),
                 d = cross(v[4], v[5], v[0], v[1], px, py);
  return (a >= 0 && b >= 0 && d >= 0) || (a <= 0 && b <= 0 && d <= 0);
}

// Whether c, filled, covers every pixel of a band of rows rowFrom .. rowTo - 1
// and width columns, so that nothing drawn on the band before it shows. Discs
// and triangles are convex, so holding the band's four corners is enough; a
// band at least two pixels each way keeps a flat triangle out of it.
bool coversBand(const DrawCommand& c, int64_t width, int64_t rowFrom, int64_t rowTo) {
  if (!c.fill || width < 2 || rowTo - rowFrom < 2) return false;
  const int64_t right = width - 1, bottom = rowTo - 1;
  switch (c.kind) {
    case DrawKind::Rectangle:
      return c.v[0] <= 0 && c.v[1] <= rowFrom && c.v[2] >= width && c.v[3] >= rowTo;
    case DrawKind::Circle:
      return discHolds(c, 0, rowFrom) && discHolds(c, right, rowFrom) && discHolds(c, 0, bottom) &&
             discHolds(c, right, bottom);
    case DrawKind::Triangle:
      return triangleHolds(c, 0, rowFrom) && triangleHolds(c, right, rowFrom) &&
             triangleHolds(c, 0, bottom) && triangleHolds(c, right, bottom);
    case DrawKind::Label:
      return false;
  }
  return false;
}

// Where drawing band b's commands (from .. to - 1) may start: after the last
// one that covers the band whole, everything earlier is painted over.
int32_t firstVisible(const Surface& band, int32_t from, int32_t to) {
  if (!(queue.mayBeCovered >> (band.clipTop / queue.bandRows) & 1)) return -1;
  for (int32_t k = to - 1; k >= from; --k) {
    if (coversBand(queue.commands[queue.order[k]], band.width, band.clipTop, band.clipBottom)) return k;
  }
  return -1;
}

// Draws the queued commands band by band onto `onto` (the queued surface, or
// one of its size), each band cleared to clearColor first when `clear` is set
// and no shape covers it whole; afterBand(rowFrom, rowTo) runs as each band
// is done.
template <typename AfterBand>
void drawBands(Surface& onto, bool clear, Color clearColor, AfterBand afterBand) {
  int32_t bandStart[bandCapacity + 1];
  sortByBand(bandStart);
  for (int32_t b = 0; b < queue.bandCount; ++b) {
    Surface band = onto;
    band.clipTop = b * queue.bandRows;
    band.clipBottom = std::min(onto.height, band.clipTop + queue.bandRows);
    // A field of dots grown past the window's size would otherwise fill every
    // band once per dot.
    const int32_t covered = firstVisible(band, bandStart[b], bandStart[b + 1]);
    if (clear && covered < 0) clearBand(onto, b, band.clipTop, band.clipBottom, clearColor);
    for (int32_t k = covered < 0 ? bandStart[b] : covered; k < bandStart[b + 1]; ++k) {
      drawCommand(band, queue.commands[queue.order[k]]);
    }
    if (bandStart[b] < bandStart[b + 1]) onto.cleanBands &= ~(1ull << b);
    afterBand(band.clipTop, band.clipBottom);
  }
}

// Makes s the queued surface, drawing what another one has queued first.
void queueFor(Surface& s) {
  if (queue.surface == &s) return;
  flushQueue();
  queue.surface = &s;
  queue.bandRows = std::max(smallestBand, (s.height + bandCapacity - 1) / bandCapacity);
  queue.bandCount = (s.height + queue.bandRows - 1) / queue.bandRows;
}

// Adds a command that may touch rows top..bottom of s; off the surface it draws
// nothing. wide: it is filled and may be as wide as the surface.
void addCommand(Surface& s, DrawCommand c, int64_t top, int64_t bottom, bool wide = false) {
  top = std::max<int64_t>(top, 0);
  bottom = std::min<int64_t>(bottom, static_cast<int64_t>(s.height) - 1);
  if (top > bottom) return;
  queueFor(s);
  c.firstBand = static_cast<int32_t>(top / queue.bandRows);
  c.lastBand = static_cast<int32_t>(bottom / queue.bandRows);
  const int32_t visits = c.lastBand - c.firstBand + 1;
  if (queue.commandCount == commandCapacity || queue.bandVisits + visits > bandVisitCapacity) {
    flushQueue();  // a full queue is drawn and starts again
    queueFor(s);
  }
  c.color |= 0xFF000000u;  // queued shapes are opaque: showOnto relies on it
  for (int32_t b = c.firstBand; b <= c.lastBand; ++b) ++queue.perBand[b];
  if (wide) queue.mayBeCovered |= (~0ull >> (63 - c.lastBand)) & (~0ull << c.firstBand);
  queue.bandVisits += visits;
  queue.commands[queue.commandCount++] = c;
}

}  // namespace

bool hasQueued(const Surface& s) { return queue.surface == &s; }

void queueCircle(Surface& s, int32_t cx, int32_t cy, int32_t r, Color c, bool fill) {
  if (r < 0) return;
  addCommand(s, {DrawKind::Circle, fill, c, {cx, cy, r}, 0, 0}, static_cast<int64_t>(cy) - r,
             static_cast<int64_t>(cy) + r, fill && 2 * static_cast<int64_t>(r) + 3 >= s.width);
}

void queueRectangle(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    Color c, bool fill) {
  if (right <= left || bottom <= top) return;
  addCommand(s, {DrawKind::Rectangle, fill, c, {left, top, right, bottom}, 0, 0}, top,
             static_cast<int64_t>(bottom) - 1, fill && left <= 0 && right >= s.width);
}

void queueTriangle(Surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                   int32_t y3, Color c, bool fill) {
  const int64_t across = static_cast<int64_t>(std::max({x1, x2, x3})) - std::min({x1, x2, x3});
  addCommand(s, {DrawKind::Triangle, fill, c, {x1, y1, x2, y2, x3, y3}, 0, 0}, std::min({y1, y2, y3}),
             std::max({y1, y2, y3}), fill && across >= s.width - 1);
}

void queueLabel(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length, Color c) {
  if (length <= 0) return;
  const int64_t top = static_cast<int64_t>(y) - 1, bottom = top + textCellRows - 1;
  if (queue.textUsed + length > textCapacity) flushQueue();
  const int32_t before = queue.commandCount;
  addCommand(s, {DrawKind::Label, false, c, {x, y, 0, length}, 0, 0}, top, bottom);
  if (queue.commandCount == before) return;  // off the surface
  // Taken after addCommand, which may have drawn a full queue and started afresh.
  const int32_t at = queue.textUsed;
  queue.commands[queue.commandCount - 1].v[2] = at;
  std::memcpy(queue.text + at, utf8, static_cast<size_t>(length));
  queue.textUsed = at + length;
}

void queueClear(Surface& s, Color c) {
  queueFor(s);
  dropCommands();  // whatever was queued would be cleared away
  queue.clearFirst = true;
  queue.clearColor = c;
}

void dropQueue(const Surface& s) {
  if (queue.surface == &s) emptyQueue();
}

void flushQueue() {
  if (!queue.surface) return;
  drawBands(*queue.surface, queue.clearFirst, queue.clearColor, [](int32_t, int32_t) {});
  emptyQueue();
}

namespace {

// Fills rows rowFrom .. rowTo - 1 of s (those it has) with c.
void fillRows(Surface& s, int64_t rowFrom, int64_t rowTo, Color c) {
  rowFrom = std::clamp<int64_t>(rowFrom, 0, s.height);
  rowTo = std::clamp<int64_t>(rowTo, rowFrom, s.height);
  fillPixels(rowStart(s, rowFrom), rowStart(s, rowTo), c);
}

// Shows the queued picture (a clear, then opaque shapes and labels) over dst
// cleared to `clear`, without drawing the surface itself: where the picture
// is clear the blend leaves dst's clear colour, and everywhere else the
// shape's own opaque pixel, so each band of dst is cleared and the shapes
// drawn straight onto it. The queue is kept; the surface's own pixels are
// drawn only if they are asked for (a PNG snapshot).
void showOnto(Surface& dst, Color clear) {
  // dst (the back buffer) is written in many other ways and keeps no clean marks.
  dst.cleanBands = 0;
  drawBands(dst, true, clear, [](int32_t, int32_t) {});
  dst.cleanBands = 0;
}

}  // namespace

void flushQueueOnto(Surface& dst, const Surface& src, Color clear) {
  if (!hasQueued(src)) {
    blendOverClearRows(dst, src, 0, 0, clear, 0, dst.height);
    return;
  }
  // Every queued shape is opaque; the clear colour has alpha 0 (clearDrawTarget's always has).
  if (queue.clearFirst && src.hasAlpha && (queue.clearColor >> 24) == 0 && src.width == dst.width &&
      src.height == dst.height) {
    showOnto(dst, clear);
    return;
  }
  drawBands(*queue.surface, queue.clearFirst, queue.clearColor, [&](int32_t rowFrom, int32_t rowTo) {
    blendOverClearRows(dst, src, 0, 0, clear, rowFrom, rowTo);
  });
  emptyQueue();
  fillRows(dst, src.height, dst.height, clear);
}

}  // namespace plat
