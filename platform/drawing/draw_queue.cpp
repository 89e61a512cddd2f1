// draw_queue.cpp - shapes and labels wait here until their surface's pixels
// are needed, and are then drawn one band of rows at a time.
//
// A full field's labels cover the canvas several times over and its shapes
// once more, at random places: drawn as they come, nearly every row of every
// letter waits on memory. Drawn band by band, in the order they came, the
// band being drawn stays in the cache. Every band clips to its own rows, so
// the pixels are exactly those of drawing each shape straight away.
//
// Where large filled shapes (occluders) are queued, a band's commands are
// first walked back to front, building an occlusion mask of the columns that
// later shapes fill on every row of a strip (their filled columns); each
// command is then drawn only over the strips where its touched columns (those
// it may draw on) are not wholly masked: what it would have painted there is
// painted over anyway.
//
// A frame's canvas is a clear and opaque shapes; laid over the cleared back
// buffer, it is shown by drawing its queue straight onto the back buffer, and
// the canvas's own pixels are only drawn when something asks for them.
//
// One surface at a time has a queue; drawing on another one, or reading the
// pixels of the queued one, flushes the queued one first.
//
// Index of this file:
// [SECTION] The queue and its commands
// [SECTION] Drawing one command on a band
// [SECTION] Bands: sorting commands into them, clean bands
// [SECTION] Occlusion: touched and filled columns, the mask
// [SECTION] Drawing band by band
// [SECTION] Adding commands
// [SECTION] Deferred work: what the rest of the platform calls
// [SECTION] Pictures drawn elsewhere: a save's copy of the queue
// [SECTION] Showing a canvas over a deferred clear
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/internal.h"

