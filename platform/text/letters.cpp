// letters.cpp - letters onto pixels: the glyph caches, the three-letter
// glyphs of labels, and the blits that write a line of letters (AVX-512, AVX2
// or portable, picked for the CPU at start-up). Labels and debug text both
// draw through here; the face and glyph rendering are fonts.cpp's.
//
// The letters of a line are batched and drawn together. When the CPU has
// masked stores, each row of a letter is one or two stores that write exactly
// its set pixels (at the left and right edges, its bits cut to the surface
// first). Without them the line is OR-ed into 64-pixel words and each word
// written bit by bit, so that the loops per pixel run over whole rows of text
// instead of a few pixels of one letter. Nothing here allocates after
// openLetters.
//
// Index of this file:
// [SECTION] State
// [SECTION] Glyph caches
// [SECTION] Blitting glyph bits
// [SECTION] Batching and drawing a line's letters
// [SECTION] Three-letter glyphs
// [SECTION] Drawing and measuring text
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>  // Required for: std::char_traits (counting the number letters)

#include "text.h"

// Masked stores for letter rows on x86-64 CPUs that have them (chosen at run
// time). Left out under AddressSanitizer, which cannot see what a masked
// store touches.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRISOMEL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BRISOMEL_ASAN 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(BRISOMEL_ASAN)
#define BRISOMEL_X86_STORES 1
#include <immintrin.h>  // Required for: AVX2 and AVX-512 masked stores
#else
#define BRISOMEL_X86_STORES 0
#endif

