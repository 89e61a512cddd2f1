// draw_queue.cpp - shapes and labels wait here until their surface's pixels
// are needed, and are then drawn one band of rows at a time.
//
// A full field's labels cover the canvas several times over and its shapes
// once more, at random places: drawn as they come, nearly every row of every
// letter waits on memory. Drawn band by band, in the order they came, the
// band being drawn stays in the cache. Every band clips to its own rows, so
// the pixels are exactly those of drawing each shape straight away.
//
// Where large filled shapes are queued, a band's commands are first gone
// through from the last back, and each is drawn only over the strips of rows
// where it touches a column that nothing after it fills on every row: what
// it would have painted there is painted over anyway.
//
// A frame's canvas is a clear and opaque shapes; laid over the cleared back
// buffer, it is shown by drawing its queue straight onto the back buffer, and
// the canvas's own pixels are only drawn when something asks for them.
//
// One surface at a time has a queue; drawing on another one, or reading the
// pixels of the queued one, draws what is queued first.
#include <algorithm>
#include <bit>
#include <cstring>

#include "internal.h"

namespace plat {
namespace {

constexpr int32_t commandCapacity = 16384;     // a full field's shapes and labels fit
constexpr int32_t bandVisitCapacity = 65536;   // command-band pairs
constexpr int32_t textCapacity = 256 * 1024;   // the labels' characters
constexpr int32_t bandCapacity = 64;
constexpr int32_t smallestBand = 128;          // rows; 128 rows of 1280 pixels are 640 KiB
// Hiding is worked out over strips of a band, each column by column.
constexpr int32_t stripsPerBand = 8;
constexpr int32_t hidingColumns = 4096;        // wider surfaces draw everything
constexpr int32_t hidingWords = hidingColumns / 64;
constexpr int64_t hiderSize = 32;              // a filled shape this tall and wide may hide others

enum class DrawKind : uint8_t { Circle, Rectangle, Triangle, Label };

struct DrawCommand {
  DrawKind kind;
  bool fill;
  Color color;
  // circle x, y, r; rectangle l, t, r, b; triangle corners; label x, y, text at,
  // length and its least and greatest pen offsets (1, 0 until measured)
  int32_t v[6];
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
  uint64_t mayHide = 0;                // bands met by a filled shape that may hide others
  DrawCommand commands[commandCapacity];
  uint16_t order[bandVisitCapacity];  // command numbers, band after band
  uint8_t shownStrips[bandVisitCapacity];  // per command of a band: the strips where it shows
  char text[textCapacity];
};

DrawQueue queue;

// Forgets the clear and the commands, keeping the surface and its bands.
void dropCommands() {
  queue.clearFirst = false;
  queue.commandCount = 0;
  queue.bandVisits = 0;
  queue.textUsed = 0;
  queue.mayHide = 0;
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

// Columns from .. to of a surface (from > to when none).
struct Columns {
  int64_t from = 1, to = 0;
  bool empty() const { return from > to; }
};

Columns onSurface(Columns c, int64_t width) {
  return {std::max<int64_t>(c.from, 0), std::min<int64_t>(c.to, width - 1)};
}

// The columns that c may touch on rows rowFrom .. rowTo - 1, or none.
Columns reach(const DrawCommand& c, int64_t rowFrom, int64_t rowTo) {
  const int32_t* v = c.v;
  const int64_t last = rowTo - 1;
  switch (c.kind) {
    case DrawKind::Circle: {
      const int64_t top = std::max<int64_t>(rowFrom, static_cast<int64_t>(v[1]) - v[2]);
      const int64_t bottom = std::min<int64_t>(last, static_cast<int64_t>(v[1]) + v[2]);
      if (top > bottom) return {};
      // The widest row is the one nearest the centre; an outline lies within the disc.
      const int64_t nearest = std::clamp<int64_t>(v[1], top, bottom);
      const int64_t h = discHalfWidth(v[2], nearest - v[1]);
      return {v[0] - h, v[0] + h};
    }
    case DrawKind::Rectangle:
      if (std::max<int64_t>(rowFrom, v[1]) > std::min<int64_t>(last, static_cast<int64_t>(v[3]) - 1)) return {};
      return {v[0], static_cast<int64_t>(v[2]) - 1};
    case DrawKind::Triangle: {
      const int64_t top = std::max<int64_t>(rowFrom, std::min({v[1], v[3], v[5]}));
      const int64_t bottom = std::min<int64_t>(last, std::max({v[1], v[3], v[5]}));
      if (top > bottom) return {};
      // An outline's lines keep within the corners' columns.
      if (!c.fill) return {std::min({v[0], v[2], v[4]}), std::max({v[0], v[2], v[4]})};
      // A filled row's ends move linearly between corners, so the outermost are
      // on the first or last row or at a corner between them.
      Columns out{INT64_MAX, INT64_MIN};
      for (const int64_t y : {top, bottom}) {
        int64_t left = 0, right = 0;
        triangleRowSpan(v[0], v[1], v[2], v[3], v[4], v[5], y, left, right);
        out = {std::min(out.from, left), std::max(out.to, right)};
      }
      for (int32_t k = 0; k < 6; k += 2) {
        if (v[k + 1] >= top && v[k + 1] <= bottom) out = {std::min<int64_t>(out.from, v[k]), std::max<int64_t>(out.to, v[k])};
      }
      return out;
    }
    case DrawKind::Label: {
      if (std::max<int64_t>(rowFrom, static_cast<int64_t>(v[1]) - 1) >
          std::min<int64_t>(last, static_cast<int64_t>(v[1]) + textCellRows - 2)) {
        return {};
      }
      return {static_cast<int64_t>(v[0]) + v[4] - 1, static_cast<int64_t>(v[0]) + v[5] + letterColumnsPastPen};
    }
  }
  return {};
}

// The columns that c fills on every one of rows rowFrom .. rowTo - 1, or none.
Columns cover(const DrawCommand& c, int64_t rowFrom, int64_t rowTo) {
  if (!c.fill) return {};
  const int32_t* v = c.v;
  const int64_t last = rowTo - 1;
  switch (c.kind) {
    case DrawKind::Circle: {
      if (rowFrom < static_cast<int64_t>(v[1]) - v[2] || last > static_cast<int64_t>(v[1]) + v[2]) return {};
      // The narrowest row is the one farthest from the centre: an end.
      const int64_t h = std::min(discHalfWidth(v[2], rowFrom - v[1]), discHalfWidth(v[2], last - v[1]));
      return {v[0] - h, v[0] + h};
    }
    case DrawKind::Rectangle:
      if (rowFrom < v[1] || last > static_cast<int64_t>(v[3]) - 1) return {};
      return {v[0], static_cast<int64_t>(v[2]) - 1};
    case DrawKind::Triangle: {
      if (rowFrom < std::min({v[1], v[3], v[5]}) || last > std::max({v[1], v[3], v[5]})) return {};
      // The triangle is convex, and so is the rasteriser's rounding of it
      // (each row's left end rounded up, right end down): the columns filled
      // on both end rows are filled on every row between.
      int64_t left1 = 0, right1 = 0, left2 = 0, right2 = 0;
      triangleRowSpan(v[0], v[1], v[2], v[3], v[4], v[5], rowFrom, left1, right1);
      triangleRowSpan(v[0], v[1], v[2], v[3], v[4], v[5], last, left2, right2);
      return {std::max(left1, left2), std::min(right1, right2)};
    }
    case DrawKind::Label:
      return {};
  }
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

// Which columns of each strip of a band later shapes fill on every row.
struct Hidden {
  int32_t strips = 0;
  int32_t fullStrips = 0;
  int64_t stripTop[stripsPerBand + 1] = {};
  bool full[stripsPerBand] = {};
  uint64_t columns[stripsPerBand][hidingWords] = {};
};

Hidden hidden;

void startHidden(const Surface& band) {
  const int32_t rows = band.clipBottom - band.clipTop;
  const int32_t stripRows = (rows + stripsPerBand - 1) / stripsPerBand;
  hidden.strips = (rows + stripRows - 1) / stripRows;
  hidden.fullStrips = 0;
  for (int32_t k = 0; k <= hidden.strips; ++k) {
    hidden.stripTop[k] = std::min<int64_t>(band.clipTop + static_cast<int64_t>(k) * stripRows, band.clipBottom);
  }
  std::fill(hidden.full, hidden.full + stripsPerBand, false);
  std::fill(&hidden.columns[0][0], &hidden.columns[0][0] + stripsPerBand * hidingWords, 0ull);
}

// The strips of the band where c shows: those where it touches a column that
// nothing drawn after it fills on every row of the strip.
uint8_t shownStrips(const DrawCommand& c, int64_t width) {
  uint8_t shown = 0;
  for (int32_t k = 0; k < hidden.strips; ++k) {
    if (hidden.full[k]) continue;
    const Columns touched = onSurface(reach(c, hidden.stripTop[k], hidden.stripTop[k + 1]), width);
    if (!touched.empty() && !allSet(hidden.columns[k], touched)) shown |= static_cast<uint8_t>(1u << k);
  }
  return shown;
}

void addHider(const DrawCommand& c, int64_t width) {
  for (int32_t k = 0; k < hidden.strips; ++k) {
    if (hidden.full[k]) continue;
    const Columns filled = onSurface(cover(c, hidden.stripTop[k], hidden.stripTop[k + 1]), width);
    if (filled.empty()) continue;
    setAll(hidden.columns[k], filled);
    if (allSet(hidden.columns[k], {0, width - 1})) {
      hidden.full[k] = true;
      ++hidden.fullStrips;
    }
  }
}

// Works out where a label's letters go, the first time it is needed.
void measureLabel(DrawCommand& c) {
  if (c.kind != DrawKind::Label || c.v[4] <= c.v[5]) return;
  int64_t least = 0, greatest = 0;
  textPenRange(queue.text + c.v[2], c.v[3], TextStyle::Label, least, greatest);
  c.v[4] = static_cast<int32_t>(std::max<int64_t>(least, INT32_MIN));
  c.v[5] = static_cast<int32_t>(std::min<int64_t>(greatest, INT32_MAX));
}

// Goes through a band's commands (from .. to - 1) from the last back, noting
// in queue.shownStrips the strips where each shows. Returns where drawing
// may start: once every strip is filled whole (*whole), nothing before shows
// and the band needs no clearing.
int32_t markShown(const Surface& band, int32_t from, int32_t to, bool* whole) {
  startHidden(band);
  *whole = false;
  for (int32_t k = to - 1; k >= from; --k) {
    DrawCommand& c = queue.commands[queue.order[k]];
    measureLabel(c);
    queue.shownStrips[k] = shownStrips(c, band.width);
    // A shape that shows nowhere fills nothing that is not filled already.
    if (queue.shownStrips[k] == 0) continue;
    addHider(c, band.width);
    if (hidden.fullStrips == hidden.strips) {
      *whole = true;
      return k;
    }
  }
  return from;
}

// Draws c on the band's rows from its first strip where it shows to its last.
void drawShown(const Surface& band, const DrawCommand& c, uint32_t shown) {
  if (shown == 0) return;
  Surface rows = band;
  rows.clipTop = static_cast<int32_t>(hidden.stripTop[std::countr_zero(shown)]);
  rows.clipBottom = static_cast<int32_t>(hidden.stripTop[32 - std::countl_zero(shown)]);
  drawCommand(rows, c);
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
    // A field of large dots would otherwise fill every pixel of a band many
    // times over, nearly all of it painted over again.
    const bool hides = (queue.mayHide >> b & 1) && onto.width <= hidingColumns;
    bool whole = false;
    const int32_t first = hides ? markShown(band, bandStart[b], bandStart[b + 1], &whole) : bandStart[b];
    if (clear && !whole) clearBand(onto, b, band.clipTop, band.clipBottom, clearColor);
    for (int32_t k = first; k < bandStart[b + 1]; ++k) {
      const DrawCommand& c = queue.commands[queue.order[k]];
      if (hides) {
        drawShown(band, c, queue.shownStrips[k]);
      } else {
        drawCommand(band, c);
      }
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
  queue.bandRows = bandRowsOf(s);
  queue.bandCount = (s.height + queue.bandRows - 1) / queue.bandRows;
}

// Adds a command that may touch rows top..bottom of s; off the surface it draws
// nothing. hider: it is filled and large enough to hide others.
void addCommand(Surface& s, DrawCommand c, int64_t top, int64_t bottom, bool hider = false) {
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
  if (hider) queue.mayHide |= (~0ull >> (63 - c.lastBand)) & (~0ull << c.firstBand);
  queue.bandVisits += visits;
  queue.commands[queue.commandCount++] = c;
}

}  // namespace

bool hasQueued(const Surface& s) { return queue.surface == &s; }

int32_t bandRowsOf(const Surface& s) {
  return std::max(smallestBand, (s.height + bandCapacity - 1) / bandCapacity);
}

void forgetCleanRows(Surface& s, int64_t top, int64_t bottom) {
  top = std::max<int64_t>(top, 0);
  bottom = std::min<int64_t>(bottom, static_cast<int64_t>(s.height) - 1);
  const int32_t rows = bandRowsOf(s);
  for (int64_t b = top / rows; top <= bottom && b <= bottom / rows; ++b) s.cleanBands &= ~(1ull << b);
}

void queueCircle(Surface& s, int32_t cx, int32_t cy, int32_t r, Color c, bool fill) {
  if (r < 0) return;
  addCommand(s, {DrawKind::Circle, fill, c, {cx, cy, r}, 0, 0}, static_cast<int64_t>(cy) - r,
             static_cast<int64_t>(cy) + r, fill && 2 * static_cast<int64_t>(r) + 1 >= hiderSize);
}

void queueRectangle(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    Color c, bool fill) {
  if (right <= left || bottom <= top) return;
  const bool hider = fill && static_cast<int64_t>(right) - left >= hiderSize &&
                     static_cast<int64_t>(bottom) - top >= hiderSize;
  addCommand(s, {DrawKind::Rectangle, fill, c, {left, top, right, bottom}, 0, 0}, top,
             static_cast<int64_t>(bottom) - 1, hider);
}

void queueTriangle(Surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                   int32_t y3, Color c, bool fill) {
  const int64_t across = static_cast<int64_t>(std::max({x1, x2, x3})) - std::min({x1, x2, x3});
  const int64_t tall = static_cast<int64_t>(std::max({y1, y2, y3})) - std::min({y1, y2, y3});
  addCommand(s, {DrawKind::Triangle, fill, c, {x1, y1, x2, y2, x3, y3}, 0, 0}, std::min({y1, y2, y3}),
             std::max({y1, y2, y3}), fill && across >= hiderSize && tall >= hiderSize);
}

void queueLabel(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length, Color c) {
  if (length <= 0) return;
  const int64_t top = static_cast<int64_t>(y) - 1, bottom = top + textCellRows - 1;
  if (queue.textUsed + length > textCapacity) flushQueue();
  const int32_t before = queue.commandCount;
  addCommand(s, {DrawKind::Label, false, c, {x, y, 0, length, 1, 0}, 0, 0}, top, bottom);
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
// drawn only if they are asked for (a PNG snapshot). dst's bands that get
// nothing keep (or gain) their clean mark: an empty field is neither cleared
// again nor sent to the screen again.
void showOnto(Surface& dst, Color clear) { drawBands(dst, true, clear, [](int32_t, int32_t) {}); }

}  // namespace

void flushQueueOnto(Surface& dst, const Surface& src, Color clear) {
  // Every queued shape is opaque; the clear colour has alpha 0 (clearDrawTarget's always has).
  if (hasQueued(src) && queue.clearFirst && src.hasAlpha && (queue.clearColor >> 24) == 0 &&
      src.width == dst.width && src.height == dst.height) {
    showOnto(dst, clear);
    return;
  }
  dst.cleanBands = 0;  // written below band by band, without marks
  if (!hasQueued(src)) {
    blendOverClearRows(dst, src, 0, 0, clear, 0, dst.height);
    return;
  }
  drawBands(*queue.surface, queue.clearFirst, queue.clearColor, [&](int32_t rowFrom, int32_t rowTo) {
    blendOverClearRows(dst, src, 0, 0, clear, rowFrom, rowTo);
  });
  emptyQueue();
  fillRows(dst, src.height, dst.height, clear);
}

}  // namespace plat
