// raster.cpp - the software rasteriser: discs, rectangles, triangles, lines,
// clears and the canvas-over-back-buffer blend.
//
// Every primitive clips at entry and fills whole row spans; there is no test
// per pixel and call. Pixels are replaced, never blended (the blend is only
// drawSurface's). Coordinates may be anything a 32-bit int holds, so extents
// are worked out in 64 bits before they are clamped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "drawing.h"

namespace plat {
namespace {

int32_t clampToInt(int64_t v, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

// Discs of radius below 32 (nearly every dot) look their half-widths up in a
// table made at compile time.
constexpr int32_t smallRadii = 32;

struct HalfWidths {
  int8_t of[smallRadii][smallRadii] = {};  // [r][|dy|], for |dy| <= r
};

constexpr HalfWidths makeHalfWidths() {
  HalfWidths t;
  for (int32_t r = 0; r < smallRadii; ++r) {
    for (int32_t dy = 0; dy <= r; ++dy) {
      int32_t h = 0;
      while ((h + 1) * (h + 1) <= r * r + r - dy * dy) ++h;
      t.of[r][dy] = static_cast<int8_t>(h);
    }
  }
  return t;
}

constexpr HalfWidths smallHalfWidths = makeHalfWidths();

}  // namespace

// A pixel is inside when dx^2 + dy^2 <= r^2 + r: the disc is 2r + 1 across and
// rounder than the plain r^2 test at small radii.
int64_t discHalfWidth(int64_t r, int64_t dy) {
  if (r < smallRadii) {
    const int64_t across = dy < 0 ? -dy : dy;
    return across > r ? -1 : smallHalfWidths.of[r][across];
  }
  int64_t limit = r * r + r - dy * dy;
  if (limit < 0) return -1;
  auto h = static_cast<int64_t>(std::sqrt(static_cast<double>(limit)));
  while (h * h > limit) --h;
  while ((h + 1) * (h + 1) <= limit) ++h;
  return h;
}

namespace {

void fillSpan64(Surface& s, int64_t y, int64_t x0, int64_t x1, Color c) {
  if (y < firstDrawRow(s) || y >= endDrawRow(s) || x1 < 0 || x0 >= s.width || x0 > x1) return;
  int32_t from = clampToInt(x0, 0, s.width - 1);
  int32_t to = clampToInt(x1, 0, s.width - 1);
  std::fill(rowStart(s, y) + from, rowStart(s, y) + to + 1, c);
}

// Floor of num / den for den > 0; the quotient fits in 64 bits because it is
// an x between two int32 corners, or a step of one.
int64_t floorDiv(__int128 num, int64_t den) {
  __int128 q = num / den;
  return static_cast<int64_t>((num % den != 0 && num < 0) ? q - 1 : q);
}
int64_t floorDiv(int64_t num, int64_t den) {
  const int64_t q = num / den;
  return (num % den != 0 && num < 0) ? q - 1 : q;
}

// One edge of a filled triangle, from (ax, ay) down to (bx, by), stepped row by
// row. Its x on row y is (ax * den + (y - ay) * dx) / den with den = by - ay,
// kept as floor quotient q and remainder rem (0 <= rem < den), so a row costs
// an addition and no division, and the result is exact for any int32 corners.
struct EdgeStep {
  int64_t rowFrom = 1, rowTo = 0;  // the rows it meets on the surface (none by default)
  int64_t q = 0, rem = 0, den = 1, dq = 0, drem = 0;
  bool flat = false;  // horizontal: covers [flatLeft, flatRight] on its one row
  int64_t flatLeft = 0, flatRight = 0;
};

EdgeStep startEdge(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t yFrom, int64_t yTo) {
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  EdgeStep e;
  e.rowFrom = std::max(ay, yFrom);
  e.rowTo = std::min(by, yTo);
  if (ay == by) {
    e.flat = true;
    e.flatLeft = std::min(ax, bx);
    e.flatRight = std::max(ax, bx);
    return e;
  }
  e.den = by - ay;
  const int64_t dx = bx - ax;
  const __int128 num = static_cast<__int128>(ax) * e.den + static_cast<__int128>(e.rowFrom - ay) * dx;
  e.q = floorDiv(num, e.den);
  e.rem = static_cast<int64_t>(num - static_cast<__int128>(e.q) * e.den);
  e.dq = floorDiv(dx, e.den);
  e.drem = dx - e.dq * e.den;
  return e;
}

// Widens [left, right] by where the edge meets row y, then steps to the next row.
void meetEdge(EdgeStep& e, int64_t y, int64_t& left, int64_t& right) {
  if (y < e.rowFrom || y > e.rowTo) return;
  if (e.flat) {
    left = std::min(left, e.flatLeft);
    right = std::max(right, e.flatRight);
    return;
  }
  left = std::min(left, e.q + (e.rem != 0 ? 1 : 0));
  right = std::max(right, e.q);
  e.q += e.dq;
  e.rem += e.drem;
  if (e.rem >= e.den) {
    e.rem -= e.den;
    ++e.q;
  }
}

// A filled triangle's row is the closed span between the leftmost and
// rightmost points where the row meets an edge, so corners and edges belong
// to the triangle. Its three edges, started on row yFrom for rows up to yTo.
struct TriangleEdges {
  EdgeStep edges[3];
};

TriangleEdges startTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                            int64_t yFrom, int64_t yTo) {
  return {{startEdge(x1, y1, x2, y2, yFrom, yTo), startEdge(x2, y2, x3, y3, yFrom, yTo),
           startEdge(x3, y3, x1, y1, yFrom, yTo)}};
}

// The span of row y (left > right when the row misses the triangle); rows are
// asked for in order, from yFrom.
void nextRowSpan(TriangleEdges& t, int64_t y, int64_t& left, int64_t& right) {
  left = INT64_MAX;
  right = INT64_MIN;
  for (EdgeStep& e : t.edges) meetEdge(e, y, left, right);
}

}  // namespace

void triangleRowSpan(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                     int64_t y, int64_t& left, int64_t& right) {
  TriangleEdges t = startTriangle(x1, y1, x2, y2, x3, y3, y, y);
  nextRowSpan(t, y, left, right);
}

void rasterCircle(Surface& s, int32_t cx, int32_t cy, int32_t r, Color c, bool fill) {
  if (r < 0) return;
  const int64_t r64 = r;
  // Only the rows that lie on the surface are visited.
  int64_t dyFrom = std::max<int64_t>(-r64, static_cast<int64_t>(firstDrawRow(s)) - cy);
  int64_t dyTo = std::min<int64_t>(r64, static_cast<int64_t>(endDrawRow(s)) - 1 - cy);
  for (int64_t dy = dyFrom; dy <= dyTo; ++dy) {
    int64_t h = discHalfWidth(r64, dy);
    int64_t y = cy + dy;
    if (fill) {
      fillSpan64(s, y, cx - h, cx + h, c);
      continue;
    }
    // Outline: the disc's pixels that have a neighbour above or below outside it.
    int64_t inner = std::min(dy - 1 < -r64 ? -1 : discHalfWidth(r64, dy - 1),
                             dy + 1 > r64 ? -1 : discHalfWidth(r64, dy + 1));
    inner = std::min(inner, h - 1);
    fillSpan64(s, y, cx - h, cx - inner - 1, c);
    fillSpan64(s, y, cx + inner + 1, cx + h, c);
  }
}

void rasterRectangle(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     Color c, bool fill) {
  if (right <= left || bottom <= top) return;
  const int64_t lastX = static_cast<int64_t>(right) - 1;
  const int64_t lastY = static_cast<int64_t>(bottom) - 1;
  const int64_t yFrom = std::max<int64_t>(top, firstDrawRow(s));
  const int64_t yTo = std::min<int64_t>(lastY, endDrawRow(s) - 1);
  const int64_t xFrom = std::max<int64_t>(left, 0), xTo = std::min<int64_t>(lastX, s.width - 1);
  if (xFrom > xTo) return;  // wholly left or right of the surface, outline sides included
  const bool leftSide = left >= 0, rightSide = lastX < s.width;
  for (int64_t y = yFrom; y <= yTo; ++y) {
    Color* row = rowStart(s, y);
    if (fill || y == top || y == lastY) {
      std::fill(row + xFrom, row + xTo + 1, c);
    } else {
      if (leftSide) row[left] = c;
      if (rightSide) row[lastX] = c;
    }
  }
}

namespace {

// Clips the segment to a rectangle one pixel larger than the surface
// (Liang-Barsky), so a line from far outside costs no more than one across it.
bool clipSegment(const Surface& s, double& x0, double& y0, double& x1, double& y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 + 1.0, s.width - x0, y0 + 1.0, s.height - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  if (t0 > t1) return false;
  const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
  x1 = x0 + t1 * dx;
  y1 = y0 + t1 * dy;
  x0 = ax;
  y0 = ay;
  return true;
}

}  // namespace

void rasterLine(Surface& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color c) {
  int64_t x = x0, y = y0, endX = x1, endY = y1;
  const bool inside = x0 >= 0 && y0 >= 0 && x0 < s.width && y0 < s.height && x1 >= 0 &&
                      y1 >= 0 && x1 < s.width && y1 < s.height;
  if (!inside) {
    double fx0 = x0, fy0 = y0, fx1 = x1, fy1 = y1;
    if (!clipSegment(s, fx0, fy0, fx1, fy1)) return;
    x = std::llround(fx0), y = std::llround(fy0), endX = std::llround(fx1), endY = std::llround(fy1);
  }
  // Bresenham; every pixel is still checked, as clipped ends may lie just outside.
  // The ends are clipped to the whole surface whatever rows are drawn, so a
  // line drawn band by band has the same pixels as one drawn at once.
  const int64_t rowFrom = firstDrawRow(s), rowEnd = endDrawRow(s);
  const int64_t dx = std::llabs(endX - x), dy = -std::llabs(endY - y);
  const int64_t sx = x < endX ? 1 : -1, sy = y < endY ? 1 : -1;
  int64_t err = dx + dy;
  for (;;) {
    if (x >= 0 && y >= rowFrom && x < s.width && y < rowEnd) rowStart(s, y)[x] = c;
    if (x == endX && y == endY) break;
    const int64_t e2 = 2 * err;
    if (e2 >= dy) { err += dy; x += sx; }
    if (e2 <= dx) { err += dx; y += sy; }
  }
}

void rasterTriangle(Surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                    int32_t y3, Color c, bool fill) {
  if (!fill) {
    rasterLine(s, x1, y1, x2, y2, c);
    rasterLine(s, x2, y2, x3, y3, c);
    rasterLine(s, x3, y3, x1, y1, c);
    return;
  }
  const int64_t yFrom = std::max<int64_t>(std::min({y1, y2, y3}), firstDrawRow(s));
  const int64_t yTo = std::min<int64_t>(std::max({y1, y2, y3}), endDrawRow(s) - 1);
  TriangleEdges t = startTriangle(x1, y1, x2, y2, x3, y3, yFrom, yTo);
  for (int64_t y = yFrom; y <= yTo; ++y) {
    int64_t left = 0, right = 0;
    nextRowSpan(t, y, left, right);
    if (left <= right) fillSpan64(s, y, left, right, c);
  }
}

void fillRows(Surface& s, int64_t rowFrom, int64_t rowTo, Color c) {
  rowFrom = std::clamp<int64_t>(rowFrom, 0, s.height);
  rowTo = std::clamp<int64_t>(rowTo, rowFrom, s.height);
  std::fill(rowStart(s, rowFrom), rowStart(s, rowTo), c);
}

void clearSurface(Surface& s, Color c) { fillRows(s, 0, s.height, c); }

namespace {

// Pixels of the canvas are nearly always fully opaque (shapes, letters) or
// fully clear (background), and over those the blend is a plain select. A
// chunk is checked first; a chunk holding any other alpha, and the last few
// pixels of a row, are blended pixel by pixel. The fixed-length loops below
// vectorise.
constexpr int64_t blendChunk = 32;

bool opaqueOrClear(const Color* from) {
  uint32_t partial = 0;
  for (int64_t i = 0; i < blendChunk; ++i) partial |= ((from[i] >> 24) + 1u) & 0xFEu;  // 0 for 0 and 255
  return partial == 0;
}

// The select over what `to` holds, or over `under` when overClear (to is then not read).
template <bool overClear>
void selectOpaque(Color* __restrict to, const Color* __restrict from, Color under) {
  for (int64_t i = 0; i < blendChunk; ++i) {
    const auto opaque = static_cast<uint32_t>(static_cast<int32_t>(from[i]) >> 31);
    to[i] = (from[i] & opaque) | ((overClear ? under : to[i]) & ~opaque);
  }
}

void blendPixels(Color* to, const Color* from, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t sp = from[i], dp = to[i], a = sp >> 24;
    if (a == 255) {
      to[i] = sp;
    } else if (a != 0) {
      uint32_t out = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        uint32_t cs = (sp >> shift) & 0xFF, cd = (dp >> shift) & 0xFF;
        out |= ((cs * a + cd * (255 - a) + 127) / 255) << shift;
      }
      uint32_t ad = dp >> 24;
      to[i] = out | ((a + (ad * (255 - a) + 127) / 255) << 24);
    }
  }
}

