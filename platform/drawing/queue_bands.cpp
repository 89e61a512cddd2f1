// queue_bands.cpp - a draw queue drawn band by band: its commands sorted into
// the bands they meet, each band cleared (unless it is known to hold the
// colour already, or a shape covers it whole) and its commands drawn in the
// order they came, clipped to its rows, on the draw workers or on the calling
// thread alone; then the bands' clean marks. The queue itself, and what is
// added to it, are draw_queue.cpp's.
#include <algorithm>
#include <bit>

#include "queue_records.h"

namespace plat {
namespace {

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
  AfterBandCall afterBand = nullptr;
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

}  // namespace

LabelText labelTextOf(const DrawQueue& q, const DrawCommand& c, char (&room)[labelRoom]) {
  const LabelArgs& a = c.label;
  if (!c.formatted) return {q.text + a.textAt, a.length};
  return {room, formatInts(room, labelRoom, q.text + a.textAt, a.values, 2)};
}

// Clears every band of s that is not known to hold c already.
void clearBands(Surface& s, Color c) {
  for (int32_t b = 0; b < bandCountOf(s); ++b) clearBand(s, b, bandTop(s, b), bandTop(s, b + 1), c);
}

void drawBandsThrough(DrawQueue& q, Surface& onto, bool clear, Color clearColor, BandThreads threads,
                      AfterBandCall afterBand, void* afterContext) {
  BandPass p;
  p.q = &q;
  p.onto = &onto;
  p.clear = clear;
  p.clearColor = clearColor;
  p.afterContext = afterContext;
  p.afterBand = afterBand;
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

}  // namespace plat
