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
// pixels of the queued one, flushes the queued one first.
//
// Index of this file:
//   The queue and its commands
//   Drawing one command on a band
//   Bands: sorting commands into them, clean bands
//   Drawing band by band
//   Adding commands
//   Deferred work: what the rest of the platform calls
//   Pictures drawn elsewhere: a save's copy of the queue
//   Showing a canvas over a deferred clear
#include <algorithm>
#include <bit>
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

// --- Drawing one command on a band -------------------------------------------------------

// At the band's scale: the scaled shapes are the scale-1 ones at scale 1.
void drawCommand(const DrawQueue& q, Surface& band, const DrawCommand& c) {
  switch (c.kind) {
    case DrawKind::Circle: {
      const CircleArgs& a = c.circle;
      rasterScaledCircle(band, a.cx, a.cy, a.r, c.color, c.fill);
      return;
    }
    case DrawKind::Rectangle: {
      const RectangleArgs& a = c.rectangle;
      rasterScaledRectangle(band, a.left, a.top, a.right, a.bottom, c.color, c.fill);
      return;
    }
    case DrawKind::Triangle: {
      const TriangleArgs& a = c.triangle;
      rasterScaledTriangle(band, a.x1, a.y1, a.x2, a.y2, a.x3, a.y3, c.color, c.fill);
      return;
    }
    case DrawKind::Label: {
      char room[labelRoom];
      const LabelText t = labelTextOf(q, c, room);
      drawText(band, c.label.x, c.label.y, t.text, t.length, TextStyle::Label, c.color);
      return;
    }
  }
  BRISOMEL_ASSERT(false, "a queued command of an unknown kind");
}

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

// --- Bands: sorting commands into them, clean bands --------------------------------------

// Sorts the command numbers band by band (each band's in the order they came)
// into q.order; bandStart[b] is where band b's begin, bandStart[bandCount] the end.
void sortByBand(DrawQueue& q, int32_t* bandStart) {
  bandStart[0] = 0;
  for (int32_t b = 0; b < q.bandCount; ++b) bandStart[b + 1] = bandStart[b] + q.perBand[b];
  int32_t next[bandCapacity];
  std::copy(bandStart, bandStart + q.bandCount, next);
  for (int32_t i = 0; i < q.commandCount; ++i) {
    const DrawCommand& c = q.commands[i];
    for (int32_t b = c.firstBand; b <= c.lastBand; ++b) q.order[next[b]++] = static_cast<uint16_t>(i);
  }
}

// Band b of s is known to hold nothing but c.
bool bandHolds(const Surface& s, int32_t b, Color c) { return (s.cleanBands >> b & 1) && s.cleanColor == c; }

// Band b of s was just cleared to c: the marks of another colour are no longer true.
void markCleared(Surface& s, int32_t b, Color c) {
  const uint64_t bit = 1ull << b;
  s.cleanBands = s.cleanColor == c ? s.cleanBands | bit : bit;
  s.cleanColor = c;
}

// Clears a band of s unless it is known to hold the colour already.
void clearBand(Surface& s, int32_t b, int32_t rowFrom, int32_t rowTo, Color c) {
  if (bandHolds(s, b, c)) return;
  fillRows(s, rowFrom, rowTo, c);
  markCleared(s, b, c);
}

// Clears every band of s that is not known to hold c already.
void clearBands(Surface& s, Color c) {
  for (int32_t b = 0; b < bandCountOf(s); ++b) clearBand(s, b, bandTop(s, b), bandTop(s, b + 1), c);
}

// --- Drawing band by band ----------------------------------------------------------------

// Draws c on the band's rows from its first strip where it shows to its last.
void drawVisible(const DrawQueue& q, const OcclusionMask& mask, const Surface& band, const DrawCommand& c,
                 uint32_t shown) {
  if (shown == 0) return;
  Surface rows = band;
  rows.clipTop = static_cast<int32_t>(mask.stripTop[std::countr_zero(shown)]);
  rows.clipBottom = static_cast<int32_t>(mask.stripTop[32 - std::countl_zero(shown)]);
  drawCommand(q, rows, c);
}

// The next band's rows, fetched into the cache a few lines with each command
// of this band: the frame loop sleeps most of each 60 Hz slot, and after the
// sleep the back buffer has left the caches (on a virtual machine the core
// itself may have run other work), so a band's clear would otherwise wait on
// memory for every line. Fetched beside the drawing, the waits overlap it.
// Only where one thread draws every band: on several, the next band is
// another thread's.
struct NextBandFetch {
  const char* next = nullptr;
  const char* end = nullptr;
  int64_t linesPerCommand = 0;
};

constexpr int64_t cacheLine = 64;

NextBandFetch startNextBandFetch(const Surface& onto, int32_t b, int32_t commands) {
  NextBandFetch f;
  const int64_t top = bandTop(onto, b + 1);
  if (top >= onto.height) return f;
  const int64_t bottom = bandTop(onto, b + 2);
  f.next = reinterpret_cast<const char*>(onto.pixels + top * onto.width);
  f.end = reinterpret_cast<const char*>(onto.pixels + bottom * onto.width);
  const int64_t lines = (f.end - f.next + cacheLine - 1) / cacheLine;
  f.linesPerCommand = (lines + commands) / (commands + 1);  // some left for the end of the band
  return f;
}