namespace plat {
namespace {

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

constexpr int32_t glyphCapacity = 1024;

struct GlyphCache {
  bool bold = false;
  const Glyph* ascii[128] = {};  // the slots of ASCII glyphs once rendered: no probing
  Glyph slots[glyphCapacity];
};

// The text being drawn, as the bit rows of its letters OR-ed together, 256
// columns at a time. Letters overlap by a pixel or two (labels are
// emboldened) and take one colour, so drawing the union writes each pixel
// once, a 64-pixel word at a time. Left all zero between uses.
constexpr int32_t maskWords = 4;
constexpr int32_t maskColumns = 64 * maskWords;

struct RowMasks {
  int64_t left = 0;       // surface column of bit 0
  int32_t used = 0;       // columns that may hold bits
  int32_t firstRow = cellRows;
  int32_t lastRow = -1;
  // Word-major, so that OR-ing in a letter runs down contiguous rows; one
  // spare word takes the spill of the last.
  uint64_t bits[maskWords + 1][cellRows] = {};
};

// A letter of a line waiting to be drawn: its fill or edge rows at its pen.
struct Letter {
  const Glyph* glyph;
  const uint32_t* rows;
  int64_t pen;
};
constexpr int32_t letterBatchCapacity = 64;  // letters drawn together

constexpr int32_t numberLetterCount = 13;
static_assert(std::char_traits<char>::length(numberLetters) == numberLetterCount);
constexpr int32_t threeLetterCount = numberLetterCount * numberLetterCount * numberLetterCount;

// Labels are nearly all number letters, drawn in one colour. Three of them in
// a row are drawn as one three-letter glyph, their bit rows OR-ed at their
// pens, which sets exactly the pixels the three would: a label is then about
// four rows of stores deep instead of eleven. Three letters too wide for one
// letter's columns stay single letters.
struct ThreeLetterGlyphs {
  int8_t letterIndex[256];  // -1 for letters that are not number letters
  Glyph glyphs[threeLetterCount];
  bool usable[threeLetterCount];
};

struct LetterState {
  GlyphCache labelGlyphs{true, {}, {}};
  GlyphCache debugGlyphs{false, {}, {}};
  GlyphBlit blit = GlyphBlit::Portable;
  Letter batch[letterBatchCapacity] = {};  // the line's letters waiting to be drawn
  int32_t batchCount = 0;
  ThreeLetterGlyphs threeLetters;
};

LetterState* letters = nullptr;  // made by openLetters (openFonts), freed by closeLetters
bool lettersInLargeMemory = false;  // from allocateLarge, or new where that failed

//-----------------------------------------------------------------------------
// [SECTION] Glyph caches
//-----------------------------------------------------------------------------

GlyphCache& cacheOf(TextStyle style) {
  return style == TextStyle::Label ? letters->labelGlyphs : letters->debugGlyphs;
}

const Glyph& findIn(GlyphCache& cache, uint32_t cp) {
  if (cp < 128 && cache.ascii[cp]) return *cache.ascii[cp];
  uint32_t at = (cp * 2654435761u) % glyphCapacity;
  for (int32_t probe = 0; probe < glyphCapacity; ++probe) {
    Glyph& g = cache.slots[(at + static_cast<uint32_t>(probe)) % glyphCapacity];
    if (!g.used) renderGlyph(g, cp, cache.bold);
    if (g.codepoint == cp) {
      if (cp < 128) cache.ascii[cp] = &g;
      return g;
    }
  }
  // The toy draws far fewer letters than the cache holds (lettersDrawn and
  // what file names bring); in a release build a wrong glyph beats a crash.
  BRISOMEL_ASSERT(false, "the glyph cache is full");
  return cache.slots[at];
}

// The glyph of the letter at p, which moves past it; ASCII letters, always
// warm for labels, skip the lookup.
const Glyph& nextLetter(GlyphCache& cache, const char*& p, const char* end) {
  const auto byte = static_cast<unsigned char>(*p);
  if (byte < 0x80 && cache.ascii[byte]) {
    ++p;
    return *cache.ascii[byte];
  }
  return findIn(cache, decodeUtf8(p, end));
}

//-----------------------------------------------------------------------------
// [SECTION] Blitting glyph bits
//-----------------------------------------------------------------------------

// The bits of a word whose column, first + bit, lies within columns 0 .. width - 1.
uint64_t columnsInside(int64_t width, int64_t first) {
  const int64_t from = -first, to = width - first;
  const uint64_t fromMask = from <= 0 ? ~0ull : from >= 64 ? 0 : ~0ull << from;
  const uint64_t toMask = to >= 64 ? ~0ull : to <= 0 ? 0 : ~(~0ull << to);
  return fromMask & toMask;
}

// Bit i of bits lands on pixels[at + i]; only set bits are written.
void blitBits(Color* pixels, int64_t at, uint64_t bits, Color c) {
  for (; bits; bits &= bits - 1) pixels[at + __builtin_ctzll(bits)] = c;
}

#if BRISOMEL_X86_STORES
// Bit rows rowFrom..rowTo of letters whose letterColumns lie on the surface,
// bit i of bit row rowFrom landing at column pen - 1 + i of the pixel row firstRow.
[[gnu::target("avx512f")]] void blitLettersAvx512(Color* firstRow, int64_t stride,
                                                  int32_t rowFrom, int32_t rowTo,
                                                  const Letter* line, int32_t count, Color c) {
  const __m512i color = _mm512_set1_epi32(static_cast<int>(c));
  for (int32_t i = 0; i < count; ++i) {
    const Glyph& g = *line[i].glyph;
    const int32_t from = std::max(g.firstRow, rowFrom), to = std::min(g.lastRow, rowTo);
    Color* at = firstRow + (from - rowFrom) * stride + line[i].pen - 1;
    for (int32_t r = from; r <= to; ++r, at += stride) {
      const uint32_t bits = line[i].rows[r];
      _mm512_mask_storeu_epi32(at, static_cast<__mmask16>(bits), color);
      if (bits >> 16) _mm512_mask_storeu_epi32(at + 16, static_cast<__mmask16>(bits >> 16), color);
    }
  }
}

// The same for letters that may reach past the left or right edge (the help
// overlay's lines start at pen 0, their edge at column -1; labels near the
// sides): each letter's bits are cut to the surface's columns and shifted to
// start at its first column on it, so no store reaches outside the row.
[[gnu::target("avx512f")]] void blitLettersClippedAvx512(Color* firstRow, int64_t stride, int64_t width,
                                                         int32_t rowFrom, int32_t rowTo, const Letter* line,
                                                         int32_t count, Color c) {
  const __m512i color = _mm512_set1_epi32(static_cast<int>(c));
  for (int32_t i = 0; i < count; ++i) {
    const Glyph& g = *line[i].glyph;
    const int64_t left = line[i].pen - 1;  // the column of bit 0
    const auto inside = static_cast<uint32_t>(columnsInside(width, left));
    if (inside == 0) continue;
    const int64_t start = std::max<int64_t>(left, 0);
    const auto cut = static_cast<uint32_t>(start - left);  // bits left of column 0, 0 .. 31
    const int32_t from = std::max(g.firstRow, rowFrom), to = std::min(g.lastRow, rowTo);
    Color* at = firstRow + (from - rowFrom) * stride + start;
    for (int32_t r = from; r <= to; ++r, at += stride) {
      const uint32_t bits = (line[i].rows[r] & inside) >> cut;
      _mm512_mask_storeu_epi32(at, static_cast<__mmask16>(bits), color);
      if (bits >> 16) _mm512_mask_storeu_epi32(at + 16, static_cast<__mmask16>(bits >> 16), color);
    }
  }
}

[[gnu::target("avx2")]] void blitLettersAvx2(Color* firstRow, int64_t stride,
                                             int32_t rowFrom, int32_t rowTo,
                                             const Letter* line, int32_t count, Color c) {
  const __m256i color = _mm256_set1_epi32(static_cast<int>(c));
  const __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  for (int32_t i = 0; i < count; ++i) {
    const Glyph& g = *line[i].glyph;
    const int32_t from = std::max(g.firstRow, rowFrom), to = std::min(g.lastRow, rowTo);
    Color* at = firstRow + (from - rowFrom) * stride + line[i].pen - 1;
    for (int32_t r = from; r <= to; ++r, at += stride) {
      const uint32_t bits = line[i].rows[r];
      for (int32_t k = 0; k < letterColumns && (bits >> k) != 0; k += 8) {
        const __m256i eight = _mm256_set1_epi32(static_cast<int>((bits >> k) & 0xFF));
        const __m256i mask = _mm256_cmpeq_epi32(_mm256_and_si256(eight, lanes), lanes);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(at + k), mask, color);
      }
    }
  }
}

// blitLettersClippedAvx512 with AVX2's eight-lane stores.
[[gnu::target("avx2")]] void blitLettersClippedAvx2(Color* firstRow, int64_t stride, int64_t width,
                                                    int32_t rowFrom, int32_t rowTo, const Letter* line,
                                                    int32_t count, Color c) {
  const __m256i color = _mm256_set1_epi32(static_cast<int>(c));
  const __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  for (int32_t i = 0; i < count; ++i) {
    const Glyph& g = *line[i].glyph;
    const int64_t left = line[i].pen - 1;  // the column of bit 0
    const auto inside = static_cast<uint32_t>(columnsInside(width, left));
    if (inside == 0) continue;
    const int64_t start = std::max<int64_t>(left, 0);
    const auto cut = static_cast<uint32_t>(start - left);  // bits left of column 0, 0 .. 31
    const int32_t from = std::max(g.firstRow, rowFrom), to = std::min(g.lastRow, rowTo);
    Color* at = firstRow + (from - rowFrom) * stride + start;
    for (int32_t r = from; r <= to; ++r, at += stride) {
      const uint32_t bits = (line[i].rows[r] & inside) >> cut;
      for (int32_t k = 0; k < letterColumns && (bits >> k) != 0; k += 8) {
        const __m256i eight = _mm256_set1_epi32(static_cast<int>((bits >> k) & 0xFF));
        const __m256i mask = _mm256_cmpeq_epi32(_mm256_and_si256(eight, lanes), lanes);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(at + k), mask, color);
      }
    }
  }
}
#endif

