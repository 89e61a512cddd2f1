// scaled_letters.cpp - text on surfaces whose scale is not 1: the glyph
// caches of the scale prepared last, kept beside the scale-1 ones, and their
// bit rows drawn with the vector blits (glyph_blits.cpp), or as runs of
// pixels without them and across the surface's sides.
//
// Pens stay in picture pixels (the scale-1 advances, so a line breaks and
// measures as at scale 1) and each letter lands on the device column of its
// pen. The scaled caches are made whole by prepareTextAt, which renders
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

// Labels are nearly all number letters. As at scale 1, three of them in a
// row are drawn as one glyph, their bit rows OR-ed at their pens: the runs of
// a label's rows are then found and filled once for three letters, and
// letters that touch make one run. Their pens are a whole number of device
// pixels apart only where 8 picture pixels (a number letter's advance) are a
// whole number of device pixels; at other scales labels are drawn letter by
// letter.
constexpr int32_t numberLetterCount = 13;
constexpr int32_t threeLetterCount = numberLetterCount * numberLetterCount * numberLetterCount;

struct ScaledThreeLetters {
  bool made = false;                 // the scale allows them, and they are made
  int8_t letterIndex[256];           // -1 for letters that are not number letters
  int32_t advance[threeLetterCount];  // the three letters' advance in picture pixels
  ScaledGlyph glyphs[threeLetterCount];  // `used` false where the three do not fit one glyph
};

// One block from allocateLarge: this record, then the glyphs' bit rows.
struct ScaledLetters {
  ScaledMetrics metrics;
  ScaledCache label;
  ScaledCache debug;
  ScaledThreeLetters threeLetters;
};

ScaledLetters* scaled = nullptr;  // null before the first scale, and after running out of memory

// --- Scaled glyph caches -----------------------------------------------------------------

ScaledCache& scaledCacheOf(TextStyle style) { return style == TextStyle::Label ? scaled->label : scaled->debug; }

// The words of g's rows, from the first, that hold a fill or edge bit: a
// label's digit at scale 2 keeps to the first.
int32_t wordsUsed(const ScaledGlyph& g) {
  int32_t words = 0;
  for (int32_t r = g.firstRow; r <= g.lastRow; ++r) {
    for (int32_t w = 0; w < scaledWords; ++w) {
      const uint64_t bits = g.fill[r * scaledWords + w] | (g.edge ? g.edge[r * scaledWords + w] : 0);
      if (bits) words = std::max(words, w + 1);
    }
  }
  return words;
}

// The glyph of cp at the prepared scale, rendered the first time it is asked
// for (letters beyond lettersDrawn); null when the cache is full.
const ScaledGlyph* findScaledGlyph(ScaledCache& cache, uint32_t cp) {
  if (cp < 128 && cache.ascii[cp]) return cache.ascii[cp];
  const uint32_t at = (cp * 2654435761u) % scaledGlyphCapacity;
  for (int32_t probe = 0; probe < scaledGlyphCapacity; ++probe) {
    ScaledGlyph& g = cache.slots[(at + static_cast<uint32_t>(probe)) % scaledGlyphCapacity];
    if (!g.used) {
      renderScaledGlyph(g, scaled->metrics, cp, cache.bold);
      g.words = wordsUsed(g);
      g.vectors = glyphVectors(g.fill, g.edge, g.firstRow, g.lastRow, g.words);
    }
    if (g.codepoint == cp) {
      if (cp < 128) cache.ascii[cp] = &g;
      return &g;
    }
  }
  return nullptr;
}

// Words of bit rows a glyph of each style takes: labels have no edge.
size_t rowWords(const ScaledMetrics& m) { return static_cast<size_t>(m.rows) * scaledWords; }
size_t bitWordsOf(const ScaledMetrics& m) { return (scaledGlyphCapacity * 3 + threeLetterCount) * rowWords(m); }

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
  for (ScaledGlyph& g : t.threeLetters.glyphs) {
    g.fill = bits;
    bits += words;
  }
}

// ORs glyph g's fill rows into `into`, its bit 0 moved `shift` columns right;
// false when a bit would land past the rows' columns.
bool orShifted(const ScaledGlyph& g, int32_t shift, int32_t rows, uint64_t* into) {
  static_assert(scaledWords == 2, "three letters are joined in two words");
  for (int32_t r = 0; r < rows; ++r) {
    const uint64_t low = g.fill[r * scaledWords], high = g.fill[r * scaledWords + 1];
    if (shift == 0) {
      into[r * scaledWords] |= low;
      into[r * scaledWords + 1] |= high;
      continue;
    }
    if (shift >= 64) {
      if (high != 0 || (shift > 64 && (low >> (128 - shift)) != 0)) return false;
      into[r * scaledWords + 1] |= low << (shift - 64);
      continue;
    }
    if ((high >> (64 - shift)) != 0) return false;
    into[r * scaledWords] |= low << shift;
    into[r * scaledWords + 1] |= (high << shift) | (low >> (64 - shift));
  }
  return true;
}

