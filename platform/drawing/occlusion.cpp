// occlusion.cpp - which of a band's queued commands are hidden by the filled
// shapes queued after them.
//
// Where large filled shapes (occluders) are queued, a band's commands are
// first walked back to front, building an occlusion mask of the columns that
// later shapes fill on every row of a strip (their filled columns); each
// command is then drawn only over the strips where its touched columns (those
// it may draw on) are not wholly masked: what it would have painted there is
// painted over anyway.
#include <algorithm>

#include "queue_records.h"

namespace plat {
namespace {

// Columns from .. to of a surface (from > to when none).
struct Columns {
  int64_t from = 1, to = 0;
  bool empty() const { return from > to; }
};

Columns onSurface(Columns c, int64_t width) {
  return {std::max<int64_t>(c.from, 0), std::min<int64_t>(c.to, width - 1)};
}

// The least and greatest pen offsets of a label's letters (see textPenRange).
struct PenRange {
  int64_t least = 0, greatest = 0;
};

// The columns that c may draw on, on rows rowFrom .. rowTo - 1 (its touched
// columns), or none; pens: a label's pen range.
Columns touchedColumns(const DrawCommand& c, int64_t rowFrom, int64_t rowTo, const PenRange& pens) {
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
      if (std::max<int64_t>(rowFrom, static_cast<int64_t>(a.y) - 1) >
          std::min<int64_t>(last, static_cast<int64_t>(a.y) + textCellRows - 2)) {
        return {};
      }
      return {static_cast<int64_t>(a.x) + pens.least - 1, static_cast<int64_t>(a.x) + pens.greatest + letterColumnsPastPen};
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


void startOcclusion(OcclusionMask& mask, const Surface& band) {
  const int32_t rows = band.clipBottom - band.clipTop;
  const int32_t stripRows = (rows + stripsPerBand - 1) / stripsPerBand;
  mask.strips = (rows + stripRows - 1) / stripRows;
  mask.fullStrips = 0;
  for (int32_t k = 0; k <= mask.strips; ++k) {
    mask.stripTop[k] = std::min<int64_t>(band.clipTop + static_cast<int64_t>(k) * stripRows, band.clipBottom);
  }
  std::fill(mask.full, mask.full + stripsPerBand, false);
  std::fill(&mask.columns[0][0], &mask.columns[0][0] + stripsPerBand * occlusionWords, 0ull);
}

// The strips of the band where c shows: those where it touches a column that
// nothing drawn after it fills on every row of the strip.
uint8_t stripsWhereVisible(const OcclusionMask& mask, const DrawCommand& c, const PenRange& pens, int64_t width) {
  uint8_t shown = 0;
  for (int32_t k = 0; k < mask.strips; ++k) {
    if (mask.full[k]) continue;
    const Columns touched = onSurface(touchedColumns(c, mask.stripTop[k], mask.stripTop[k + 1], pens), width);
    if (!touched.empty() && !allSet(mask.columns[k], touched)) shown |= static_cast<uint8_t>(1u << k);
  }
  return shown;
}

void addOccluder(OcclusionMask& mask, const DrawCommand& c, int64_t width) {
  for (int32_t k = 0; k < mask.strips; ++k) {
    if (mask.full[k]) continue;
    const Columns filled = onSurface(filledColumns(c, mask.stripTop[k], mask.stripTop[k + 1]), width);
    if (filled.empty()) continue;
    setAll(mask.columns[k], filled);
    if (allSet(mask.columns[k], {0, width - 1})) {
      mask.full[k] = true;
      ++mask.fullStrips;
    }
  }
}

// Where a label's letters go; nothing for a shape. Worked out by each band
// that asks, as two threads may ask at once for a label on two bands.
PenRange pensOf(const DrawQueue& q, const DrawCommand& c) {
  PenRange pens;
  if (c.kind != DrawKind::Label) return pens;
  char room[labelRoom];
  const LabelText t = labelTextOf(q, c, room);
  textPenRange(t.text, t.length, TextStyle::Label, pens.least, pens.greatest);
  return pens;
}

}  // namespace

int32_t findVisibleStrips(DrawQueue& q, OcclusionMask& mask, const Surface& band, int32_t from, int32_t to,
                          bool* whole) {
  startOcclusion(mask, band);
  *whole = false;
  for (int32_t k = to - 1; k >= from; --k) {
    const DrawCommand& c = q.commands[q.order[k]];
    q.visibleStrips[k] = stripsWhereVisible(mask, c, pensOf(q, c), band.width);
    // A shape that shows nowhere fills nothing that is not filled already.
    if (q.visibleStrips[k] == 0) continue;
    addOccluder(mask, c, band.width);
    if (mask.fullStrips == mask.strips) {
      *whole = true;
      return k;
    }
  }
  return from;
}

}  // namespace plat