GlyphBlit pickGlyphBlit() {
#if BRISOMEL_X86_STORES
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return GlyphBlit::Avx512;
  if (__builtin_cpu_supports("avx2")) return GlyphBlit::Avx2;
#endif
  return GlyphBlit::Portable;
}

uint64_t columnsInside(const Surface& s, int64_t first) { return columnsInside(s.width, first); }

// Writes the masks' rows with their top row at y - 1, clipped to the surface,
// and leaves the masks empty.
void flushMasks(RowMasks& m, Surface& s, int32_t y, Color c) {
  if (m.lastRow < 0) return;  // nothing was added, or only blanks
  const int32_t words = (m.used + 63) / 64;
  uint64_t inside[maskWords];
  for (int32_t w = 0; w < words; ++w) inside[w] = columnsInside(s, m.left + 64 * w);
  for (int32_t r = m.firstRow; r <= m.lastRow; ++r) {
    const int64_t row = static_cast<int64_t>(y) + r - 1;
    if (row < firstDrawRow(s) || row >= endDrawRow(s)) continue;
    for (int32_t w = 0; w < words; ++w) {
      blitBits(rowStart(s, row), m.left + 64 * w, m.bits[w][r] & inside[w], c);
    }
  }
  for (int32_t w = 0; w <= words; ++w) {
    std::fill(m.bits[w] + m.firstRow, m.bits[w] + m.lastRow + 1, 0);
  }
  m.used = 0;
  m.firstRow = cellRows;
  m.lastRow = -1;
}

