// scaled_letters.cpp - text on surfaces whose scale is not 1: the glyph
// caches of the scale prepared last, kept beside the scale-1 ones, and the
// blit of their bit rows as runs of pixels.
//
// Pens stay in picture pixels (the scale-1 advances, so a line breaks and
// measures as at scale 1) and each letter lands on the device column of its
// pen. The scaled caches are made whole by prepareTextScale, which renders
// every letter of lettersDrawn in both styles, so a frame renders (and
// allocates) nothing. Only the frame loop's thread draws at a scale.
//
// Index of this file:
//   State
//   Scaled glyph caches
//   Blitting bit rows
//   Preparing a scale
//   Drawing at a scale
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "glyphs.h"

namespace plat {
namespace {

// --- State -------------------------------------------------------------------------------

constexpr int32_t scaledGlyphCapacity = 256;  // a style's slots; lettersDrawn has about 100

struct ScaledCache {
  bool bold = false;
  const ScaledGlyph* ascii[128] = {};  // the slots of ASCII glyphs once rendered: no probing
  ScaledGlyph slots[scaledGlyphCapacity];
};

// One block from allocateLarge: this record, then the glyphs' bit rows.
struct ScaledLetters {
  ScaledMetrics metrics;
  ScaledCache label;
  ScaledCache debug;
};

ScaledLetters* scaled = nullptr;  // null before the first scale, and after running out of memory

// --- Scaled glyph caches -----------------------------------------------------------------

ScaledCache& scaledCacheOf(TextStyle style) { return style == TextStyle::Label ? scaled->label : scaled->debug; }

// The glyph of cp at the prepared scale, rendered the first time it is asked
// for (letters beyond lettersDrawn); null when the cache is full.
const ScaledGlyph* findScaledGlyph(ScaledCache& cache, uint32_t cp) {
  if (cp < 128 && cache.ascii[cp]) return cache.ascii[cp];
  const uint32_t at = (cp * 2654435761u) % scaledGlyphCapacity;
  for (int32_t probe = 0; probe < scaledGlyphCapacity; ++probe) {
    ScaledGlyph& g = cache.slots[(at + static_cast<uint32_t>(probe)) % scaledGlyphCapacity];
    if (!g.used) renderScaledGlyph(g, scaled->metrics, cp, cache.bold);
    if (g.codepoint == cp) {
      if (cp < 128) cache.ascii[cp] = &g;
      return &g;
    }
  }
  return nullptr;
}

// Words of bit rows a glyph of each style takes: labels have no edge.
size_t rowWords(const ScaledMetrics& m) { return static_cast<size_t>(m.rows) * scaledWords; }
size_t bitWordsOf(const ScaledMetrics& m) { return scaledGlyphCapacity * rowWords(m) * 3; }

// Points every slot at its rows in `bits` (zeroed), fill and (debug) edge.
void lendRows(ScaledLetters& t, uint64_t* bits) {
  const size_t words = rowWords(t.metrics);
  std::memset(bits, 0, bitWordsOf(t.metrics) * sizeof(uint64_t));
  t.label.bold = true;
  for (ScaledGlyph& g : t.label.slots) {
    g.fill = bits;
    bits += words;
  }
  for (ScaledGlyph& g : t.debug.slots) {
    g.fill = bits;
    g.edge = bits + words;
    bits += 2 * words;
  }
}

// --- Blitting bit rows -------------------------------------------------------------------

// Where a line of text lands: the device row of its glyphs' bit row 0, and
// the device rows it may draw on (its cell's rows within the surface's clip).
struct ScaledLineRows {
  int64_t bitRowZero = 0;
  int64_t from = 0, end = 0;
};

ScaledLineRows lineRowsOf(const Surface& s, int32_t y) {
  ScaledLineRows line;
  line.bitRowZero = deviceEdge(s.scale, y) - scaled->metrics.margin;
  line.from = std::max<int64_t>(deviceEdge(s.scale, static_cast<int64_t>(y) - 1), firstDrawRow(s));
  line.end = std::min<int64_t>(deviceEdge(s.scale, static_cast<int64_t>(y) + textCellRows - 1), endDrawRow(s));
  return line;
}

// The bits of a word whose column, first + bit, lies within columns 0 .. width - 1.
uint64_t columnsInside(int64_t width, int64_t first) {
  const int64_t from = -first, to = width - first;
  const uint64_t fromMask = from <= 0 ? ~0ull : from >= 64 ? 0 : ~0ull << from;
  const uint64_t toMask = to >= 64 ? ~0ull : to <= 0 ? 0 : ~(~0ull << to);
  return fromMask & toMask;
}

// Bit i of bits lands on row[column + i]: each run of set bits is one fill.
void fillRuns(Color* row, int64_t column, uint64_t bits, Color c) {
  while (bits) {
    const int start = std::countr_zero(bits);
    const int run = std::countr_one(bits >> start);
    std::fill_n(row + column + start, run, c);
    if (start + run >= 64) return;
    bits &= ~0ull << (start + run);
  }
}

// A glyph's rows (its fill or edge) with its pen on device column devicePen.
void blitScaledLetter(Surface& s, const ScaledLineRows& line, int64_t devicePen, const ScaledGlyph& g,
                      const uint64_t* rows, Color c) {
  const int64_t left = devicePen - scaled->metrics.margin;  // the column of bit 0
  uint64_t inside[scaledWords];
  uint64_t anyInside = 0;
  for (int32_t w = 0; w < scaledWords; ++w) anyInside |= inside[w] = columnsInside(s.width, left + 64 * w);
  if (anyInside == 0) return;
  const auto rowFrom = std::max<int64_t>(g.firstRow, line.from - line.bitRowZero);
  const auto rowTo = std::min<int64_t>(g.lastRow, line.end - 1 - line.bitRowZero);
  for (int64_t r = rowFrom; r <= rowTo; ++r) {
    Color* pixels = rowStart(s, line.bitRowZero + r);
    for (int32_t w = 0; w < scaledWords; ++w) fillRuns(pixels, left + 64 * w, rows[r * scaledWords + w] & inside[w], c);
  }
}

}  // namespace

// --- Preparing a scale -------------------------------------------------------------------

void closeScaledLetters() {
  if (!scaled) return;
  scaled->~ScaledLetters();
  std::free(scaled);
  scaled = nullptr;
}

bool prepareTextScale(double scale) {
  BRISOMEL_ASSERT(scale >= smallestScale && scale <= largestScale, "a scale outside the scales drawn");
  if (scale == 1.0 || (scaled && scaled->metrics.scale == scale)) return true;
  closeScaledLetters();
  const ScaledMetrics m = scaledMetrics(scale);
  const size_t bytes = sizeof(ScaledLetters) + bitWordsOf(m) * sizeof(uint64_t);
  void* memory = allocateLarge(bytes);
  if (!memory) {
    std::fprintf(stderr, "brisomel: out of memory for the letters at scale %g (%zu bytes)\n", scale, bytes);
    return false;
  }
  Reason why;
  if (!setScaledSize(scale, why)) {
    std::free(memory);
    std::fprintf(stderr, "brisomel: %s\n", why.text);
    return false;
  }
  scaled = new (memory) ScaledLetters();
  scaled->metrics = m;
  static_assert(sizeof(ScaledLetters) % alignof(uint64_t) == 0);
  lendRows(*scaled, reinterpret_cast<uint64_t*>(scaled + 1));
  const char* end = lettersDrawn + std::strlen(lettersDrawn);
  for (const char* p = lettersDrawn; p < end;) {
    const uint32_t cp = decodeUtf8(p, end);
    findScaledGlyph(scaled->label, cp);
    findScaledGlyph(scaled->debug, cp);
  }
  return true;
}

// --- Drawing at a scale ------------------------------------------------------------------

int32_t drawScaledText(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length, TextStyle style,
                       Color color) {
  // Glyphs of another scale than the surface's, or none: nothing is drawn.
  const bool ready = scaled && scaled->metrics.scale == s.scale;
  const ScaledLineRows line = ready ? lineRowsOf(s, y) : ScaledLineRows{};
  ScaledCache* cache = line.from < line.end ? &scaledCacheOf(style) : nullptr;
  const char* p = utf8;
  const char* end = utf8 + length;
  int64_t pen = x;
  while (p < end) {
    const uint32_t cp = decodeUtf8(p, end);
    const ScaledGlyph* g = cache ? findScaledGlyph(*cache, cp) : nullptr;
    if (g && g->lastRow >= 0) blitScaledLetter(s, line, deviceEdge(s.scale, pen), *g, g->fill, color);
    pen += findGlyph(style, cp).advance;
  }
  return static_cast<int32_t>(pen - x);
}

void drawScaledLine(Surface& s, int32_t y, const uint32_t* codepoints, int32_t count, bool edges, Color c) {
  if (!scaled || scaled->metrics.scale != s.scale) return;
  const ScaledLineRows line = lineRowsOf(s, y);
  if (line.from >= line.end) return;
  int64_t pen = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ScaledGlyph* g = findScaledGlyph(scaled->debug, codepoints[i]);
    if (g && g->lastRow >= 0) blitScaledLetter(s, line, deviceEdge(s.scale, pen), *g, edges ? g->edge : g->fill, c);
    pen += findGlyph(TextStyle::Debug, codepoints[i]).advance;
  }
}

}  // namespace plat
