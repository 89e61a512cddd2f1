// screen_reading.cpp - the screenshot readers of screen_reading.h.
#include "drivers/screen_reading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "support/pixel_blocks.h"

namespace e2e::screen {

long countWhere(Rect area, const std::function<bool(int, int)>& pred) {
  long n = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) n += pred(x, y) ? 1 : 0;
  }
  return n;
}

long nonWhite(const Image& img, Rect area) {
  return countWhere(area, [&](int x, int y) { return !img.isWhite(x, y); });
}

long black(const Image& img, Rect area) {
  return countWhere(area, [&](int x, int y) { return img.isBlack(x, y); });
}

// Pixels that differ between two pictures of the window, leaving out `skip`.
long differing(const Image& a, const Image& b, Rect skip) {
  long n = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (skip.contains(x, y)) continue;
      Rgba p = a.at(x, y), q = b.at(x, y);
      n += (p.r != q.r || p.g != q.g || p.b != q.b) ? 1 : 0;
    }
  }
  return n;
}

std::string point(int x, int y) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d, %d)", x, y);
  return text;
}

// Where the first pixel matching pred lies, as "(x, y)", or "none".
std::string firstWhere(Rect area, const std::function<bool(int, int)>& pred) {
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (pred(x, y)) return point(x, y);
    }
  }
  return "none";
}

std::string firstNonWhite(const Image& img, Rect area) {
  return firstWhere(area, [&](int x, int y) { return !img.isWhite(x, y); });
}

// A box of half-size `half` around a point.
Rect around(int x, int y, int half) { return Rect{x - half, y - half, x + half + 1, y + half + 1}; }

// Digits of a number the overlay shows: 8 px per digit from `left`; the black
// edge of the last one may reach one column further. The rows leave out the
// edges that the neighbouring lines' letters put one pixel into this line.
int digitsShown(const Image& img, Rect number) {
  int right = number.left - 1;
  for (int y = number.top; y < number.bottom; ++y) {
    for (int x = number.left; x < number.right; ++x) {
      if (!img.isWhite(x, y) && x > right) right = x;
    }
  }
  return right < number.left ? 0 : (right - number.left - 1) / 8 + 1;
}

Spread spreadOf(const Image& img, int fromX, int fromY) { return spreadIn(img, wholeWindow, fromX, fromY); }

Spread spreadIn(const Image& img, Rect area, int fromX, int fromY) {
  Spread s;
  double sumX = 0, sumY = 0, sumD2 = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (img.isWhite(x, y)) continue;
      ++s.count;
      sumX += x;
      sumY += y;
      sumD2 += double(x - fromX) * (x - fromX) + double(y - fromY) * (y - fromY);
    }
  }
  if (s.count == 0) return s;
  s.cx = sumX / double(s.count);
  s.cy = sumY / double(s.count);
  s.rms = std::sqrt(sumD2 / double(s.count));
  return s;
}

// Black pixels in each of the 14 help lines (16 px each from the top).
std::vector<long> blackPerHelpLine(const Image& img) {
  std::vector<long> out;
  for (int line = 0; line < 14; ++line) {
    out.push_back(black(img, Rect{0, 16 * line, overlayBox.right, 16 * line + 16}));
  }
  return out;
}

// White pixels of the overlay that cannot be reached from its border through
// white: letter strokes enclosed by their black edge.
long enclosedWhite(const Image& img, Rect area) {
  const int w = area.right - area.left, h = area.bottom - area.top;
  std::vector<uint8_t> seen(size_t(w) * size_t(h), 0);
  std::vector<std::pair<int, int>> stack;
  auto push = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t& s = seen[size_t(y) * size_t(w) + size_t(x)];
    if (s || !img.isWhite(area.left + x, area.top + y)) return;
    s = 1;
    stack.emplace_back(x, y);
  };
  for (int x = 0; x < w; ++x) {
    push(x, h - 1);
    push(x, 0);
  }
  for (int y = 0; y < h; ++y) {
    push(w - 1, y);
    push(0, y);
  }
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    push(x + 1, y);
    push(x - 1, y);
    push(x, y + 1);
    push(x, y - 1);
  }
  long enclosed = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (img.isWhite(area.left + x, area.top + y) && !seen[size_t(y) * size_t(w) + size_t(x)]) {
        ++enclosed;
      }
    }
  }
  return enclosed;
}