// The three-letter glyphs of labels, where the scale allows them.
void makeThreeLetters(ScaledLetters& t) {
  ScaledThreeLetters& three = t.threeLetters;
  std::fill(three.letterIndex, three.letterIndex + 256, static_cast<int8_t>(-1));
  const double pitch = 8.0 * t.metrics.devicePerPicture;
  if (pitch != static_cast<double>(static_cast<int64_t>(pitch))) return;
  const ScaledGlyph* single[numberLetterCount];
  int32_t advance[numberLetterCount];
  for (int32_t i = 0; i < numberLetterCount; ++i) {
    const auto letter = static_cast<unsigned char>(numberLetters[i]);
    three.letterIndex[letter] = static_cast<int8_t>(i);
    single[i] = findScaledGlyph(t.label, letter);
    advance[i] = findGlyph(TextStyle::Label, letter).advance;
    if (!single[i] || advance[i] % 8 != 0) return;  // pens a whole number of device pixels apart
  }
  const int32_t rows = t.metrics.rows;
  for (int32_t k = 0; k < threeLetterCount; ++k) {
    const int32_t parts[3] = {k / (numberLetterCount * numberLetterCount), k / numberLetterCount % numberLetterCount,
                              k % numberLetterCount};
    ScaledGlyph& g = three.glyphs[k];
    g.codepoint = 0;
    g.firstRow = rows;
    g.lastRow = -1;
    int32_t pen = 0;
    bool fits = true;
    for (const int32_t part : parts) {
      const ScaledGlyph& letter = *single[part];
      const auto shift = static_cast<int32_t>(deviceEdge(t.metrics.devicePerPicture, pen));
      fits = fits && shift < scaledColumns && orShifted(letter, shift, rows, g.fill);
      if (letter.lastRow >= letter.firstRow) {
        g.firstRow = std::min(g.firstRow, letter.firstRow);
        g.lastRow = std::max(g.lastRow, letter.lastRow);
      }
      pen += advance[part];
    }
    three.advance[k] = pen;
    g.used = fits;
    g.words = fits ? wordsUsed(g) : 0;
    g.vectors = glyphVectors(g.fill, nullptr, g.firstRow, g.lastRow, g.words);
  }
  three.made = true;
}

// The three-letter glyph of the label's letters at p (k its number), or null.
const ScaledGlyph* threeLetterGlyph(const char* p, const char* end, int32_t& k) {
  const ScaledThreeLetters& three = scaled->threeLetters;
  if (!three.made || end - p < 3) return nullptr;
  const int32_t a = three.letterIndex[static_cast<unsigned char>(p[0])];
  const int32_t b = three.letterIndex[static_cast<unsigned char>(p[1])];
  const int32_t c = three.letterIndex[static_cast<unsigned char>(p[2])];
  if ((a | b | c) < 0) return nullptr;
  k = (a * numberLetterCount + b) * numberLetterCount + c;
  return three.glyphs[k].used ? &three.glyphs[k] : nullptr;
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
  line.bitRowZero = deviceEdge(s.devicePerPicture, y) - scaled->metrics.margin;
  line.from = std::max<int64_t>(deviceEdge(s.devicePerPicture, static_cast<int64_t>(y) - 1), firstDrawRow(s));
  line.end =
      std::min<int64_t>(deviceEdge(s.devicePerPicture, static_cast<int64_t>(y) + textCellRows - 1), endDrawRow(s));
  return line;
}

// The bits of a word whose column, first + bit, lies within columns 0 .. width - 1.
uint64_t columnsInside(int64_t width, int64_t first) {
  const int64_t from = -first, to = width - first;
  const uint64_t fromMask = from <= 0 ? ~0ull : from >= 64 ? 0 : ~0ull << from;
  const uint64_t toMask = to >= 64 ? ~0ull : to <= 0 ? 0 : ~(~0ull << to);
  return fromMask & toMask;
}

// n pixels from p in colour c. A letter's runs are a few pixels long: four
// at a time, the last four overlapping the ones before, and no loop at all
// for up to eight.
inline void fillRun(Color* p, int n, Color c) {
  if (n < 4) {
    p[0] = c;
    if (n > 1) p[1] = c;
    if (n > 2) p[2] = c;
    return;
  }
  const Color four[4] = {c, c, c, c};
  for (int i = 0; i + 4 < n; i += 4) std::memcpy(p + i, four, sizeof four);
  std::memcpy(p + n - 4, four, sizeof four);
}

// Bit i of bits lands on row[column + i]: each run of set bits is one fill.
[[gnu::always_inline]] inline void fillRuns(Color* row, int64_t column, uint64_t bits, Color c) {
  while (bits) {
    const int start = std::countr_zero(bits);
    const int run = std::countr_one(bits >> start);
    fillRun(row + column + start, run, c);
    if (start + run >= 64) return;
    bits &= ~0ull << (start + run);
  }
}