// Lays n pixels of from over to, which holds `under` everywhere when overClear.
template <bool overClear>
void blendRow(Color* to, const Color* from, int64_t n, Color under) {
  int64_t at = 0;
  for (; at + blendChunk <= n; at += blendChunk) {
    if (opaqueOrClear(from + at)) {
      selectOpaque<overClear>(to + at, from + at, under);
      continue;
    }
    if (overClear) std::fill(to + at, to + at + blendChunk, under);
    blendPixels(to + at, from + at, blendChunk);
  }
  if (overClear) std::fill(to + at, to + n, under);
  blendPixels(to + at, from + at, n - at);
}

// The part of a row of dst that src covers, for blendSurface and blendOverClear.
struct Overlap {
  int64_t xFrom, xTo, yFrom, yTo;  // dst columns and rows, ends exclusive
  bool empty() const { return xFrom >= xTo || yFrom >= yTo; }
};

Overlap overlapOf(const Surface& dst, const Surface& src, int32_t x, int32_t y) {
  return {std::max<int64_t>(x, 0), std::min<int64_t>(static_cast<int64_t>(x) + src.width, dst.width),
          std::max<int64_t>(y, 0), std::min<int64_t>(static_cast<int64_t>(y) + src.height, dst.height)};
}

// A surface laid over one of another scale (never in a frame of the toy's:
// its canvas is laid on by its queue): each device pixel of dst takes the
// pixel of src that its centre lies on, src's top-left corner at picture
// (x, y); outside src it is `clear` when overClear, else left.
void blendAcrossScales(Surface& dst, const Surface& src, int32_t x, int32_t y, bool overClear, Color clear,
                       int64_t rowFrom, int64_t rowTo) {
  rowFrom = std::max<int64_t>(rowFrom, 0);
  rowTo = std::min<int64_t>(rowTo, dst.height);
  const double toSource = src.devicePerPicture / dst.devicePerPicture;
  for (int64_t row = rowFrom; row < rowTo; ++row) {
    Color* to = rowStart(dst, row);
    const auto sy =
        static_cast<int64_t>(std::floor((static_cast<double>(row) + 0.5) * toSource - y * src.devicePerPicture));
    for (int64_t col = 0; col < dst.width; ++col) {
      const auto sx =
          static_cast<int64_t>(std::floor((static_cast<double>(col) + 0.5) * toSource - x * src.devicePerPicture));
      if (sy < 0 || sy >= src.height || sx < 0 || sx >= src.width) {
        if (overClear) to[col] = clear;
        continue;
      }
      if (overClear) to[col] = clear;
      const Color from = rowStart(src, sy)[sx];
      if (src.hasAlpha) {
        blendPixels(to + col, &from, 1);
      } else {
        to[col] = from;
      }
    }
  }
}

}  // namespace

