// scaled_raster.cpp - discs, rectangles and triangles drawn at a scale other
// than 1, at the device's own resolution (never the scale-1 pixels enlarged).
//
// Drawing at a scale s. Shapes take picture coordinates. Picture pixel p
// shows as device pixels deviceEdge(s, p) .. deviceEdge(s, p + 1) - 1 (its
// device image) and its centre is drawn at the middle of that image. A device
// pixel is drawn when its centre lies in the shape:
//  - Disc of centre pixel (cx, cy) and radius r: the ellipse filling the
//    device image of its pixels' box, cx - r .. cx + r by cy - r .. cy + r: a
//    circle of radius (r + 0.5) s, or up to a device pixel wider one way. At
//    s = 1 this is the scale-1 rule dx^2 + dy^2 <= r^2 + r. The outline is
//    that ellipse less the one deviceLineWidth(s) device pixels smaller all
//    round (a centre on the smaller one's edge is not drawn).
//  - Rectangle [left, right) x [top, bottom): device pixels
//    [deviceEdge(left), deviceEdge(right)) x [deviceEdge(top), deviceEdge(bottom)).
//    The outline is the band deviceLineWidth(s) device pixels wide just inside
//    that edge (all of it where the rectangle is narrower than two bands).
//  - Filled triangle: the triangle through its corner pixels' centres. A
//    device row's centre, clamped to the corners' rows, meets it in a span,
//    widened by half a picture pixel (s / 2 device pixels) on each side. Edges
//    stay straight at any scale; a triangle of zero area draws its line or point.
//  - Outline triangle: the three lines between the corner pixels' centres,
//    deviceLineWidth(s) device pixels wide, with square ends reaching half
//    that width past the corners (a lone point is a square).
//  - Nothing is drawn outside the device image of the scale-1 shape's pixels'
//    bounding box (picture pixels x0..x1, y0..y1 are device columns
//    deviceEdge(x0) .. deviceEdge(x1 + 1) - 1, rows likewise): the draw queue
//    places shapes in bands of rows by that box. Below scale 1 a picture pixel
//    may show as no device pixel at all, and a shape whose box does draws nothing.
// At s = 1 each function is its scale-1 function.
//
// Each row's span is worked out on its own from the row's centre, with no
// stepping from row to row, so a shape drawn band by band has exactly the
// pixels of one drawn at once. Coordinates may be anything an int32 holds:
// device edges are 64-bit, corner points are doubles (halves below 2^35,
// exact), and only the rows on the surface are visited.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "drawing.h"

