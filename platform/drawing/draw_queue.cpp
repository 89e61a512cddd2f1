// draw_queue.cpp - shapes and labels wait here until their surface's pixels
// are needed, and are then drawn one band of rows at a time.
//
// A full field's labels cover the canvas several times over and its shapes
// once more, at random places: drawn as they come, nearly every row of every
// letter waits on memory. Drawn band by band, in the order they came, the
// band being drawn stays in the cache. Every band clips to its own rows, so
// the pixels are exactly those of drawing each shape straight away. Where
// large filled shapes are queued, what they hide is left out (occlusion.cpp).
//
// A frame's canvas is a clear and opaque shapes; laid over the cleared back
// buffer, it is shown by drawing its queue straight onto the back buffer, and
// the canvas's own pixels are only drawn when something asks for them.
//
// One surface at a time has a queue; drawing on another one, or reading the
// pixels of the queued one, flushes the queued one first. How a queue is
// drawn band by band is queue_bands.cpp's.
//
// Index of this file:
//   The queue and its commands
//   Letters of a format
//   A canvas laid over a cleared surface, drawn when it is needed
//   Adding commands
//   Deferred work: what the rest of the platform calls
//   Pictures drawn elsewhere: a save's copy of the queue
//   Showing a canvas over a deferred clear
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "queue_records.h"

namespace plat {
namespace {

// --- The queue and its commands (their records: queue_records.h) -------------------------

// In memory of its own (allocateLarge): a full field's commands are walked
// band after band every pass. Made before main, kept to the end.
DrawQueue& makeQueue() {
  void* memory = allocateLarge(sizeof(DrawQueue));
  return memory ? *new (memory) DrawQueue : *new DrawQueue;
}
DrawQueue& queue = makeQueue();

// --- Letters of a format ----------------------------------------------------------------

// Every letter a format writes is a number letter: its own, and those of its
// conversions ("%d", which writes digits and a minus).
bool formatOfNumberLetters(const char* format, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (format[i] == '%' && i + 1 < length && format[i + 1] == 'd') {
      ++i;
    } else if (!labelOfNumberLetters(format + i, 1)) {
      return false;
    }
  }
  return true;
}

// --- A canvas laid over a cleared surface, drawn when it is needed -----------------------

// Shows src's picture (a deferred clear of alpha 0, then opaque shapes and
// labels) over dst cleared to `clear`, without drawing src itself: where the
// picture is clear the blend leaves dst's clear colour, and everywhere else
// the shape's own opaque pixel, so each band of dst is cleared and src's
// queue drawn straight onto it. src keeps its deferred clear and its queue;
// its own pixels are drawn only if they are asked for (a PNG snapshot). dst's
// bands that get nothing keep (or gain) their clean mark: an empty field is
// neither cleared again nor sent to the screen again.
//
// The frame's canvas is laid over its back buffer this way when drawSurface
// asks, but drawn only when something next touches either surface: at the
// flip, so that the help overlay is drawn in the same bands, by the same
// threads, after their shapes.
struct LayOver {
  Surface* dst = nullptr;
  const Surface* src = nullptr;
  Color clear = 0;
};
LayOver layOver;  // the one waiting; the frame loop's

// Draws the lay-over waiting; afterBand(rowFrom, rowTo) runs as each band of dst is done.
template <typename AfterBand>
void drawLayOver(AfterBand afterBand) {
  const LayOver l = layOver;
  layOver = {};
  if (hasQueued(*l.src)) {
    drawBands(queue, *l.dst, true, l.clear, BandThreads::Workers, afterBand);
  } else {
    clearBands(*l.dst, l.clear);
    afterBand(0, l.dst->height);
  }
}

// Draws the lay-over waiting when s is one of its surfaces: s is about to be
// drawn on, read or cleared.
void drawLayOverOf(const Surface& s) {
  if (layOver.dst == &s || layOver.src == &s) drawLayOver([](int32_t, int32_t) {});
}

// --- Adding commands ---------------------------------------------------------------------

// Makes s the queued surface, flushing the one queued for before.
void queueFor(Surface& s) {
  drawLayOverOf(s);
  if (queue.surface == &s) return;
  if (queue.surface) flushSurface(*queue.surface);
  queue.surface = &s;
  queue.bandRows = bandRowsOf(s);
  queue.bandCount = bandCountOf(s);
}

// Bands first .. last of the queue.
struct BandRange {
  int32_t first = 0, last = -1;
};

// Makes s the queued surface with room for one more command on picture rows
// top..bottom and textLength more characters, flushing it first when full.
// The bands the rows meet; none when they miss the surface.
BandRange makeRoom(Surface& s, int64_t top, int64_t bottom, int32_t textLength) {
  top = std::max<int64_t>(top, 0);
  bottom = std::min<int64_t>(bottom, static_cast<int64_t>(pictureHeightOf(s)) - 1);
  if (top > bottom) return {};
  queueFor(s);
  const BandRange bands{static_cast<int32_t>(top / queue.bandRows), static_cast<int32_t>(bottom / queue.bandRows)};
  const int32_t visits = bands.last - bands.first + 1;
  if (queue.commandCount == commandCapacity || queue.bandVisits + visits > bandVisitCapacity ||
      queue.textUsed + textLength > textCapacity) {
    flushSurface(s);  // a full queue is drawn and starts again
    queueFor(s);
  }
  return bands;
}

// Adds c on the bands that makeRoom gave. occluder: it is filled and large
// enough to hide others.
void addCommand(DrawCommand c, BandRange bands, bool occluder) {
  c.firstBand = bands.first;
  c.lastBand = bands.last;
  c.color |= 0xFF000000u;  // queued shapes are opaque: drawQueueOnto relies on it
  for (int32_t b = bands.first; b <= bands.last; ++b) ++queue.perBand[b];
  if (occluder) queue.occluderBands |= (~0ull >> (63 - bands.last)) & (~0ull << bands.first);
  queue.bandVisits += bands.last - bands.first + 1;
  queue.commands[queue.commandCount++] = c;
}

DrawCommand shapeCommand(DrawKind kind, Color c, bool fill) {
  DrawCommand command{};
  command.kind = kind;
  command.fill = fill;
  command.color = c;
  return command;
}

}  // namespace