void fetchLines(NextBandFetch& f, int64_t lines) {
  for (; lines > 0 && f.next < f.end; --lines, f.next += cacheLine) __builtin_prefetch(f.next, 1, 3);
}

// One drawing of the queue band by band: what each band's thread reads, and
// what it leaves for the clean marks, which are set once every band is done
// (a band's thread writes only its own rows and its own entry of cleared).
struct BandPass {
  DrawQueue* q = nullptr;
  Surface* onto = nullptr;
  bool clear = false;
  Color clearColor = 0;
  bool fetchAhead = false;  // one thread draws every band, in order
  uint64_t heldBefore = 0;  // bands known to hold clearColor before the pass
  void (*afterBand)(void* context, int32_t rowFrom, int32_t rowTo) = nullptr;
  void* afterContext = nullptr;
  int32_t bandStart[bandCapacity + 1] = {};
  bool cleared[bandCapacity] = {};
};

// Band b + 1 will be written: it gets commands, or it is cleared and not
// known to hold the colour already.
bool nextBandWritten(const BandPass& p, int32_t b) {
  const int32_t next = b + 1;
  if (p.bandStart[next + 1] > p.bandStart[next]) return true;
  return p.clear && !(p.heldBefore >> next & 1);
}

// Band b of the pass, from start to end, on the thread of `slot`.
void drawBand(void* context, int32_t b, int32_t slot) {
  BandPass& p = *static_cast<BandPass*>(context);
  DrawQueue& q = *p.q;
  Surface& onto = *p.onto;
  Surface band = onto;
  band.clipTop = bandTop(onto, b);
  band.clipBottom = bandTop(onto, b + 1);
  // A field of large dots would otherwise fill every pixel of a band many
  // times over, nearly all of it painted over again. (The mask is worked
  // out in picture pixels, so only at scale 1.)
  const bool occludes = (q.occluderBands >> b & 1) && onto.width <= occlusionColumns && onto.devicePerPicture == 1.0;
  OcclusionMask& mask = q.occlusion[slot];
  const int32_t from = p.bandStart[b], to = p.bandStart[b + 1];
  bool whole = false;
  const int32_t first = occludes ? findVisibleStrips(q, mask, band, from, to, &whole) : from;
  if (p.clear && !whole && !(p.heldBefore >> b & 1)) {
    fillRows(onto, band.clipTop, band.clipBottom, p.clearColor);
    p.cleared[b] = true;
  }
  NextBandFetch fetch;
  if (p.fetchAhead && b + 1 < q.bandCount && nextBandWritten(p, b)) fetch = startNextBandFetch(onto, b, to - first);
  for (int32_t k = first; k < to; ++k) {
    fetchLines(fetch, fetch.linesPerCommand);
    const DrawCommand& c = q.commands[q.order[k]];
    if (occludes) {
      drawVisible(q, mask, band, c, q.visibleStrips[k]);
    } else {
      drawCommand(q, band, c);
    }
  }
  fetchLines(fetch, fetch.linesPerCommand);
  if (p.afterBand) p.afterBand(p.afterContext, band.clipTop, band.clipBottom);
}

// The clean marks after the pass, as clearBand and the commands would have
// left them band after band.
void markBands(const BandPass& p) {
  Surface& s = *p.onto;
  for (int32_t b = 0; b < p.q->bandCount; ++b) {
    if (p.cleared[b]) markCleared(s, b, p.clearColor);
    if (p.bandStart[b] < p.bandStart[b + 1]) s.cleanBands &= ~(1ull << b);
  }
}

// Who draws the bands: the frame loop's thread with the draw workers, or the
// calling thread alone (the save worker, which must not share the pool).
enum class BandThreads { Workers, Alone };

// Draws the queued commands band by band onto `onto` (the queued surface, or
// one of its picture's size at any scale), each band cleared to clearColor
// first when `clear` is set and no shape covers it whole; afterBand(rowFrom,
// rowTo) runs on the band's thread as each band is done. On the workers only
// when every label is of number letters, whose glyphs are all made: any
// other letter may render a glyph into the cache the threads share.
template <typename AfterBand>
void drawBands(DrawQueue& q, Surface& onto, bool clear, Color clearColor, BandThreads threads,
               AfterBand afterBand) {
  BandPass p;
  p.q = &q;
  p.onto = &onto;
  p.clear = clear;
  p.clearColor = clearColor;
  p.afterContext = &afterBand;
  p.afterBand = [](void* context, int32_t rowFrom, int32_t rowTo) { (*static_cast<AfterBand*>(context))(rowFrom, rowTo); };
  for (int32_t b = 0; b < q.bandCount; ++b) {
    if (bandHolds(onto, b, clearColor)) p.heldBefore |= 1ull << b;
  }
  sortByBand(q, p.bandStart);
  const bool shared = threads == BandThreads::Workers && drawThreadCount() > 1 && !q.otherLetters;
  p.fetchAhead = !shared;
  if (shared) {
    drawBandsOnWorkers(q.bandCount, drawBand, &p);
  } else {
    for (int32_t b = 0; b < q.bandCount; ++b) drawBand(&p, b, 0);
  }
  markBands(p);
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

LabelText labelTextOf(const DrawQueue& q, const DrawCommand& c, char (&room)[labelRoom]) {
  const LabelArgs& a = c.label;
  if (!c.formatted) return {q.text + a.textAt, a.length};
  return {room, formatInts(room, labelRoom, q.text + a.textAt, a.values, 2)};
}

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
