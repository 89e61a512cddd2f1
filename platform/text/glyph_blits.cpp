// glyph_blits.cpp - letters onto pixels, with the blit picked for the CPU at
// start-up: AVX2 or AVX-512 vectors, or portable code.
//
// With vectors, each row of a letter is a few whole-vector loads, blends with
// the letter's bits and whole-vector stores, over the vectors its glyph's
// bits span (worked out when the glyph is made). Masked stores would write
// just the set pixels, but they are slow on some CPUs (AMD's); a whole store
// rewrites the pixels it leaves unchanged, all of them on the letter's own
// rows, which only the thread drawing that band writes. Letters across a
// side of the surface are written bit by bit. Without vectors a scale-1 line
// is OR-ed into 64-pixel words and each word written bit by bit, so that the
// loops per pixel run over whole rows of text instead of a few pixels of one
// letter.
#include <algorithm>
#include <bit>
#include <climits>

#include "glyphs.h"

// Vector blits on x86-64 CPUs that have them (chosen at run time); plain
// loads and stores, so AddressSanitizer sees every pixel they touch.
#if defined(__x86_64__) && defined(__GNUC__)
#define BRISOMEL_X86_STORES 1
#include <immintrin.h>  // Required for: AVX2 and AVX-512 vectors
#else
#define BRISOMEL_X86_STORES 0
#endif