// ORs the bit rows of a glyph into the masks with its pen at column pen,
// drawing what the masks hold first when it does not fit.
void addToMasks(RowMasks& m, Surface& s, int64_t pen, int32_t y, const Glyph& g, const uint32_t* rows, Color c) {
  int64_t offset = pen - 1 - m.left;
  if (m.used == 0 || offset < 0 || offset + letterColumns > maskColumns) {
    if (m.used > 0) flushMasks(m, s, y, c);
    m.left = pen - 1;
    offset = 0;
  }
  const auto word = static_cast<int32_t>(offset >> 6);
  const auto shift = static_cast<int32_t>(offset & 63);
  uint64_t* low = m.bits[word];
  uint64_t* high = m.bits[word + 1];
  for (int32_t r = g.firstRow; r <= g.lastRow; ++r) {
    const uint64_t bits = rows[r];
    low[r] |= bits << shift;
    high[r] |= bits >> 1 >> (63 - shift);  // what spills past the word
  }
  m.used = std::max(m.used, static_cast<int32_t>(offset) + letterColumns);
  m.firstRow = std::min(m.firstRow, g.firstRow);
  m.lastRow = std::max(m.lastRow, g.lastRow);
}

//-----------------------------------------------------------------------------
// [SECTION] Batching and drawing a line's letters
//-----------------------------------------------------------------------------