// --- Deferred work: what the rest of the platform calls ----------------------------------

bool hasQueued(const Surface& s) { return queue.surface == &s; }

void queueCircle(Surface& s, int32_t cx, int32_t cy, int32_t r, Color c, bool fill) {
  if (r < 0) return;
  const BandRange bands = makeRoom(s, static_cast<int64_t>(cy) - r, static_cast<int64_t>(cy) + r, 0);
  if (bands.first > bands.last) return;
  DrawCommand command = shapeCommand(DrawKind::Circle, c, fill);
  command.circle = {cx, cy, r};
  addCommand(command, bands, fill && 2 * static_cast<int64_t>(r) + 1 >= occluderSize);
}

void queueRectangle(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    Color c, bool fill) {
  if (right <= left || bottom <= top) return;
  const BandRange bands = makeRoom(s, top, static_cast<int64_t>(bottom) - 1, 0);
  if (bands.first > bands.last) return;
  DrawCommand command = shapeCommand(DrawKind::Rectangle, c, fill);
  command.rectangle = {left, top, right, bottom};
  addCommand(command, bands,
             fill && static_cast<int64_t>(right) - left >= occluderSize &&
                 static_cast<int64_t>(bottom) - top >= occluderSize);
}

void queueTriangle(Surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                   int32_t y3, Color c, bool fill) {
  const BandRange bands = makeRoom(s, std::min({y1, y2, y3}), std::max({y1, y2, y3}), 0);
  if (bands.first > bands.last) return;
  const int64_t across = static_cast<int64_t>(std::max({x1, x2, x3})) - std::min({x1, x2, x3});
  const int64_t tall = static_cast<int64_t>(std::max({y1, y2, y3})) - std::min({y1, y2, y3});
  DrawCommand command = shapeCommand(DrawKind::Triangle, c, fill);
  command.triangle = {x1, y1, x2, y2, x3, y3};
  addCommand(command, bands, fill && across >= occluderSize && tall >= occluderSize);
}

void queueLabel(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length, Color c) {
  if (length <= 0) return;
  const int64_t top = static_cast<int64_t>(y) - 1, bottom = top + textCellRows - 1;
  const BandRange bands = makeRoom(s, top, bottom, length);
  if (bands.first > bands.last) return;
  DrawCommand command = shapeCommand(DrawKind::Label, c, false);
  command.label = {x, y, queue.textUsed, length, {0, 0}};
  std::memcpy(queue.text + queue.textUsed, utf8, static_cast<size_t>(length));
  queue.textUsed += length;
  queue.otherLetters = queue.otherLetters || !labelOfNumberLetters(utf8, length);
  addCommand(command, bands, false);
}