namespace plat {
namespace {

// Device pixels [left, right) x [top, bottom): the device image of a shape's
// pixel bounding box, cut to the columns and rows that may be drawn.
struct DeviceBox {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return left >= right || top >= bottom; }
};

// The device image of picture pixels x0..x1, y0..y1, cut to what s may draw.
DeviceBox drawableImage(const Surface& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  return {std::max<int64_t>(deviceEdge(s.devicePerPicture, x0), 0),
          std::max<int64_t>(deviceEdge(s.devicePerPicture, y0), firstDrawRow(s)),
          std::min<int64_t>(deviceEdge(s.devicePerPicture, x1 + 1), s.width),
          std::min<int64_t>(deviceEdge(s.devicePerPicture, y1 + 1), endDrawRow(s))};
}

// Rounding of values already clamped to the box (well inside int64), without
// the library call that std::ceil and std::floor cost on a plain x86-64 build.
int64_t ceilOf(double v) {
  const auto i = static_cast<int64_t>(v);
  return static_cast<double>(i) < v ? i + 1 : i;
}
int64_t floorOf(double v) {
  const auto i = static_cast<int64_t>(v);
  return static_cast<double>(i) > v ? i - 1 : i;
}

// The columns of the box whose pixel centres lie in [from, to] (device
// units): first .. last, none when last < first.
struct Columns {
  int64_t first = 0, last = -1;
};

Columns centresBetween(const DeviceBox& box, double from, double to) {
  // Cut to the box first: a column's centre lies half a pixel inside it.
  from = std::max(from, static_cast<double>(box.left));
  to = std::min(to, static_cast<double>(box.right));
  if (!(from <= to)) return {};  // also when a span came out NaN
  return {ceilOf(from - 0.5), floorOf(to - 0.5)};
}

// Fills device columns [from, to) of row y, those of them inside the box.
void fillColumns(Surface& s, const DeviceBox& box, int64_t y, int64_t from, int64_t to, Color c) {
  from = std::max(from, box.left);
  to = std::min(to, box.right);
  if (from < to) std::fill(rowStart(s, y) + from, rowStart(s, y) + to, c);
}

void fillCentresBetween(Surface& s, const DeviceBox& box, int64_t y, double from, double to, Color c) {
  const Columns columns = centresBetween(box, from, to);
  fillColumns(s, box, y, columns.first, columns.last + 1, c);
}

// The middle of picture pixel p's device image (its edge, when the image is
// empty), in device units: where the pixel's centre is drawn.
double deviceCentre(double devicePerPicture, int64_t p) {
  return 0.5 * static_cast<double>(deviceEdge(devicePerPicture, p) + deviceEdge(devicePerPicture, p + 1));
}

// A point in device units.
struct Point {
  double x = 0.0, y = 0.0;
};

// One edge of a convex polygon, ready to meet rows: from its top to its
// bottom, x = topX + (y - top) * slope; a flat one covers [topX, bottomX]
// on its one row.
struct Edge {
  double top = 0.0, bottom = -1.0, topX = 0.0, bottomX = 0.0, slope = 0.0;
};

Edge edgeBetween(Point a, Point b) {
  if (a.y > b.y) std::swap(a, b);
  if (a.y == b.y) return {a.y, a.y, std::min(a.x, b.x), std::max(a.x, b.x), 0.0};
  return {a.y, b.y, a.x, b.x, (b.x - a.x) / (b.y - a.y)};
}

// Widens [left, right] by where the edge meets the row at height y.
void meetEdge(const Edge& e, double y, double& left, double& right) {
  if (y < e.top || y > e.bottom) return;
  if (e.top == e.bottom) {
    left = std::min(left, e.topX);
    right = std::max(right, e.bottomX);
    return;
  }
  const double x = e.topX + (y - e.top) * e.slope;
  left = std::min(left, x);
  right = std::max(right, x);
}

// A convex polygon of up to four corners, as the edges that meet rows. A
// row's span is the closed one between the leftmost and rightmost points
// where it meets an edge, so flat and zero-area polygons keep their points.
struct Polygon {
  Edge edges[4];
  int count = 0;
};

Polygon polygonThrough(const Point* corners, int n) {
  Polygon p;
  p.count = n;
  for (int i = 0; i < n; ++i) p.edges[i] = edgeBetween(corners[i], corners[(i + 1) % n]);
  return p;
}

// The span [left, right] of the row at height y (left > right when it misses).
void rowSpan(const Polygon& p, double y, double& left, double& right) {
  left = INFINITY;
  right = -INFINITY;
  for (int i = 0; i < p.count; ++i) meetEdge(p.edges[i], y, left, right);
}

// The line from a to b drawn `half` wide on each side, with square ends
// reaching `half` past a and b (a point is a square): square ends keep a
// short line's pixels and close an outline's corners.
Polygon thickSegment(Point a, Point b, double half) {
  const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
  // Along the line (ux, uy), across it (-uy, ux), each `half` long.
  const double ux = length > 0.0 ? dx / length * half : half;
  const double uy = length > 0.0 ? dy / length * half : 0.0;
  const Point corners[4] = {{a.x - ux - uy, a.y - uy + ux}, {b.x + ux - uy, b.y + uy + ux},
                            {b.x + ux + uy, b.y + uy - ux}, {a.x - ux + uy, a.y - uy - ux}};
  return polygonThrough(corners, 4);
}

// An ellipse's half-width on the row dy from its centre; negative off it.
double ellipseHalfWidth(double halfWidth, double halfHeight, double dy) {
  if (halfWidth <= 0.0 || halfHeight <= 0.0 || std::abs(dy) > halfHeight) return -1.0;
  const double across = dy / halfHeight;
  return halfWidth * std::sqrt(std::max(0.0, 1.0 - across * across));
}

void drawScaledDisc(Surface& s, int32_t cx, int32_t cy, int32_t r, Color c, bool fill) {
  const int64_t x0 = static_cast<int64_t>(cx) - r, x1 = static_cast<int64_t>(cx) + r;
  const int64_t y0 = static_cast<int64_t>(cy) - r, y1 = static_cast<int64_t>(cy) + r;
  const DeviceBox box = drawableImage(s, x0, y0, x1, y1);
  if (box.empty()) return;
  // The ellipse that fills the disc's device box (a circle, or a pixel wider
  // one way), so the disc is as round on the left as on the right.
  const int64_t left = deviceEdge(s.devicePerPicture, x0), right = deviceEdge(s.devicePerPicture, x1 + 1);
  const int64_t top = deviceEdge(s.devicePerPicture, y0), bottom = deviceEdge(s.devicePerPicture, y1 + 1);
  const double centreX = 0.5 * static_cast<double>(left + right);
  const double centreY = 0.5 * static_cast<double>(top + bottom);
  const double halfWidth = 0.5 * static_cast<double>(right - left);
  const double halfHeight = 0.5 * static_cast<double>(bottom - top);
  const double line = fill ? INFINITY : static_cast<double>(deviceLineWidth(s.devicePerPicture));
  for (int64_t y = box.top; y < box.bottom; ++y) {
    const double dy = static_cast<double>(y) + 0.5 - centreY;
    const double h = ellipseHalfWidth(halfWidth, halfHeight, dy);
    if (h < 0.0) continue;
    const Columns disc = centresBetween(box, centreX - h, centreX + h);
    const double hole = ellipseHalfWidth(halfWidth - line, halfHeight - line, dy);
    if (hole < 0.0) {
      fillColumns(s, box, y, disc.first, disc.last + 1, c);
      continue;
    }
    // A centre on the hole's edge is the hole's.
    const Columns inside = centresBetween(box, centreX - hole, centreX + hole);
    fillColumns(s, box, y, disc.first, inside.first, c);
    fillColumns(s, box, y, inside.last + 1, disc.last + 1, c);
  }
}

}  // namespace

