// present_rows.cpp - copying the back buffer's rows into a frame that a
// display shows: which rows a frame still lacks, which really differ, and the
// picture scaled to fit a window of another size (nearest pixel, a border).
//
// Pure functions on memory; the Wayland presenter uses them, and any way of
// presenting that keeps frames of its own may.
#include <algorithm>
#include <cstring>

#include "rules.h"

namespace plat {

int32_t uniteRows(const RowRange* a, int32_t aCount, const RowRange* b, int32_t bCount, RowRange* out) {
  int32_t count = 0, i = 0, j = 0;
  while (i < aCount || j < bCount) {
    const bool fromA = j >= bCount || (i < aCount && a[i].top <= b[j].top);
    const RowRange next = fromA ? a[i++] : b[j++];
    if (next.rows <= 0) continue;
    if (count > 0 && out[count - 1].top + out[count - 1].rows >= next.top) {
      const int32_t end = std::max(out[count - 1].top + out[count - 1].rows, next.top + next.rows);
      out[count - 1].rows = end - out[count - 1].top;
    } else {
      out[count++] = next;
    }
  }
  return count;
}

int32_t keepDifferingRows(const Color* a, const Color* b, int32_t width, const RowRange* rows, int32_t count,
                          RowRange (&out)[bandCapacity]) {
  const size_t rowBytes = static_cast<size_t>(width) * sizeof(Color);
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t y = rows[i].top; y < rows[i].top + rows[i].rows; ++y) {
      const int64_t at = static_cast<int64_t>(y) * width;
      if (std::memcmp(a + at, b + at, rowBytes) == 0) continue;
      RowRange* last = kept > 0 ? &out[kept - 1] : nullptr;
      if (last && (last->top + last->rows == y || kept == bandCapacity)) {
        last->rows = y + 1 - last->top;
      } else {
        out[kept++] = RowRange{y, 1};
      }
    }
  }
  return kept;
}

RowRange windowRowsShowing(const RowRange& rows, const PictureRect& at, int32_t pictureHeight) {
  if (rows.rows <= 0 || pictureHeight <= 0 || at.height <= 0) return {};
  // Window row y shows picture row floor((y - at.y) * pictureHeight / at.height)
  // (as windowToPicture maps the pointer): the first window row showing
  // picture row t is at.y + ceil(t * at.height / pictureHeight).
  auto firstShowing = [&](int64_t t) {
    const int64_t scaled = std::clamp<int64_t>(t, 0, pictureHeight) * at.height;
    return static_cast<int32_t>(at.y + (scaled + pictureHeight - 1) / pictureHeight);
  };
  const int32_t top = firstShowing(rows.top);
  const int32_t end = firstShowing(static_cast<int64_t>(rows.top) + rows.rows);
  return RowRange{top, end - top};
}

void drawFittedRows(const Surface& picture, Color* window, int32_t windowWidth, const PictureRect& at,
                    int32_t rowFrom, int32_t rowTo, Color border) {
  const int32_t left = std::clamp(at.x, 0, windowWidth);
  const int32_t right = std::clamp(at.x + at.width, left, windowWidth);
  const bool asItIs = at.width == picture.width && at.height == picture.height;
  for (int32_t y = rowFrom; y < rowTo; ++y) {
    Color* out = window + static_cast<int64_t>(y) * windowWidth;
    if (y < at.y || y >= at.y + at.height || at.width <= 0) {
      std::fill(out, out + windowWidth, border);
      continue;
    }
    if (asItIs) {  // the frame drawn at the window's scale: a copy
      const Color* in = rowStart(picture, static_cast<int64_t>(y) - at.y) + (left - at.x);
      std::fill(out, out + left, border);
      std::copy(in, in + (right - left), out + left);
      std::fill(out + right, out + windowWidth, border);
      continue;
    }
    const int64_t pictureRow = (static_cast<int64_t>(y) - at.y) * picture.height / at.height;
    const Color* in = rowStart(picture, pictureRow);
    std::fill(out, out + left, border);
    // Column x shows picture column floor((x - at.x) * width / at.width),
    // stepped without a division per pixel.
    const int64_t skipped = static_cast<int64_t>(left) - at.x;
    int64_t column = skipped * picture.width / at.width;
    int64_t remainder = skipped * picture.width % at.width;
    for (int32_t x = left; x < right; ++x) {
      out[x] = in[column];
      remainder += picture.width;
      while (remainder >= at.width) {
        remainder -= at.width;
        ++column;
      }
    }
    std::fill(out + right, out + windowWidth, border);
  }
}

}  // namespace plat