namespace plat {
namespace {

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

// A letter's vectors lie on its rows when its first vector starts at column
// 0 or after, and its last ends at the surface's width or before.
bool vectorsInside(int64_t left, VectorSpan v, int64_t width) {
  return left + vectorColumns * v.first >= 0 && left + vectorColumns * v.end <= width;
}

// Bit rows from .. to of a letter (rowWords words each), bit i of row `from`
// landing on column left + i of the pixel row rowZero, cut to columns
// 0 .. width - 1, bit by bit: the letters across a side of the surface.
template <typename Word>
void blitLetterBits(Color* rowZero, int64_t stride, int64_t left, int64_t width, const Word* rows, int32_t rowWords,
                    int64_t from, int64_t to, Color c) {
  constexpr int32_t wordBits = static_cast<int32_t>(8 * sizeof(Word));
  for (int64_t r = from; r <= to; ++r, rowZero += stride) {
    for (int32_t w = 0; w < rowWords; ++w) {
      const uint64_t inside = columnsInside(width, left + wordBits * w);
      blitBits(rowZero, left + wordBits * w, static_cast<uint64_t>(rows[r * rowWords + w]) & inside, c);
    }
  }
}

#if BRISOMEL_X86_STORES
// Rows from .. to of a letter in whole vectors: each vector of its span is
// loaded, blended with the letter's colour where its bits are set, and
// stored whole (masked stores are slow on some CPUs that have them), at[i]
// being column i of row `from`. Every vector lies on the row (vectorsInside).
// The rows are read as bytes, byte k of a row holding the bits of vector k
// (x86 is little-endian).
template <typename Word>
[[gnu::target("avx2"), gnu::always_inline]] inline void blendLetterAvx2(Color* at, int64_t stride, const Word* rows,
                                                                        int32_t rowWords, int64_t from, int64_t to,
                                                                        VectorSpan v, __m256i color) {
  const __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  const auto first = static_cast<uint32_t>(v.first), end = static_cast<uint32_t>(v.end);
  for (int64_t r = from; r <= to; ++r, at += stride) {
    const auto* row = reinterpret_cast<const unsigned char*>(rows + r * rowWords);
    for (uint32_t k = first; k < end; ++k) {
      const __m256i eight = _mm256_set1_epi32(row[k]);
      const __m256i mask = _mm256_cmpeq_epi32(_mm256_and_si256(eight, lanes), lanes);
      auto* p = reinterpret_cast<__m256i*>(at + vectorColumns * k);
      _mm256_storeu_si256(p, _mm256_blendv_epi8(_mm256_loadu_si256(p), color, mask));
    }
  }
}

// One vector of a row: pixels at `at` blended with the colour where the
// word's bits picked by `lane` (one bit a lane) are set.
[[gnu::target("avx2"), gnu::always_inline]] inline void blendVectorAvx2(Color* at, __m256i word, __m256i lane,
                                                                        __m256i color) {
  const __m256i mask = _mm256_cmpeq_epi32(_mm256_and_si256(word, lane), lane);
  auto* p = reinterpret_cast<__m256i*>(at);
  _mm256_storeu_si256(p, _mm256_blendv_epi8(_mm256_loadu_si256(p), color, mask));
}

// Scale-1 rows are one 32-bit word, four vectors: the word is spread over
// the lanes once a row, and each vector of the glyph's span picks its eight
// bits with a constant of its own.
[[gnu::target("avx2"), gnu::always_inline]] inline void blendLetterAvx2(Color* at, int64_t stride, const uint32_t* rows,
                                                                        int32_t, int64_t from, int64_t to,
                                                                        VectorSpan v, __m256i color) {
  const __m256i lanes0 = _mm256_setr_epi32(1 << 0, 1 << 1, 1 << 2, 1 << 3, 1 << 4, 1 << 5, 1 << 6, 1 << 7);
  const __m256i lanes1 = _mm256_slli_epi32(lanes0, 8), lanes2 = _mm256_slli_epi32(lanes0, 16);
  const __m256i lanes3 = _mm256_slli_epi32(lanes0, 24);
  const bool in0 = v.first <= 0 && v.end > 0, in1 = v.first <= 1 && v.end > 1;
  const bool in2 = v.first <= 2 && v.end > 2, in3 = v.first <= 3 && v.end > 3;
  for (int64_t r = from; r <= to; ++r, at += stride) {
    const __m256i word = _mm256_set1_epi32(static_cast<int>(rows[r]));
    if (in0) blendVectorAvx2(at, word, lanes0, color);
    if (in1) blendVectorAvx2(at + vectorColumns, word, lanes1, color);
    if (in2) blendVectorAvx2(at + 2 * vectorColumns, word, lanes2, color);
    if (in3) blendVectorAvx2(at + 3 * vectorColumns, word, lanes3, color);
  }
}

// The same with AVX-512's mask registers on 8-lane vectors: the bits are the mask.
template <typename Word>
[[gnu::target("avx512f,avx512vl"), gnu::always_inline]] inline void blendLetterAvx512(
    Color* at, int64_t stride, const Word* rows, int32_t rowWords, int64_t from, int64_t to, VectorSpan v,
    __m256i color) {
  const auto first = static_cast<uint32_t>(v.first), end = static_cast<uint32_t>(v.end);
  for (int64_t r = from; r <= to; ++r, at += stride) {
    const auto* row = reinterpret_cast<const unsigned char*>(rows + r * rowWords);
    for (uint32_t k = first; k < end; ++k) {
      const auto mask = static_cast<__mmask8>(row[k]);
      auto* p = reinterpret_cast<__m256i*>(at + vectorColumns * k);
      _mm256_storeu_si256(p, _mm256_mask_blend_epi32(mask, _mm256_loadu_si256(p), color));
    }
  }
}

// Bit rows rowFrom..rowTo of a line's letters, bit i of bit row rowFrom
// landing at column pen - 1 + i of the pixel row firstRow; letters across a
// side bit by bit.
#define BRISOMEL_LETTER_LINE(name, isa, blend)                                                                    \
  [[gnu::target(isa)]] void name(Color* firstRow, int64_t stride, int64_t width, int32_t rowFrom,                \
                                 int32_t rowTo, const Letter* line, int32_t count, Color c) {                  \
    const __m256i color = _mm256_set1_epi32(static_cast<int>(c));                                              \
    for (int32_t i = 0; i < count; ++i) {                                                                      \
      const Glyph& g = *line[i].glyph;                                                                         \
      const int32_t from = std::max(g.firstRow, rowFrom), to = std::min(g.lastRow, rowTo);                    \
      const int64_t left = line[i].pen - 1;                                                                    \
      Color* rowZero = firstRow + (from - rowFrom) * stride;                                                   \
      if (vectorsInside(left, g.vectors, width)) {                                                             \
        blend(rowZero + left, stride, line[i].rows, 1, from, to, g.vectors, color);                            \
      } else {                                                                                                 \
        blitLetterBits(rowZero, stride, left, width, line[i].rows, 1, from, to, c);                            \
      }                                                                                                        \
    }                                                                                                          \
  }
BRISOMEL_LETTER_LINE(blitLettersAvx2, "avx2", blendLetterAvx2)
BRISOMEL_LETTER_LINE(blitLettersAvx512, "avx512f,avx512vl", blendLetterAvx512)
#undef BRISOMEL_LETTER_LINE

[[gnu::target("avx2")]] void blendScaledAvx2(Color* at, int64_t stride, const uint64_t* rows, int64_t from,
                                             int64_t to, VectorSpan v, Color c) {
  blendLetterAvx2(at, stride, rows, scaledWords, from, to, v, _mm256_set1_epi32(static_cast<int>(c)));
}

[[gnu::target("avx512f,avx512vl")]] void blendScaledAvx512(Color* at, int64_t stride, const uint64_t* rows,
                                                           int64_t from, int64_t to, VectorSpan v, Color c) {
  blendLetterAvx512(at, stride, rows, scaledWords, from, to, v, _mm256_set1_epi32(static_cast<int>(c)));
}
#endif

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

}  // namespace

VectorSpan glyphVectors(const Glyph& g) {
  uint32_t any = 0;
  for (int32_t r = g.firstRow; r <= g.lastRow; ++r) any |= g.fill[r] | g.edge[r];
  if (any == 0) return {};
  return {static_cast<int8_t>(std::countr_zero(any) / vectorColumns),
          static_cast<int8_t>((31 - std::countl_zero(any)) / vectorColumns + 1)};
}

VectorSpan glyphVectors(const uint64_t* fill, const uint64_t* edge, int32_t firstRow, int32_t lastRow,
                        int32_t words) {
  int32_t first = INT32_MAX, last = -1;  // columns
  for (int32_t r = firstRow; r <= lastRow; ++r) {
    for (int32_t w = 0; w < words; ++w) {
      const uint64_t any = fill[r * scaledWords + w] | (edge ? edge[r * scaledWords + w] : 0);
      if (any == 0) continue;
      first = std::min(first, 64 * w + std::countr_zero(any));
      last = std::max(last, 64 * w + 63 - std::countl_zero(any));
    }
  }
  if (last < 0) return {};
  return {static_cast<int8_t>(first / vectorColumns), static_cast<int8_t>(last / vectorColumns + 1)};
}

GlyphBlit pickGlyphBlit() {
#if BRISOMEL_X86_STORES
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return GlyphBlit::Avx512;
  if (__builtin_cpu_supports("avx2")) return GlyphBlit::Avx2;
#endif
  return GlyphBlit::Portable;
}

bool glyphBlitAvailable(GlyphBlit blit) {
  if (blit == GlyphBlit::Portable) return true;
#if BRISOMEL_X86_STORES
  return blit == GlyphBlit::Avx512 ? __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
                                   : __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

void drawLetterLine(Surface& s, int32_t y, Color c, const Letter* line, int32_t count,
                    [[maybe_unused]] GlyphBlit blit) {
  if (count == 0) return;
  // The rows every batched letter's bits lie in.
  int32_t rowFrom = cellRows, rowTo = -1;
  for (int32_t i = 0; i < count; ++i) {
    rowFrom = std::min(rowFrom, line[i].glyph->firstRow);
    rowTo = std::max(rowTo, line[i].glyph->lastRow);
  }
  const int64_t top = static_cast<int64_t>(y) - 1;  // the surface row of bit row 0
  rowFrom = static_cast<int32_t>(std::clamp<int64_t>(firstDrawRow(s) - top, rowFrom, cellRows));
  rowTo = static_cast<int32_t>(std::clamp<int64_t>(endDrawRow(s) - 1 - top, -1, rowTo));
  if (rowFrom > rowTo) return;  // above or below the surface
#if BRISOMEL_X86_STORES
  if (blit == GlyphBlit::Avx512) {
    blitLettersAvx512(rowStart(s, top + rowFrom), s.width, s.width, rowFrom, rowTo, line, count, c);
    return;
  }
  if (blit == GlyphBlit::Avx2) {
    blitLettersAvx2(rowStart(s, top + rowFrom), s.width, s.width, rowFrom, rowTo, line, count, c);
    return;
  }
#endif
  RowMasks masks;
  for (int32_t i = 0; i < count; ++i) addToMasks(masks, s, line[i].pen, y, *line[i].glyph, line[i].rows, c);
  flushMasks(masks, s, y, c);
}

bool blendScaledLetter([[maybe_unused]] Surface& s, [[maybe_unused]] int64_t bitRowZero,
                       [[maybe_unused]] int64_t left, [[maybe_unused]] const uint64_t* rows,
                       [[maybe_unused]] int64_t from, [[maybe_unused]] int64_t to,
                       [[maybe_unused]] VectorSpan vectors, [[maybe_unused]] Color c, GlyphBlit blit) {
  if (blit == GlyphBlit::Portable) return false;
#if BRISOMEL_X86_STORES
  if (!vectorsInside(left, vectors, s.width)) return false;
  if (from > to) return true;
  Color* at = rowStart(s, bitRowZero + from) + left;
  if (blit == GlyphBlit::Avx512) {
    blendScaledAvx512(at, s.width, rows, from, to, vectors, c);
  } else {
    blendScaledAvx2(at, s.width, rows, from, to, vectors, c);
  }
  return true;
#else
  return false;
#endif
}

}  // namespace plat