// Where the queue keeps `format` already (the last one stored, and the same
// text still: it is kept with its terminating zero), or -1.
int32_t storedFormat(const char* format) {
  const bool same = queue.lastFormatAt >= 0 && queue.lastFormat == format &&
                    std::strcmp(queue.text + queue.lastFormatAt, format) == 0;
  return same ? queue.lastFormatAt : -1;
}

// Stores the format with its terminating zero, as formatInts takes it.
int32_t storeFormat(const char* format, int32_t length) {
  const int32_t at = queue.textUsed;
  std::memcpy(queue.text + at, format, static_cast<size_t>(length));
  queue.text[at + length] = '\0';
  queue.textUsed += length + 1;
  queue.otherLetters = queue.otherLetters || !formatOfNumberLetters(format, length);
  queue.lastFormat = format;
  queue.lastFormatAt = at;
  queue.lastFormatLength = length;
  return at;
}

void queueFormattedLabel(Surface& s, int32_t x, int32_t y, const char* format, const int32_t* values, Color c) {
  int32_t at = storedFormat(format);
  const int32_t length = at >= 0 ? queue.lastFormatLength
                                 : static_cast<int32_t>(std::min<size_t>(std::strlen(format), labelRoom - 1));
  if (length <= 0) return;
  const int64_t top = static_cast<int64_t>(y) - 1, bottom = top + textCellRows - 1;
  const BandRange bands = makeRoom(s, top, bottom, at < 0 ? length + 1 : 0);
  if (bands.first > bands.last) return;
  if (at != queue.lastFormatAt) at = -1;  // makeRoom drew the queue and started it again
  if (at < 0) at = storeFormat(format, length);
  DrawCommand command = shapeCommand(DrawKind::Label, c, false);
  command.formatted = true;
  command.label = {x, y, at, length, {values[0], values[1]}};
  addCommand(command, bands, false);
}

void deferClear(Surface& s, Color c) {
  drawLayOverOf(s);
  discardQueue(s);  // whatever was queued would be cleared away
  s.clearDeferred = true;
  s.deferredClearColor = c;
}

void discardQueue(const Surface& s) {
  if (layOver.dst == &s || layOver.src == &s) layOver = {};  // its pixels are not to be drawn
  if (queue.surface != &s) return;
  queue.surface = nullptr;
  queue.commandCount = 0;
  queue.bandVisits = 0;
  queue.textUsed = 0;
  queue.occluderBands = 0;
  queue.otherLetters = false;
  queue.lastFormat = nullptr;
  queue.lastFormatAt = -1;
  std::fill(queue.perBand, queue.perBand + bandCapacity, 0);
}

void flushSurface(Surface& s) {
  drawLayOverOf(s);
  if (hasQueued(s)) {
    // The deferred clear goes first, band by band.
    drawBands(queue, s, s.clearDeferred, s.deferredClearColor, BandThreads::Workers, [](int32_t, int32_t) {});
    discardQueue(s);
  } else if (s.clearDeferred) {
    clearBands(s, s.deferredClearColor);
  }
  s.clearDeferred = false;
}

Surface& handOverPixels(Surface& s) {
  flushSurface(s);
  s.cleanBands = 0;
  return s;
}

void moveSurfacePixels(Surface& s, Color* pixels) {
  flushSurface(s);
  if (s.pixels == pixels) return;
  std::copy(s.pixels, s.pixels + static_cast<int64_t>(s.width) * s.height, pixels);
  s.pixels = pixels;
}

// --- Pictures drawn elsewhere: a save's copy of the queue --------------------------------

struct QueuedPicture {
  DrawQueue queue;
  Color clearColor = 0;
};

QueuedPicture* makeQueuedPicture() { return new (std::nothrow) QueuedPicture; }

void freeQueuedPicture(QueuedPicture* p) { delete p; }