// Draws `count` letters of a line whose top is y. Reads no state but the
// glyph blit's choice: the save worker draws labels too (drawText).
void drawLine(Surface& s, int32_t y, Color c, const Letter* line, int32_t count) {
  if (count == 0) return;
  // The box every batched letter's rows and columns lie in.
  int64_t left = INT64_MAX, right = INT64_MIN;
  int32_t rowFrom = cellRows, rowTo = -1;
  for (int32_t i = 0; i < count; ++i) {
    left = std::min(left, line[i].pen - 1);
    right = std::max(right, line[i].pen - 1 + letterColumns);
    rowFrom = std::min(rowFrom, line[i].glyph->firstRow);
    rowTo = std::max(rowTo, line[i].glyph->lastRow);
  }
  const int64_t top = static_cast<int64_t>(y) - 1;  // the surface row of bit row 0
  rowFrom = static_cast<int32_t>(std::clamp<int64_t>(firstDrawRow(s) - top, rowFrom, cellRows));
  rowTo = static_cast<int32_t>(std::clamp<int64_t>(endDrawRow(s) - 1 - top, -1, rowTo));
  if (rowFrom > rowTo) return;  // above or below the surface
  // Within the surface's columns, every row on it is drawn without clipping.
  [[maybe_unused]] const bool inside = left >= 0 && right <= s.width;
#if BRISOMEL_X86_STORES
  if (inside && letters->blit == GlyphBlit::Avx512) {
    blitLettersAvx512(rowStart(s, top + rowFrom), s.width, rowFrom, rowTo, line, count, c);
    return;
  }
  if (inside && letters->blit == GlyphBlit::Avx2) {
    blitLettersAvx2(rowStart(s, top + rowFrom), s.width, rowFrom, rowTo, line, count, c);
    return;
  }
  // A line across the left or right edge: the help overlay's, whose first
  // letter's edge starts at column -1, and labels near the sides.
  if (letters->blit == GlyphBlit::Avx512) {
    blitLettersClippedAvx512(rowStart(s, top + rowFrom), s.width, s.width, rowFrom, rowTo, line, count, c);
    return;
  }
  if (letters->blit == GlyphBlit::Avx2) {
    blitLettersClippedAvx2(rowStart(s, top + rowFrom), s.width, s.width, rowFrom, rowTo, line, count, c);
    return;
  }
#endif
  RowMasks masks;
  for (int32_t i = 0; i < count; ++i) addToMasks(masks, s, line[i].pen, y, *line[i].glyph, line[i].rows, c);
  flushMasks(masks, s, y, c);
}

}  // namespace

// Draws the batched letters of a line whose top is y, and empties the batch.
void flushLetterBatch(Surface& s, int32_t y, Color c) {
  const int32_t count = letters->batchCount;
  letters->batchCount = 0;
  drawLine(s, y, c, letters->batch, count);
}

void batchLetter(Surface& s, int64_t pen, int32_t y, const Glyph& g, const uint32_t* rows, Color c) {
  if (g.lastRow < 0) return;  // a blank
  if (letters->batchCount == letterBatchCapacity) flushLetterBatch(s, y, c);
  letters->batch[letters->batchCount++] = {&g, rows, pen};
}

//-----------------------------------------------------------------------------
// [SECTION] Three-letter glyphs
//-----------------------------------------------------------------------------

namespace {

// The glyph of letters a, b and c side by side, if it fits in one letter's columns.
bool joinGlyphs(const Glyph& a, const Glyph& b, const Glyph& c, Glyph& out) {
  const Glyph* parts[3] = {&a, &b, &c};
  out = Glyph{};
  out.used = true;
  out.firstRow = cellRows;
  int32_t shift = 0;
  for (const Glyph* g : parts) {
    for (int32_t r = g->firstRow; r <= g->lastRow; ++r) {
      const uint64_t bits = static_cast<uint64_t>(g->fill[r]) << shift;
      if (bits >> letterColumns) return false;
      out.fill[r] |= static_cast<uint32_t>(bits);
    }
    if (g->lastRow >= g->firstRow) {
      out.firstRow = std::min(out.firstRow, g->firstRow);
      out.lastRow = std::max(out.lastRow, g->lastRow);
    }
    shift += g->advance;
    if (shift >= letterColumns) return false;
  }
  out.advance = shift;
  return true;
}

// The three-letter glyph of the letters at p, or null.
const Glyph* threeLetterGlyph(const char* p, const char* end) {
  if (end - p < 3) return nullptr;
  const ThreeLetterGlyphs& t = letters->threeLetters;
  const int32_t a = t.letterIndex[static_cast<unsigned char>(p[0])];
  const int32_t b = t.letterIndex[static_cast<unsigned char>(p[1])];
  const int32_t c = t.letterIndex[static_cast<unsigned char>(p[2])];
  if ((a | b | c) < 0) return nullptr;
  const int32_t k = (a * numberLetterCount + b) * numberLetterCount + c;
  return t.usable[k] ? &t.glyphs[k] : nullptr;
}

}  // namespace