namespace plat {
namespace {

// [SECTION] The queue and its commands

constexpr int32_t commandCapacity = 16384;     // a full field's shapes and labels fit
constexpr int32_t bandVisitCapacity = 65536;   // command-band pairs
constexpr int32_t textCapacity = 256 * 1024;   // the labels' characters
constexpr int32_t smallestBand = 128;          // rows; 128 rows of 1280 pixels are 640 KiB
// Occlusion is worked out over strips of a band, each column by column.
constexpr int32_t stripsPerBand = 8;
constexpr int32_t occlusionColumns = 4096;        // wider surfaces draw everything
constexpr int32_t occlusionWords = occlusionColumns / 64;
constexpr int64_t occluderSize = 32;           // a filled shape this tall and wide may hide others

enum class DrawKind : uint8_t { Circle, Rectangle, Triangle, Label };

// What each kind of command keeps, in the rasteriser's own terms.
struct CircleArgs {
  int32_t cx, cy, r;
};
struct RectangleArgs {
  int32_t left, top, right, bottom;  // right and bottom exclusive
};
struct TriangleArgs {
  int32_t x1, y1, x2, y2, x3, y3;
};
struct LabelArgs {
  int32_t x, y;
  int32_t textAt, length;  // its characters, in queue.text
  // The least and greatest pen offsets of its letters (see textPenRange),
  // worked out the first time its touched columns are asked for (penRangeKnown).
  int32_t leastPen, greatestPen;
};

struct DrawCommand {
  DrawKind kind;
  bool fill;
  bool penRangeKnown;  // labels only: leastPen and greatestPen are set
  Color color;
  union {
    CircleArgs circle;
    RectangleArgs rectangle;
    TriangleArgs triangle;
    LabelArgs label;
  };
  int32_t firstBand, lastBand;
};
static_assert(sizeof(DrawCommand) <= 40, "a full field's commands stay within cache-friendly records");

// The occlusion mask: which columns of each strip of a band later shapes fill
// on every row.
struct OcclusionMask {
  int32_t strips = 0;
  int32_t fullStrips = 0;
  int64_t stripTop[stripsPerBand + 1] = {};
  bool full[stripsPerBand] = {};
  uint64_t columns[stripsPerBand][occlusionWords] = {};
};


struct DrawQueue {
  Surface* surface = nullptr;  // the surface queued for; null when nothing is
  int32_t bandRows = smallestBand;
  int32_t bandCount = 0;
  int32_t commandCount = 0;
  int32_t bandVisits = 0;
  int32_t textUsed = 0;
  int32_t perBand[bandCapacity] = {};  // commands meeting each band
  uint64_t occluderBands = 0;          // bands met by an occluder
  DrawCommand commands[commandCapacity];
  uint16_t order[bandVisitCapacity];  // command numbers, band after band
  uint8_t visibleStrips[bandVisitCapacity];  // per command of a band: the strips where it shows
  char text[textCapacity];
  OcclusionMask occlusion;  // the band being drawn's
};

// On huge pages of its own (allocateLarge): a full field's commands are
// walked band after band every pass. Made before main, kept to the end.
DrawQueue& makeQueue() {
  void* memory = allocateLarge(sizeof(DrawQueue));
  return memory ? *new (memory) DrawQueue : *new DrawQueue;
}
DrawQueue& queue = makeQueue();

// [SECTION] Drawing one command on a band

void drawCommand(const DrawQueue& q, Surface& band, const DrawCommand& c) {
  switch (c.kind) {
    case DrawKind::Circle: {
      const CircleArgs& a = c.circle;
      rasterCircle(band, a.cx, a.cy, a.r, c.color, c.fill);
      return;
    }
    case DrawKind::Rectangle: {
      const RectangleArgs& a = c.rectangle;
      rasterRectangle(band, a.left, a.top, a.right, a.bottom, c.color, c.fill);
      return;
    }
    case DrawKind::Triangle: {
      const TriangleArgs& a = c.triangle;
      rasterTriangle(band, a.x1, a.y1, a.x2, a.y2, a.x3, a.y3, c.color, c.fill);
      return;
    }
    case DrawKind::Label: {
      const LabelArgs& a = c.label;
      drawText(band, a.x, a.y, q.text + a.textAt, a.length, TextStyle::Label, c.color);
      return;
    }
  }
  BRISOMEL_ASSERT(false, "a queued command of an unknown kind");
}

// [SECTION] Bands: sorting commands into them, clean bands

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

// Clears a band of s unless it is known to hold the colour already.
void clearBand(Surface& s, int32_t b, int32_t rowFrom, int32_t rowTo, Color c) {
  const uint64_t bit = 1ull << b;
  if ((s.cleanBands & bit) && s.cleanColor == c) return;
  fillRows(s, rowFrom, rowTo, c);
  s.cleanBands = s.cleanColor == c ? s.cleanBands | bit : bit;
  s.cleanColor = c;
}

// Clears every band of s that is not known to hold c already.
void clearBands(Surface& s, Color c) {
  const int32_t rows = bandRowsOf(s);
  for (int32_t b = 0; b * rows < s.height; ++b) clearBand(s, b, b * rows, std::min(s.height, (b + 1) * rows), c);
}

// [SECTION] Occlusion: touched and filled columns, the mask

// Columns from .. to of a surface (from > to when none).
struct Columns {
  int64_t from = 1, to = 0;
  bool empty() const { return from > to; }
};

Columns onSurface(Columns c, int64_t width) {
  return {std::max<int64_t>(c.from, 0), std::min<int64_t>(c.to, width - 1)};
}

// The columns that c may draw on, on rows rowFrom .. rowTo - 1 (its touched
// columns), or none.
Columns touchedColumns(const DrawCommand& c, int64_t rowFrom, int64_t rowTo) {
  const int64_t last = rowTo - 1;
  switch (c.kind) {
    case DrawKind::Circle: {
      const CircleArgs& a = c.circle;
      const int64_t top = std::max<int64_t>(rowFrom, static_cast<int64_t>(a.cy) - a.r);
      const int64_t bottom = std::min<int64_t>(last, static_cast<int64_t>(a.cy) + a.r);
      if (top > bottom) return {};
      // The widest row is the one nearest the centre; an outline lies within the disc.
      const int64_t nearest = std::clamp<int64_t>(a.cy, top, bottom);
      const int64_t h = discHalfWidth(a.r, nearest - a.cy);
      return {a.cx - h, a.cx + h};
    }
    case DrawKind::Rectangle: {
      const RectangleArgs& a = c.rectangle;
      if (std::max<int64_t>(rowFrom, a.top) > std::min<int64_t>(last, static_cast<int64_t>(a.bottom) - 1)) return {};
      return {a.left, static_cast<int64_t>(a.right) - 1};
    }
    case DrawKind::Triangle: {
      const TriangleArgs& a = c.triangle;
      const int64_t top = std::max<int64_t>(rowFrom, std::min({a.y1, a.y2, a.y3}));
      const int64_t bottom = std::min<int64_t>(last, std::max({a.y1, a.y2, a.y3}));
      if (top > bottom) return {};
      // An outline's lines keep within the corners' columns.
      if (!c.fill) return {std::min({a.x1, a.x2, a.x3}), std::max({a.x1, a.x2, a.x3})};
      // A filled row's ends move linearly between corners, so the outermost are
      // on the first or last row or at a corner between them.
      Columns out{INT64_MAX, INT64_MIN};
      for (const int64_t y : {top, bottom}) {
        int64_t left = 0, right = 0;
        triangleRowSpan(a.x1, a.y1, a.x2, a.y2, a.x3, a.y3, y, left, right);
        out = {std::min(out.from, left), std::max(out.to, right)};
      }
      const int32_t corners[3][2] = {{a.x1, a.y1}, {a.x2, a.y2}, {a.x3, a.y3}};
      for (const auto& [x, y] : corners) {
        if (y >= top && y <= bottom) out = {std::min<int64_t>(out.from, x), std::max<int64_t>(out.to, x)};
      }
      return out;
    }
    case DrawKind::Label: {
      const LabelArgs& a = c.label;
      BRISOMEL_ASSERT(c.penRangeKnown, "a label's columns are asked for before its pen range is known");
      if (std::max<int64_t>(rowFrom, static_cast<int64_t>(a.y) - 1) >
          std::min<int64_t>(last, static_cast<int64_t>(a.y) + textCellRows - 2)) {
        return {};
      }
      return {static_cast<int64_t>(a.x) + a.leastPen - 1, static_cast<int64_t>(a.x) + a.greatestPen + letterColumnsPastPen};
    }
  }
  BRISOMEL_ASSERT(false, "a queued command of an unknown kind");
  return {};
}

// The columns that c fills on every one of rows rowFrom .. rowTo - 1 (its
// filled columns), or none.
Columns filledColumns(const DrawCommand& c, int64_t rowFrom, int64_t rowTo) {
  if (!c.fill) return {};
  const int64_t last = rowTo - 1;
  switch (c.kind) {
    case DrawKind::Circle: {
      const CircleArgs& a = c.circle;
      if (rowFrom < static_cast<int64_t>(a.cy) - a.r || last > static_cast<int64_t>(a.cy) + a.r) return {};
      // The narrowest row is the one farthest from the centre: an end.
      const int64_t h = std::min(discHalfWidth(a.r, rowFrom - a.cy), discHalfWidth(a.r, last - a.cy));
      return {a.cx - h, a.cx + h};
    }
    case DrawKind::Rectangle: {
      const RectangleArgs& a = c.rectangle;
      if (rowFrom < a.top || last > static_cast<int64_t>(a.bottom) - 1) return {};
      return {a.left, static_cast<int64_t>(a.right) - 1};
    }
    case DrawKind::Triangle: {
      const TriangleArgs& a = c.triangle;
      if (rowFrom < std::min({a.y1, a.y2, a.y3}) || last > std::max({a.y1, a.y2, a.y3})) return {};
      // The triangle is convex, and so is the rasteriser's rounding of it
      // (each row's left end rounded up, right end down): the columns filled
      // on both end rows are filled on every row between.
      int64_t left1 = 0, right1 = 0, left2 = 0, right2 = 0;
      triangleRowSpan(a.x1, a.y1, a.x2, a.y2, a.x3, a.y3, rowFrom, left1, right1);
      triangleRowSpan(a.x1, a.y1, a.x2, a.y2, a.x3, a.y3, last, left2, right2);
      return {std::max(left1, left2), std::min(right1, right2)};
    }
    case DrawKind::Label:
      return {};
  }
  BRISOMEL_ASSERT(false, "a queued command of an unknown kind");
  return {};
}

bool allSet(const uint64_t* mask, Columns c) {
  const int64_t first = c.from >> 6, last = c.to >> 6;
  const uint64_t head = ~0ull << (c.from & 63), tail = ~0ull >> (63 - (c.to & 63));
  if (first == last) return (mask[first] & head & tail) == (head & tail);
  if ((mask[first] & head) != head || (mask[last] & tail) != tail) return false;
  for (int64_t w = first + 1; w < last; ++w) {
    if (mask[w] != ~0ull) return false;
  }
  return true;
}

void setAll(uint64_t* mask, Columns c) {
  const int64_t first = c.from >> 6, last = c.to >> 6;
  const uint64_t head = ~0ull << (c.from & 63), tail = ~0ull >> (63 - (c.to & 63));
  if (first == last) {
    mask[first] |= head & tail;
    return;
  }
  mask[first] |= head;
  mask[last] |= tail;
  for (int64_t w = first + 1; w < last; ++w) mask[w] = ~0ull;
}


void startOcclusion(DrawQueue& q, const Surface& band) {
  const int32_t rows = band.clipBottom - band.clipTop;
  const int32_t stripRows = (rows + stripsPerBand - 1) / stripsPerBand;
  q.occlusion.strips = (rows + stripRows - 1) / stripRows;
  q.occlusion.fullStrips = 0;
  for (int32_t k = 0; k <= q.occlusion.strips; ++k) {
    q.occlusion.stripTop[k] = std::min<int64_t>(band.clipTop + static_cast<int64_t>(k) * stripRows, band.clipBottom);
  }
  std::fill(q.occlusion.full, q.occlusion.full + stripsPerBand, false);
  std::fill(&q.occlusion.columns[0][0], &q.occlusion.columns[0][0] + stripsPerBand * occlusionWords, 0ull);
}

// The strips of the band where c shows: those where it touches a column that
// nothing drawn after it fills on every row of the strip.
uint8_t stripsWhereVisible(const DrawQueue& q, const DrawCommand& c, int64_t width) {
  uint8_t shown = 0;
  for (int32_t k = 0; k < q.occlusion.strips; ++k) {
    if (q.occlusion.full[k]) continue;
    const Columns touched = onSurface(touchedColumns(c, q.occlusion.stripTop[k], q.occlusion.stripTop[k + 1]), width);
    if (!touched.empty() && !allSet(q.occlusion.columns[k], touched)) shown |= static_cast<uint8_t>(1u << k);
  }
  return shown;
}

void addOccluder(DrawQueue& q, const DrawCommand& c, int64_t width) {
  for (int32_t k = 0; k < q.occlusion.strips; ++k) {
    if (q.occlusion.full[k]) continue;
    const Columns filled = onSurface(filledColumns(c, q.occlusion.stripTop[k], q.occlusion.stripTop[k + 1]), width);
    if (filled.empty()) continue;
    setAll(q.occlusion.columns[k], filled);
    if (allSet(q.occlusion.columns[k], {0, width - 1})) {
      q.occlusion.full[k] = true;
      ++q.occlusion.fullStrips;
    }
  }
}

// Works out where a label's letters go, the first time it is needed.
void measureLabel(const DrawQueue& q, DrawCommand& c) {
  if (c.kind != DrawKind::Label || c.penRangeKnown) return;
  LabelArgs& a = c.label;
  int64_t least = 0, greatest = 0;
  textPenRange(q.text + a.textAt, a.length, TextStyle::Label, least, greatest);
  a.leastPen = static_cast<int32_t>(std::max<int64_t>(least, INT32_MIN));
  a.greatestPen = static_cast<int32_t>(std::min<int64_t>(greatest, INT32_MAX));
  c.penRangeKnown = true;
}

// Walks a band's commands (from .. to - 1) back to front, noting
// in q.visibleStrips the strips where each shows. Returns where drawing
// may start: once every strip is filled whole (*whole), nothing before shows
// and the band needs no clearing.
int32_t findVisibleStrips(DrawQueue& q, const Surface& band, int32_t from, int32_t to, bool* whole) {
  startOcclusion(q, band);
  *whole = false;
  for (int32_t k = to - 1; k >= from; --k) {
    DrawCommand& c = q.commands[q.order[k]];
    measureLabel(q, c);
    q.visibleStrips[k] = stripsWhereVisible(q, c, band.width);
    // A shape that shows nowhere fills nothing that is not filled already.
    if (q.visibleStrips[k] == 0) continue;
    addOccluder(q, c, band.width);
    if (q.occlusion.fullStrips == q.occlusion.strips) {
      *whole = true;
      return k;
    }
  }
  return from;
}

// Draws c on the band's rows from its first strip where it shows to its last.
void drawVisible(const DrawQueue& q, const Surface& band, const DrawCommand& c, uint32_t shown) {
  if (shown == 0) return;
  Surface rows = band;
  rows.clipTop = static_cast<int32_t>(q.occlusion.stripTop[std::countr_zero(shown)]);
  rows.clipBottom = static_cast<int32_t>(q.occlusion.stripTop[32 - std::countl_zero(shown)]);
  drawCommand(q, rows, c);
}

// [SECTION] Drawing band by band

// Draws the queued commands band by band onto `onto` (the queued surface, or
// one of its size), each band cleared to clearColor first when `clear` is set
// and no shape covers it whole; afterBand(rowFrom, rowTo) runs as each band
// is done.
template <typename AfterBand>
void drawBands(DrawQueue& q, Surface& onto, bool clear, Color clearColor, AfterBand afterBand) {
  int32_t bandStart[bandCapacity + 1];
  sortByBand(q, bandStart);
  for (int32_t b = 0; b < q.bandCount; ++b) {
    Surface band = onto;
    band.clipTop = b * q.bandRows;
    band.clipBottom = std::min(onto.height, band.clipTop + q.bandRows);
    // A field of large dots would otherwise fill every pixel of a band many
    // times over, nearly all of it painted over again.
    const bool occludes = (q.occluderBands >> b & 1) && onto.width <= occlusionColumns;
    bool whole = false;
    const int32_t first = occludes ? findVisibleStrips(q, band, bandStart[b], bandStart[b + 1], &whole) : bandStart[b];
    if (clear && !whole) clearBand(onto, b, band.clipTop, band.clipBottom, clearColor);
    for (int32_t k = first; k < bandStart[b + 1]; ++k) {
      const DrawCommand& c = q.commands[q.order[k]];
      if (occludes) {
        drawVisible(q, band, c, q.visibleStrips[k]);
      } else {
        drawCommand(q, band, c);
      }
    }
    if (bandStart[b] < bandStart[b + 1]) onto.cleanBands &= ~(1ull << b);
    afterBand(band.clipTop, band.clipBottom);
  }
}

// [SECTION] Adding commands

// Makes s the queued surface, flushing the one queued for before.
void queueFor(Surface& s) {
  if (queue.surface == &s) return;
  if (queue.surface) flushSurface(*queue.surface);
  queue.surface = &s;
  queue.bandRows = bandRowsOf(s);
  queue.bandCount = (s.height + queue.bandRows - 1) / queue.bandRows;
}

// Bands first .. last of the queue.
struct BandRange {
  int32_t first = 0, last = -1;
};

// Makes s the queued surface with room for one more command on rows
// top..bottom and textLength more characters, flushing it first when full.
// The bands the rows meet; none when they miss the surface.
BandRange makeRoom(Surface& s, int64_t top, int64_t bottom, int32_t textLength) {
  top = std::max<int64_t>(top, 0);
  bottom = std::min<int64_t>(bottom, static_cast<int64_t>(s.height) - 1);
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

// [SECTION] Deferred work: what the rest of the platform calls

bool hasQueued(const Surface& s) { return queue.surface == &s; }

int32_t bandRowsOf(const Surface& s) {
  return std::max(smallestBand, (s.height + bandCapacity - 1) / bandCapacity);
}

void markRowsDirty(Surface& s, int64_t top, int64_t bottom) {
  top = std::max<int64_t>(top, 0);
  bottom = std::min<int64_t>(bottom, static_cast<int64_t>(s.height) - 1);
  const int32_t rows = bandRowsOf(s);
  for (int64_t b = top / rows; top <= bottom && b <= bottom / rows; ++b) s.cleanBands &= ~(1ull << b);
}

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
  command.label = {x, y, queue.textUsed, length, 0, 0};
  std::memcpy(queue.text + queue.textUsed, utf8, static_cast<size_t>(length));
  queue.textUsed += length;
  addCommand(command, bands, false);
}

void deferClear(Surface& s, Color c) {
  discardQueue(s);  // whatever was queued would be cleared away
  s.clearDeferred = true;
  s.deferredClearColor = c;
}

void discardQueue(const Surface& s) {
  if (queue.surface != &s) return;
  queue.surface = nullptr;
  queue.commandCount = 0;
  queue.bandVisits = 0;
  queue.textUsed = 0;
  queue.occluderBands = 0;
  std::fill(queue.perBand, queue.perBand + bandCapacity, 0);
}

void flushSurface(Surface& s) {
  if (hasQueued(s)) {
    // The deferred clear goes first, band by band.
    drawBands(queue, s, s.clearDeferred, s.deferredClearColor, [](int32_t, int32_t) {});
    discardQueue(s);
  } else if (s.clearDeferred) {
    clearBands(s, s.deferredClearColor);
  }
  s.clearDeferred = false;
}

// [SECTION] Pictures drawn elsewhere: a save's copy of the queue

struct QueuedPicture {
  DrawQueue queue;
  Color clearColor = 0;
};

QueuedPicture* makeQueuedPicture() { return new (std::nothrow) QueuedPicture; }

void freeQueuedPicture(QueuedPicture* p) { delete p; }

bool copyQueuedPicture(const Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       QueuedPicture& p) {
  if (!s.clearDeferred || left != 0 || top != 0 || right != s.width || bottom != s.height) return false;
  const bool queued = hasQueued(s);
  // Labels of other letters may need glyphs the worker would render into
  // the pass's glyph cache.
  if (queued && !labelOfNumberLetters(queue.text, queue.textUsed)) return false;
  DrawQueue& q = p.queue;
  q.surface = nullptr;
  q.bandRows = bandRowsOf(s);
  q.bandCount = (s.height + q.bandRows - 1) / q.bandRows;
  q.commandCount = queued ? queue.commandCount : 0;
  q.bandVisits = queued ? queue.bandVisits : 0;
  q.textUsed = queued ? queue.textUsed : 0;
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
  drawBands(p.queue, onto, true, p.clearColor, [](int32_t, int32_t) {});
}

// [SECTION] Showing a canvas over a deferred clear

namespace {

// Shows src's picture (a deferred clear of alpha 0, then opaque shapes and
// labels) over dst cleared to `clear`, without drawing src itself: where the
// picture is clear the blend leaves dst's clear colour, and everywhere else
// the shape's own opaque pixel, so each band of dst is cleared and src's
// queue drawn straight onto it. src keeps its deferred clear and its queue;
// its own pixels are drawn only if they are asked for (a PNG snapshot). dst's
// bands that get nothing keep (or gain) their clean mark: an empty field is
// neither cleared again nor sent to the screen again.
void drawQueueOnto(Surface& dst, const Surface& src, Color clear) {
  if (hasQueued(src)) {
    drawBands(queue, dst, true, clear, [](int32_t, int32_t) {});
  } else {
    clearBands(dst, clear);
  }
}

// Lays src at (0, 0) over dst cleared to `clear`: src's picture straight onto
// dst when it can (drawQueueOnto), else src flushed band by band, each band
// blended as it is done.
void blendAtOriginOverClear(Surface& dst, Surface& src, Color clear) {
  // Every queued shape is opaque; the clear colour has alpha 0 (clearDrawTarget's always has).
  if (src.clearDeferred && src.hasAlpha && (src.deferredClearColor >> 24) == 0 &&
      src.width == dst.width && src.height == dst.height) {
    drawQueueOnto(dst, src, clear);
    return;
  }
  dst.cleanBands = 0;  // written below band by band, without marks
  if (!hasQueued(src)) {
    flushSurface(src);
    blendOverClear(dst, src, 0, 0, clear);
    return;
  }
  drawBands(queue, src, src.clearDeferred, src.deferredClearColor, [&](int32_t rowFrom, int32_t rowTo) {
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

}  // namespace plat
