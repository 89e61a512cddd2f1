// glyph_blits.cpp - a line of letters onto pixels, with the blit picked for
// the CPU at start-up: AVX-512 or AVX2 masked stores, or portable code.
//
// When the CPU has masked stores, each row of a letter is one or two stores
// that write exactly its set pixels (at the left and right edges, its bits cut
// to the surface first). Without them the line is OR-ed into 64-pixel words
// and each word written bit by bit, so that the loops per pixel run over
// whole rows of text instead of a few pixels of one letter.
#include <algorithm>

#include "glyphs.h"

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

#if BRISOMEL_X86_STORES
// A letter that may reach past the left or right edge, cut to the surface:
// its bits on it (inside, none when it lies wholly off it), how many bits lie
// left of column 0 (cut, 0 .. 31), its bit rows within rowFrom..rowTo and
// where the first of them lands.
struct ClippedLetter {
  uint32_t inside = 0;
  uint32_t cut = 0;
  int32_t from = 0, to = -1;
  Color* at = nullptr;
};

inline ClippedLetter clipLetter(const Letter& letter, Color* firstRow, int64_t stride, int64_t width,
                                int32_t rowFrom, int32_t rowTo) {
  ClippedLetter l;
  const int64_t left = letter.pen - 1;  // the column of bit 0
  l.inside = static_cast<uint32_t>(columnsInside(width, left));
  if (l.inside == 0) return l;
  const int64_t start = std::max<int64_t>(left, 0);
  l.cut = static_cast<uint32_t>(start - left);
  l.from = std::max(letter.glyph->firstRow, rowFrom);
  l.to = std::min(letter.glyph->lastRow, rowTo);
  l.at = firstRow + (l.from - rowFrom) * stride + start;
  return l;
}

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
    const ClippedLetter l = clipLetter(line[i], firstRow, stride, width, rowFrom, rowTo);
    if (l.inside == 0) continue;
    Color* at = l.at;
    for (int32_t r = l.from; r <= l.to; ++r, at += stride) {
      const uint32_t bits = (line[i].rows[r] & l.inside) >> l.cut;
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
    const ClippedLetter l = clipLetter(line[i], firstRow, stride, width, rowFrom, rowTo);
    if (l.inside == 0) continue;
    Color* at = l.at;
    for (int32_t r = l.from; r <= l.to; ++r, at += stride) {
      const uint32_t bits = (line[i].rows[r] & l.inside) >> l.cut;
      for (int32_t k = 0; k < letterColumns && (bits >> k) != 0; k += 8) {
        const __m256i eight = _mm256_set1_epi32(static_cast<int>((bits >> k) & 0xFF));
        const __m256i mask = _mm256_cmpeq_epi32(_mm256_and_si256(eight, lanes), lanes);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(at + k), mask, color);
      }
    }
  }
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

GlyphBlit pickGlyphBlit() {
#if BRISOMEL_X86_STORES
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return GlyphBlit::Avx512;
  if (__builtin_cpu_supports("avx2")) return GlyphBlit::Avx2;
#endif
  return GlyphBlit::Portable;
}

bool glyphBlitAvailable(GlyphBlit blit) {
  if (blit == GlyphBlit::Portable) return true;
#if BRISOMEL_X86_STORES
  return blit == GlyphBlit::Avx512 ? __builtin_cpu_supports("avx512f") : __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

void drawLetterLine(Surface& s, int32_t y, Color c, const Letter* line, int32_t count,
                    [[maybe_unused]] GlyphBlit blit) {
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
  if (inside && blit == GlyphBlit::Avx512) {
    blitLettersAvx512(rowStart(s, top + rowFrom), s.width, rowFrom, rowTo, line, count, c);
    return;
  }
  if (inside && blit == GlyphBlit::Avx2) {
    blitLettersAvx2(rowStart(s, top + rowFrom), s.width, rowFrom, rowTo, line, count, c);
    return;
  }
  // A line across the left or right edge: the help overlay's, whose first
  // letter's edge starts at column -1, and labels near the sides.
  if (blit == GlyphBlit::Avx512) {
    blitLettersClippedAvx512(rowStart(s, top + rowFrom), s.width, s.width, rowFrom, rowTo, line, count, c);
    return;
  }
  if (blit == GlyphBlit::Avx2) {
    blitLettersClippedAvx2(rowStart(s, top + rowFrom), s.width, s.width, rowFrom, rowTo, line, count, c);
    return;
  }
#endif
  RowMasks masks;
  for (int32_t i = 0; i < count; ++i) addToMasks(masks, s, line[i].pen, y, *line[i].glyph, line[i].rows, c);
  flushMasks(masks, s, y, c);
}

}  // namespace plat