// Pixels in the field that are neither white nor black (the labels' colour).
long colouredInField(const Image& img) {
  return countWhere(field, [&](int x, int y) { return !img.isWhite(x, y) && !img.isBlack(x, y); });
}

// The help overlay as drawn: letters in each of its 14 lines, on white. (Before
// its first frame the window is black.)
bool helpDrawn(const Image& img) {
  std::vector<long> lines = blackPerHelpLine(img);
  long white = countWhere(overlayBox, [&](int x, int y) { return img.isWhite(x, y); });
  return white > 1000 && *std::min_element(lines.begin(), lines.end()) > 50;
}

Placement placementOf(const Image& img) {
  // The overlay fills at most the screenshot's left half and top quarter
  // whatever the scale, as long as the picture fits in it.
  const Rect part{0, 0, img.width / 2, img.height / 4};
  Rect ink{part.right, part.bottom, -1, -1};
  for (int y = part.top; y < part.bottom; ++y) {
    for (int x = part.left; x < part.right; ++x) {
      if (luma(img.at(x, y)) >= 128) continue;
      ink = Rect{std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1), std::max(ink.bottom, y + 1)};
    }
  }
  Placement p;
  if (ink.right < 0) return p;
  p.found = true;
  p.scaleX = double(ink.right - ink.left) / double(helpInk.right - helpInk.left);
  p.scaleY = double(ink.bottom - ink.top) / double(helpInk.bottom - helpInk.top);
  p.left = ink.left - p.scaleX * helpInk.left;
  p.top = ink.top - p.scaleY * helpInk.top;
  return p;
}

std::string describe(const Placement& p) {
  if (!p.found) return "no picture found";
  char text[128];
  std::snprintf(text, sizeof text, "%.0f x %.0f at (%.0f, %.0f), scale %.3f x %.3f", p.scaleX * width,
                p.scaleY * height, p.left, p.top, p.scaleX, p.scaleY);
  return text;
}

std::string fitFault(const Image& img, const Placement& p) {
  // The picture's bottom corners are white whatever it shows (no dot reaches
  // them), and so is the window around it: a dark corner is something else
  // showing there (the desktop behind a smaller picture).
  for (const int x : {0, img.width - 1}) {
    if (img.width > 0 && img.height > 0 && !img.isWhite(x, img.height - 1)) {
      const Rgba c = img.at(x, img.height - 1);
      return "the window's corner " + point(x, img.height - 1) + " is not white but (" + std::to_string(c.r) + ", " +
             std::to_string(c.g) + ", " + std::to_string(c.b) + "): the picture does not fill its window";
    }
  }
  if (!p.found) return "no help overlay found to place the picture by";
  const std::string where = describe(p) + " in a window of " + std::to_string(img.width) + " x " +
                            std::to_string(img.height);
  // The ink's edges are whole pixels: allow a pixel of error at each end. At
  // a scale other than 1 the letters are the face's own at that size, whose
  // ink spans a little more or less than the scale-1 ink times the scale.
  const double slack = std::max(2.0, 0.005 * std::max(img.width, img.height));
  if (std::fabs(p.scaleX - p.scaleY) > 0.015 * p.scaleX) return "the aspect is not kept: " + where;
  if (p.left < -slack || p.top < -slack || p.right() > img.width + slack || p.bottom() > img.height + slack) {
    return "the picture is not whole in the window: " + where;
  }
  if (std::fabs(p.right() - p.left - img.width) > 2 * slack && std::fabs(p.bottom() - p.top - img.height) > 2 * slack) {
    return "the picture is not scaled to fit (it fills neither the width nor the height): " + where;
  }
  // Around the picture, leaving a pixel for smoothing at its edge.
  const int left = static_cast<int>(p.left) - 1, right = static_cast<int>(std::ceil(p.right())) + 1;
  const int top = static_cast<int>(p.top) - 1, bottom = static_cast<int>(std::ceil(p.bottom())) + 1;
  const Rect border[] = {{0, 0, std::max(left, 0), img.height},
                         {std::min(right, img.width), 0, img.width, img.height},
                         {0, 0, img.width, std::max(top, 0)},
                         {0, std::min(bottom, img.height), img.width, img.height}};
  for (const Rect& r : border) {
    if (const long n = nonWhite(img, r); n > 0) {
      return std::to_string(n) + " pixels around the picture are not white, first at " + firstNonWhite(img, r) +
             ": " + where;
    }
  }
  return "";
}