bool copyQueuedPicture(const Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       QueuedPicture& p) {
  if (!s.clearDeferred || left != 0 || top != 0 || right != pictureWidthOf(s) || bottom != pictureHeightOf(s)) {
    return false;
  }
  const bool queued = hasQueued(s);
  // Labels of other letters may need glyphs the worker would render into
  // the pass's glyph cache.
  if (queued && queue.otherLetters) return false;
  DrawQueue& q = p.queue;
  q.surface = nullptr;
  q.bandRows = bandRowsOf(s);
  q.bandCount = bandCountOf(s);
  q.commandCount = queued ? queue.commandCount : 0;
  q.bandVisits = queued ? queue.bandVisits : 0;
  q.textUsed = queued ? queue.textUsed : 0;
  q.otherLetters = queued && queue.otherLetters;
  q.lastFormat = nullptr;
  q.lastFormatAt = -1;
  q.occluderBands = queued ? queue.occluderBands : 0;
  std::fill(q.perBand, q.perBand + bandCapacity, 0);
  if (queued) {
    std::copy(queue.perBand, queue.perBand + bandCapacity, q.perBand);
    std::copy(queue.commands, queue.commands + queue.commandCount, q.commands);
    std::memcpy(q.text, queue.text, static_cast<size_t>(queue.textUsed));
  }
  p.clearColor = s.deferredClearColor;
  return true;
}

void drawQueuedPicture(QueuedPicture& p, Surface& onto) {
  onto.cleanBands = 0;
  drawBands(p.queue, onto, true, p.clearColor, BandThreads::Alone, [](int32_t, int32_t) {});
}

void drawQueuedPictureOver(QueuedPicture& p, Surface& onto, Color clear) {
  BRISOMEL_ASSERT((p.clearColor >> 24) == 0, "a picture laid over a clear is not a canvas");
  onto.cleanBands = 0;
  drawBands(p.queue, onto, true, clear, BandThreads::Alone, [](int32_t, int32_t) {});
}

// --- Showing a canvas over a deferred clear ----------------------------------------------

namespace {

// Lays src at (0, 0) over dst cleared to `clear`: src's picture straight onto
// dst when it can (a lay-over, drawn when needed), else src flushed band by
// band, each band blended as it is done.
void blendAtOriginOverClear(Surface& dst, Surface& src, Color clear) {
  // Every queued shape is opaque; the clear colour has alpha 0 (clearDrawTarget's always has).
  if (src.clearDeferred && src.hasAlpha && (src.deferredClearColor >> 24) == 0 &&
      pictureWidthOf(src) == pictureWidthOf(dst) && pictureHeightOf(src) == pictureHeightOf(dst)) {
    layOver = {&dst, &src, clear};
    return;
  }
  dst.cleanBands = 0;  // written below band by band, without marks
  if (!hasQueued(src) || src.devicePerPicture != dst.devicePerPicture) {
    flushSurface(src);
    blendOverClear(dst, src, 0, 0, clear);
    return;
  }
  drawBands(queue, src, src.clearDeferred, src.deferredClearColor, BandThreads::Workers,
            [&](int32_t rowFrom, int32_t rowTo) {
    blendOverClear(dst, src, 0, 0, clear, rowFrom, rowTo);
  });
  src.clearDeferred = false;
  discardQueue(src);
  fillRows(dst, src.height, dst.height, clear);
}

}  // namespace

void blendOverDeferredClear(Surface& dst, Surface& src, int32_t x, int32_t y) {
  BRISOMEL_ASSERT(dst.clearDeferred && !hasQueued(dst), "a blend over a clear that is not deferred");
  BRISOMEL_ASSERT(&dst != &src, "a surface blended over itself");
  if (layOver.dst) drawLayOver([](int32_t, int32_t) {});  // one waits at a time
  const Color clear = dst.deferredClearColor;
  dst.clearDeferred = false;
  if (x == 0 && y == 0) {
    blendAtOriginOverClear(dst, src, clear);
    return;
  }
  dst.cleanBands = 0;  // written without marks
  flushSurface(src);
  blendOverClear(dst, src, x, y, clear);
}

void flushWithOverlay(Surface& s) {
  if (!debugTextToDraw()) {
    flushSurface(s);
    return;
  }
  if (layOver.src == &s) drawLayOverOf(s);
  prepareDebugTextGlyphs(s);  // nothing is rendered on the draw workers
  auto overlay = [&s](int32_t rowFrom, int32_t rowTo) {
    Surface band = s;
    band.clipTop = rowFrom;
    band.clipBottom = rowTo;
    drawDebugTextRows(band);
  };
  if (layOver.dst == &s) {
    drawLayOver(overlay);
  } else if (hasQueued(s)) {
    drawBands(queue, s, s.clearDeferred, s.deferredClearColor, BandThreads::Workers, overlay);
    discardQueue(s);
    s.clearDeferred = false;
  } else {
    flushSurface(s);
    drawDebugTextRows(s);
  }
  markDebugTextRows(s);
}

}  // namespace plat
