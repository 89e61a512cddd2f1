// surfaces.cpp - the bottom floor's few functions: clean-band arithmetic,
// large allocations, the surfaces' byte order, reasons and failed checks.
#include "surfaces.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace plat {
namespace {

PixelOrder order = PixelOrder::Rgba;

}  // namespace

int64_t deviceEdge(double devicePerPicture, int64_t pictureEdge) {
  return static_cast<int64_t>(std::floor(static_cast<double>(pictureEdge) * devicePerPicture + 0.5));
}

int32_t deviceLineWidth(double devicePerPicture) {
  return std::max(1, static_cast<int32_t>(std::floor(devicePerPicture + 0.5)));
}

int32_t bandRowsOf(const Surface& s) {
  return std::max(smallestBand, (pictureHeightOf(s) + bandCapacity - 1) / bandCapacity);
}

int32_t bandCountOf(const Surface& s) {
  const int32_t rows = bandRowsOf(s);
  return (pictureHeightOf(s) + rows - 1) / rows;
}

int32_t bandTop(const Surface& s, int32_t b) {
  const int64_t pictureRow = static_cast<int64_t>(b) * bandRowsOf(s);
  const int64_t top = s.devicePerPicture == 1.0 ? pictureRow : deviceEdge(s.devicePerPicture, pictureRow);
  return static_cast<int32_t>(std::min<int64_t>(top, s.height));
}

int32_t bandOfRow(const Surface& s, int64_t y) {
  const int32_t rows = bandRowsOf(s);
  if (s.devicePerPicture == 1.0) return static_cast<int32_t>(y / rows);
  // The guess from the scale, corrected by the bands' own rounded tops.
  int32_t b =
      std::clamp(static_cast<int32_t>(static_cast<double>(y) / s.devicePerPicture / rows), 0, bandCountOf(s) - 1);
  while (b > 0 && bandTop(s, b) > y) --b;
  while (b + 1 < bandCountOf(s) && bandTop(s, b + 1) <= y) ++b;
  return b;
}

void markRowsDirty(Surface& s, int64_t top, int64_t bottom) {
  top = std::max<int64_t>(top, 0);
  bottom = std::min<int64_t>(bottom, static_cast<int64_t>(s.height) - 1);
  if (top > bottom) return;
  for (int32_t b = bandOfRow(s, top); b <= bandOfRow(s, bottom); ++b) s.cleanBands &= ~(1ull << b);
}

// C++'s aligned new serves every OS: glibc's aligned_alloc beneath it on
// Linux, the C runtime's _aligned_malloc on Windows (whose free cannot take
// such a block: hence freeLarge).
void* allocateLarge(size_t bytes) {
  // A whole number of cache lines, as aligned_alloc wants.
  const size_t rounded = (std::max<size_t>(bytes, 1) + cacheLineBytes - 1) & ~(cacheLineBytes - 1);
  return ::operator new(rounded, std::align_val_t{cacheLineBytes}, std::nothrow);
}

void freeLarge(void* memory) { ::operator delete(memory, std::align_val_t{cacheLineBytes}); }

void setSurfaceOrder(PixelOrder o) { order = o; }

PixelOrder surfaceOrder() { return order; }

Color surfaceColor(int32_t red, int32_t green, int32_t blue) {
  // The low byte is red in R, G, B order and blue in B, G, R order.
  const int32_t low = order == PixelOrder::Rgba ? red : blue;
  const int32_t high = order == PixelOrder::Rgba ? blue : red;
  return (static_cast<uint32_t>(low) & 0xFFu) | (static_cast<uint32_t>(green) & 0xFFu) << 8 |
         (static_cast<uint32_t>(high) & 0xFFu) << 16 | 0xFF000000u;
}

bool failBecause(Reason& why, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(why.text, sizeof why.text, format, args);
  va_end(args);
  return false;
}

void assertFailed(const char* condition, const char* message, const char* file, int line) {
  std::fprintf(stderr, "brisomel: %s:%d: check failed: %s (%s)\n", file, line, message, condition);
  std::abort();
}

}  // namespace plat