double luma(Rgba p) { return 0.299 * p.r + 0.587 * p.g + 0.114 * p.b; }

// --- The picture at a scale ---------------------------------------------------------
long deviceEdgeAt(double scale, long e) { return long(std::floor(double(e) * scale + 0.5)); }
long pictureOfDevice(double scale, long d) {
  long p = long(std::floor((double(d) + 0.5) / scale));
  while (deviceEdgeAt(scale, p) > d) --p;
  while (deviceEdgeAt(scale, p + 1) <= d) ++p;
  return p;
}

long unlikeTheCanvasAtItsFit(const Image& window, const Image& canvas, std::string& firstWrong) {
  const double scale = std::clamp(std::min(double(window.width) / canvas.width, double(window.height) / canvas.height),
                                  1.0 / 16, 4.0);
  const long shownW = deviceEdgeAt(scale, canvas.width), shownH = deviceEdgeAt(scale, canvas.height);
  const long left = (window.width - shownW) / 2, top = (window.height - shownH) / 2;
  const long reach = 1 + long(std::ceil(scale));
  auto shows = [&](int x, int y, const e2e::Rgba& c) {
    const e2e::Rgba w = window.at(x, y);
    return c.a == 0 ? window.isWhite(x, y) : (c.r == w.r && c.g == w.g && c.b == w.b);
  };
  long wrong = 0;
  for (int y = 0; y < window.height; ++y) {
    const long rowFrom = std::max(0L, pictureOfDevice(scale, y - top - reach));
    const long rowTo = std::min(long(canvas.height) - 1, pictureOfDevice(scale, y - top + reach));
    for (int x = 0; x < window.width; ++x) {
      const bool inside = x >= left && x < left + shownW && y >= top && y < top + shownH;
      bool same = !inside && window.isWhite(x, y);
      if (inside) {
        const long columnFrom = std::max(0L, pictureOfDevice(scale, x - left - reach));
        const long columnTo = std::min(long(canvas.width) - 1, pictureOfDevice(scale, x - left + reach));
        for (long py = rowFrom; py <= rowTo && !same; ++py) {
          for (long px = columnFrom; px <= columnTo && !same; ++px) same = shows(x, y, canvas.at(int(px), int(py)));
        }
      }
      if (!same && firstWrong.empty()) firstWrong = point(x, y);
      wrong += same ? 0 : 1;
    }
  }
  return wrong;
}

long coloursNotInTheCanvas(const Image& shot, const Image& canvas, std::string& first) {
  auto packed = [](const Rgba& c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; };
  std::set<uint32_t> drawn = {0xFFFFFFu};
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      if (canvas.at(x, y).a == 255) drawn.insert(packed(canvas.at(x, y)));
    }
  }
  long foreign = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (drawn.count(packed(shot.at(x, y)))) continue;
      if (first.empty()) first = point(x, y);
      ++foreign;
    }
  }
  return foreign;
}

long mixedBlocks(const Image& img, int s) {
  auto rgb = [](const Rgba& c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; };
  return static_cast<long>(::mixedBlocks(img.width, img.height, s, [&](int x, int y) { return rgb(img.at(x, y)); }));
}

}  // namespace e2e::screen