void blendOverClear(Surface& dst, const Surface& src, int32_t x, int32_t y, Color clear,
                    int64_t rowFrom, int64_t rowTo) {
  if (dst.devicePerPicture != src.devicePerPicture) {
    blendAcrossScales(dst, src, x, y, true, clear, rowFrom, rowTo);
    return;
  }
  const Overlap o = overlapOf(dst, src, x, y);
  rowFrom = std::max<int64_t>(rowFrom, 0);
  rowTo = std::min<int64_t>(rowTo, dst.height);
  for (int64_t row = rowFrom; row < rowTo; ++row) {
    Color* to = rowStart(dst, row);
    if (o.empty() || row < o.yFrom || row >= o.yTo) {
      std::fill(to, to + dst.width, clear);
      continue;
    }
    std::fill(to, to + o.xFrom, clear);
    std::fill(to + o.xTo, to + dst.width, clear);
    const Color* from = rowStart(src, row - y) + (o.xFrom - x);
    to += o.xFrom;
    const int64_t n = o.xTo - o.xFrom;
    if (!src.hasAlpha) {
      std::copy(from, from + n, to);
      continue;
    }
    blendRow<true>(to, from, n, clear);
  }
}

void blendSurface(Surface& dst, const Surface& src, int32_t x, int32_t y) {
  if (dst.devicePerPicture != src.devicePerPicture) {
    blendAcrossScales(dst, src, x, y, false, 0, 0, dst.height);
    return;
  }
  const Overlap o = overlapOf(dst, src, x, y);
  if (o.empty()) return;
  for (int64_t row = o.yFrom; row < o.yTo; ++row) {
    const Color* from = rowStart(src, row - y) + (o.xFrom - x);
    Color* to = rowStart(dst, row) + o.xFrom;
    const int64_t n = o.xTo - o.xFrom;
    if (!src.hasAlpha) {
      std::copy(from, from + n, to);
      continue;
    }
    blendRow<false>(to, from, n, 0);
  }
}

}  // namespace plat