// A glyph's rows (its fill or edge) with its pen on device column devicePen.
void blitScaledLetter(Surface& s, const ScaledLineRows& line, int64_t devicePen, const ScaledGlyph& g,
                      const uint64_t* rows, Color c) {
  const int64_t left = devicePen - scaled->metrics.margin;  // the column of bit 0
  const auto rowFrom = std::max<int64_t>(g.firstRow, line.from - line.bitRowZero);
  const auto rowTo = std::min<int64_t>(g.lastRow, line.end - 1 - line.bitRowZero);
  if (blendScaledLetter(s, line.bitRowZero, left, rows, rowFrom, rowTo, g.vectors, c, glyphBlitInUse())) return;
  Color* pixels = rowStart(s, line.bitRowZero + rowFrom);
  if (left >= 0 && left + 64 * g.words <= s.width) {
    // Wholly inside the surface's columns, as nearly every letter is.
    for (int64_t r = rowFrom; r <= rowTo; ++r, pixels += s.width) {
      for (int32_t w = 0; w < g.words; ++w) fillRuns(pixels, left + 64 * w, rows[r * scaledWords + w], c);
    }
    return;
  }
  uint64_t inside[scaledWords];
  uint64_t anyInside = 0;
  for (int32_t w = 0; w < scaledWords; ++w) anyInside |= inside[w] = columnsInside(s.width, left + 64 * w);
  if (anyInside == 0) return;
  for (int64_t r = rowFrom; r <= rowTo; ++r, pixels += s.width) {
    for (int32_t w = 0; w < g.words; ++w) fillRuns(pixels, left + 64 * w, rows[r * scaledWords + w] & inside[w], c);
  }
}

}  // namespace

// --- Preparing a scale -------------------------------------------------------------------

void closeScaledLetters() {
  if (!scaled) return;
  scaled->~ScaledLetters();
  freeLarge(scaled);
  scaled = nullptr;
}

bool prepareTextAt(double devicePerPicture) {
  BRISOMEL_ASSERT(devicePerPicture >= smallestFittedDevicePerPicture && devicePerPicture <= largestDevicePerPicture,
                  "a scale outside the scales drawn");
  if (devicePerPicture == 1.0 || (scaled && scaled->metrics.devicePerPicture == devicePerPicture)) return true;
  closeScaledLetters();
  const ScaledMetrics m = scaledMetrics(devicePerPicture);
  const size_t bytes = sizeof(ScaledLetters) + bitWordsOf(m) * sizeof(uint64_t);
  void* memory = allocateLarge(bytes);
  if (!memory) {
    std::fprintf(stderr, "brisomel: out of memory for the letters at scale %g (%zu bytes)\n", devicePerPicture, bytes);
    return false;
  }
  Reason why;
  if (!setScaledSize(devicePerPicture, why)) {
    freeLarge(memory);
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
  makeThreeLetters(*scaled);
  return true;
}

// --- Drawing at a scale ------------------------------------------------------------------

int32_t drawScaledText(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length, TextStyle style,
                       Color color) {
  // Glyphs of another scale than the surface's, or none: nothing is drawn.
  const bool ready = scaled && scaled->metrics.devicePerPicture == s.devicePerPicture;
  const ScaledLineRows line = ready ? lineRowsOf(s, y) : ScaledLineRows{};
  ScaledCache* cache = line.from < line.end ? &scaledCacheOf(style) : nullptr;
  const char* p = utf8;
  const char* end = utf8 + length;
  int64_t pen = x;
  while (p < end) {
    int32_t k = 0;
    const ScaledGlyph* three = cache && style == TextStyle::Label ? threeLetterGlyph(p, end, k) : nullptr;
    if (three) {
      if (three->lastRow >= 0)
        blitScaledLetter(s, line, deviceEdge(s.devicePerPicture, pen), *three, three->fill, color);
      pen += scaled->threeLetters.advance[k];
      p += 3;
      continue;
    }
    const uint32_t cp = decodeUtf8(p, end);
    const ScaledGlyph* g = cache ? findScaledGlyph(*cache, cp) : nullptr;
    if (g && g->lastRow >= 0) blitScaledLetter(s, line, deviceEdge(s.devicePerPicture, pen), *g, g->fill, color);
    pen += findGlyph(style, cp).advance;
  }
  return static_cast<int32_t>(pen - x);
}

void makeScaledGlyphs(const uint32_t* codepoints, int32_t count) {
  if (!scaled) return;
  for (int32_t i = 0; i < count; ++i) findScaledGlyph(scaled->debug, codepoints[i]);
}

void drawScaledLine(Surface& s, int32_t y, const uint32_t* codepoints, int32_t count, bool edges, Color c) {
  if (!scaled || scaled->metrics.devicePerPicture != s.devicePerPicture) return;
  const ScaledLineRows line = lineRowsOf(s, y);
  if (line.from >= line.end) return;
  int64_t pen = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ScaledGlyph* g = findScaledGlyph(scaled->debug, codepoints[i]);
    if (g && g->lastRow >= 0)
      blitScaledLetter(s, line, deviceEdge(s.devicePerPicture, pen), *g, edges ? g->edge : g->fill, c);
    pen += findGlyph(TextStyle::Debug, codepoints[i]).advance;
  }
}

}  // namespace plat