void rasterScaledCircle(Surface& s, int32_t cx, int32_t cy, int32_t r, Color c, bool fill) {
  if (s.devicePerPicture == 1.0) {
    rasterCircle(s, cx, cy, r, c, fill);
    return;
  }
  if (r < 0) return;
  drawScaledDisc(s, cx, cy, r, c, fill);
}

void rasterScaledRectangle(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           Color c, bool fill) {
  if (s.devicePerPicture == 1.0) {
    rasterRectangle(s, left, top, right, bottom, c, fill);
    return;
  }
  if (right <= left || bottom <= top) return;
  const DeviceBox box = drawableImage(s, left, top, static_cast<int64_t>(right) - 1,
                                      static_cast<int64_t>(bottom) - 1);
  if (box.empty()) return;
  // The whole device rectangle, before it is cut to the surface.
  const int64_t deviceLeft = deviceEdge(s.devicePerPicture, left), deviceRight = deviceEdge(s.devicePerPicture, right);
  const int64_t deviceTop = deviceEdge(s.devicePerPicture, top), deviceBottom = deviceEdge(s.devicePerPicture, bottom);
  const int64_t band = deviceLineWidth(s.devicePerPicture);
  for (int64_t y = box.top; y < box.bottom; ++y) {
    if (fill || y < deviceTop + band || y >= deviceBottom - band) {
      fillColumns(s, box, y, box.left, box.right, c);
      continue;
    }
    fillColumns(s, box, y, deviceLeft, std::min(deviceLeft + band, deviceRight), c);
    fillColumns(s, box, y, std::max(deviceRight - band, deviceLeft), deviceRight, c);
  }
}

void rasterScaledTriangle(Surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                          int32_t y3, Color c, bool fill) {
  if (s.devicePerPicture == 1.0) {
    rasterTriangle(s, x1, y1, x2, y2, x3, y3, c, fill);
    return;
  }
  const DeviceBox box = drawableImage(s, std::min({x1, x2, x3}), std::min({y1, y2, y3}),
                                      std::max({x1, x2, x3}), std::max({y1, y2, y3}));
  if (box.empty()) return;
  const double devicePerPicture = s.devicePerPicture;
  const Point corners[3] = {{deviceCentre(devicePerPicture, x1), deviceCentre(devicePerPicture, y1)},
                            {deviceCentre(devicePerPicture, x2), deviceCentre(devicePerPicture, y2)},
                            {deviceCentre(devicePerPicture, x3), deviceCentre(devicePerPicture, y3)}};
  if (fill) {
    const Polygon triangle = polygonThrough(corners, 3);
    const double topCentre = std::min({corners[0].y, corners[1].y, corners[2].y});
    const double bottomCentre = std::max({corners[0].y, corners[1].y, corners[2].y});
    const double grow = 0.5 * devicePerPicture;
    for (int64_t y = box.top; y < box.bottom; ++y) {
      double left = 0.0, right = 0.0;
      rowSpan(triangle, std::clamp(static_cast<double>(y) + 0.5, topCentre, bottomCentre), left, right);
      fillCentresBetween(s, box, y, left - grow, right + grow, c);
    }
    return;
  }
  const double halfLine = 0.5 * deviceLineWidth(devicePerPicture);
  const Polygon sides[3] = {thickSegment(corners[0], corners[1], halfLine),
                            thickSegment(corners[1], corners[2], halfLine),
                            thickSegment(corners[2], corners[0], halfLine)};
  for (int64_t y = box.top; y < box.bottom; ++y) {
    for (const Polygon& side : sides) {
      double left = 0.0, right = 0.0;
      rowSpan(side, static_cast<double>(y) + 0.5, left, right);
      fillCentresBetween(s, box, y, left, right, c);
    }
  }
}

}  // namespace plat