void makeThreeLetterGlyphs() {
  ThreeLetterGlyphs& t = letters->threeLetters;
  std::fill(t.letterIndex, t.letterIndex + 256, static_cast<int8_t>(-1));
  const Glyph* single[numberLetterCount];
  for (int32_t i = 0; i < numberLetterCount; ++i) {
    const auto letter = static_cast<unsigned char>(numberLetters[i]);
    t.letterIndex[letter] = static_cast<int8_t>(i);
    single[i] = &findIn(letters->labelGlyphs, letter);
  }
  for (int32_t k = 0; k < threeLetterCount; ++k) {
    const int32_t a = k / (numberLetterCount * numberLetterCount);
    const int32_t b = k / numberLetterCount % numberLetterCount, c = k % numberLetterCount;
    t.usable[k] = joinGlyphs(*single[a], *single[b], *single[c], t.glyphs[k]);
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing and measuring text
//-----------------------------------------------------------------------------

uint32_t decodeUtf8(const char*& p, const char* end) {
  auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(p[i])); };
  uint32_t b0 = byte(0);
  int length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
  if (p + length > end) length = 1;
  uint32_t cp = length == 1 ? b0 : b0 & (0x7F >> length);
  for (int i = 1; i < length; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  p += length;
  return cp;
}

const Glyph& findGlyph(TextStyle style, uint32_t cp) { return findIn(cacheOf(style), cp); }

bool labelOfNumberLetters(const char* utf8, int32_t length) {
  const ThreeLetterGlyphs& t = letters->threeLetters;
  for (int32_t i = 0; i < length; ++i) {
    if (t.letterIndex[static_cast<unsigned char>(utf8[i])] < 0) return false;
  }
  return true;
}

void openLetters() {
  void* memory = allocateLarge(sizeof(LetterState));
  letters = memory ? new (memory) LetterState() : new LetterState();
  lettersInLargeMemory = memory != nullptr;
  letters->blit = pickGlyphBlit();
}

void closeLetters() {
  if (!letters) return;
  if (lettersInLargeMemory) {
    letters->~LetterState();
    std::free(letters);
  } else {
    delete letters;
  }
  letters = nullptr;
}

bool forceGlyphBlit(GlyphBlit blit) {
  if (!letters) return false;
  if (blit != GlyphBlit::Portable) {
#if BRISOMEL_X86_STORES
    const bool has = blit == GlyphBlit::Avx512 ? __builtin_cpu_supports("avx512f")
                                               : __builtin_cpu_supports("avx2");
    if (!has) return false;
#else
    return false;
#endif
  }
  letters->blit = blit;
  return true;
}

int32_t drawText(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length,
                 TextStyle style, Color color) {
  const char* p = utf8;
  const char* end = utf8 + length;
  int64_t pen = x;
  GlyphCache& cache = cacheOf(style);
  // A batch of its own, not the debug text's: labels are drawn on the save
  // worker too.
  Letter line[letterBatchCapacity];
  int32_t count = 0;
  while (p < end) {
    const Glyph* g = style == TextStyle::Label ? threeLetterGlyph(p, end) : nullptr;
    if (g) {
      p += 3;
    } else {
      g = &nextLetter(cache, p, end);
    }
    if (g->lastRow >= 0) {  // not a blank
      if (count == letterBatchCapacity) {
        drawLine(s, y, color, line, count);
        count = 0;
      }
      line[count++] = {g, g->fill, pen};
    }
    pen += g->advance;
  }
  drawLine(s, y, color, line, count);
  return static_cast<int32_t>(pen - x);
}

void textPenRange(const char* utf8, int32_t length, TextStyle style, int64_t& least, int64_t& greatest) {
  // Letter by letter: a label's three-letter glyph advances as far as its
  // three letters and starts where the first does.
  GlyphCache& cache = cacheOf(style);
  const char* p = utf8;
  const char* end = utf8 + length;
  int64_t pen = 0;
  least = greatest = 0;
  while (p < end) {
    least = std::min(least, pen);
    greatest = std::max(greatest, pen);
    pen += nextLetter(cache, p, end).advance;
  }
}

}  // namespace plat
