// text.cpp - letters: the Japanese face found through fontconfig, glyphs
// rendered once by FreeType into fixed-size bit rows, label and debug-text
// drawing, and the debug-text line list of the help overlay.
//
// Glyphs are 16 px, monochrome and of fixed pitch (8 px half-width, 16 px
// full-width with IPAGothic). Labels are emboldened by one pixel, black, with
// no edge; debug text is regular weight, white, with a one-pixel black edge.
// At start-up the face is checked to draw every letter the toy draws; those
// glyphs are rendered then and kept for the whole run (any other letter the
// first time it is drawn), so drawing text allocates nothing.
//
// NOTE: debug-text lines count bytes as the toy's original Shift-JIS text
// would (1 for ASCII, 2 for the rest), so lines break where they always did.
#include <fontconfig/fontconfig.h>  // Required for: finding the face
#include <ft2build.h>
#include FT_FREETYPE_H              // Required for: rendering glyphs
#include FT_OUTLINE_H               // Required for: FT_Outline_EmboldenXY

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"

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

// Every letter the toy draws: those of the help overlay's lines (a test keeps
// this in step with them) and those numbers and labels are made of. The face
// must draw each of them.
const char lettersDrawn[] =
    " ./0123456789AFZgjnpx-,→　。（）"
    "いえかがきくしすってでどなにのはぱべほらりるを"
    "ウカコスダトプヘムラルン"
    "保倍像切加動反増壁変大存射少後押描時景更替最消減点率生画短移等総背色透過間";

namespace {

constexpr int32_t fontPixels = 16;
constexpr int32_t cellRows = textCellRows;  // y = -1 .. 16 around a 16-px line, for the edge
constexpr int32_t glyphCapacity = 1024;
constexpr int32_t debugLineBytes = 254;
constexpr int32_t debugMaxLines = 80;

// Bit (x + 1) of row (y + 1) is the pixel at (pen + x, top + y).
struct Glyph {
  uint32_t codepoint = 0;
  bool used = false;
  int32_t advance = 0;
  int32_t firstRow = 0;  // rows firstRow..lastRow hold every fill and edge bit
  int32_t lastRow = -1;
  uint32_t fill[cellRows] = {};
  uint32_t edge[cellRows] = {};
};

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
constexpr int32_t letterBatch = 64;  // letters drawn together

constexpr int32_t numberLetterCount = 13;
constexpr int32_t tripleCount = numberLetterCount * numberLetterCount * numberLetterCount;

// Labels are nearly all number letters, drawn in one colour. Three of them in
// a row are drawn as one made-up glyph, their bit rows OR-ed at their pens,
// which sets exactly the pixels the three would: a label is then about four
// rows of stores deep instead of eleven. Triples too wide for 32 columns stay
// single letters.
struct LabelTriples {
  int8_t letterIndex[256];  // -1 for letters that are not number letters
  Glyph glyphs[tripleCount];
  bool usable[tripleCount];
};

struct DebugLine {
  uint32_t codepoints[debugLineBytes];
  int32_t count;
  int32_t bytes;
  int32_t width;
};

struct TextState {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int32_t baseline = 14;  // rows from the top of a line down to the baseline
  GlyphCache labelGlyphs{true, {}, {}};
  GlyphCache debugGlyphs{false, {}, {}};
  DebugLine lines[debugMaxLines];
  int32_t lineCount = 0;   // lines in use, the current (last) one included
  bool textAdded = false;
  RowMasks masks;
  LetterStores stores = LetterStores::Bitwise;
  Letter letters[letterBatch] = {};
  int32_t letterCount = 0;
  LabelTriples triples;
};

TextState* text = nullptr;  // made by openFonts, freed by closeFonts

// What formatted numbers and labels are made of.
constexpr const char* numberLetters = "0123456789-, ";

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

bool isBlank(uint32_t cp) { return cp == ' ' || cp == 0x3000; }  // spaces draw nothing

// Where fontconfig found a face, and whether it says the face covers Japanese.
struct FontCandidate {
  std::string file;
  int index = 0;
  bool japanese = false;
};

// Asks fontconfig for the best match of a pattern; no file when none is found.
FontCandidate matchFont(const char* pattern) {
  FontCandidate c;
  FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (!want) return c;
  FcConfigSubstitute(nullptr, want, FcMatchPattern);
  FcDefaultSubstitute(want);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, want, &result);
  FcChar8* path = nullptr;
  if (found && FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch) {
    c.file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(found, FC_INDEX, 0, &c.index) != FcResultMatch) c.index = 0;
    FcLangSet* langs = nullptr;
    c.japanese = FcPatternGetLangSet(found, FC_LANG, 0, &langs) == FcResultMatch &&
                 FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
  }
  if (found) FcPatternDestroy(found);
  FcPatternDestroy(want);
  return c;
}

enum class FaceVerdict { Usable, NotJapanese, Damaged };

// What is wrong with a face that cannot be used: the text of its line.
struct FaceProblem {
  char text[160] = "";
};

// The first letter of lettersDrawn for which `bad` holds, as " \"X\"" in problem.
template <typename Bad>
bool findBadLetter(const char* what, Bad bad, FaceProblem& problem) {
  const char* end = lettersDrawn + std::strlen(lettersDrawn);
  for (const char* p = lettersDrawn; p < end;) {
    const char* letter = p;
    if (!bad(decodeUtf8(p, end))) continue;
    std::snprintf(problem.text, sizeof problem.text, "%s \"%.*s\"", what,
                  static_cast<int>(p - letter), letter);
    return true;
  }
  return false;
}

const Glyph& findGlyph(GlyphCache& cache, uint32_t cp);

// Opens the face and checks that it draws every letter the toy draws, the
// number letters bold as well; they are rendered and kept for the run. A
// face that lacks letters is someone else's unless fontconfig says it covers
// Japanese; then, as when it cannot be read or draws a letter empty, it is
// damaged or incomplete.
FaceVerdict loadFace(const FontCandidate& c, FaceProblem& problem) {
  FT_Face face = nullptr;
  if (FT_New_Face(text->library, c.file.c_str(), c.index, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, fontPixels) != 0) {
    if (face) FT_Done_Face(face);
    std::snprintf(problem.text, sizeof problem.text, "FreeType cannot read it");
    return c.japanese ? FaceVerdict::Damaged : FaceVerdict::NotJapanese;
  }
  auto lacks = [&](uint32_t cp) { return FT_Get_Char_Index(face, cp) == 0; };
  if (findBadLetter("it has no letter", lacks, problem)) {
    FT_Done_Face(face);
    return c.japanese ? FaceVerdict::Damaged : FaceVerdict::NotJapanese;
  }
  text->face = face;
  text->baseline = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
  text->baseline = std::clamp(text->baseline, 1, fontPixels);
  auto drawsEmpty = [](uint32_t cp) {
    const bool numberLetter = cp < 128 && std::strchr(numberLetters, static_cast<int>(cp));
    return !isBlank(cp) && (findGlyph(text->debugGlyphs, cp).lastRow < 0 ||
                            (numberLetter && findGlyph(text->labelGlyphs, cp).lastRow < 0));
  };
  if (findBadLetter("it draws nothing for", drawsEmpty, problem)) return FaceVerdict::Damaged;
  return FaceVerdict::Usable;
}

void renderGlyph(Glyph& g, uint32_t cp, bool bold) {
  g.codepoint = cp;
  g.used = true;
  FT_Face face = text->face;
  FT_Int32 flags = FT_LOAD_TARGET_MONO | (bold ? FT_LOAD_NO_BITMAP : 0);
  if (FT_Load_Char(face, cp, flags) != 0) return;
  FT_GlyphSlot slot = face->glyph;
  g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
  if (bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
  const FT_Bitmap& bm = slot->bitmap;
  for (unsigned row = 0; row < bm.rows; ++row) {
    int32_t y = text->baseline - slot->bitmap_top + static_cast<int32_t>(row);
    if (y < 0 || y >= fontPixels) continue;
    const unsigned char* bits = bm.buffer + static_cast<int64_t>(row) * bm.pitch;
    for (unsigned col = 0; col < bm.width; ++col) {
      int32_t x = slot->bitmap_left + static_cast<int32_t>(col);
      if (x < 0 || x > 29 || !(bits[col >> 3] & (0x80 >> (col & 7)))) continue;
      g.fill[y + 1] |= 1u << (x + 1);
    }
  }
  for (int32_t r = 0; r < cellRows; ++r) {
    uint32_t around = g.fill[r] | (r > 0 ? g.fill[r - 1] : 0) | (r + 1 < cellRows ? g.fill[r + 1] : 0);
    g.edge[r] = (around | (around << 1) | (around >> 1)) & ~g.fill[r];
  }
  for (int32_t r = 0; r < cellRows; ++r) {
    if ((g.fill[r] | g.edge[r]) == 0) continue;
    if (g.lastRow < 0) g.firstRow = r;
    g.lastRow = r;
  }
}

const Glyph& findGlyph(GlyphCache& cache, uint32_t cp) {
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
  return cache.slots[at];  // full: a wrong glyph rather than a crash
}

// The glyph of the letter at p, which moves past it; ASCII letters, always
// warm for labels, skip the lookup.
const Glyph& nextLetter(GlyphCache& cache, const char*& p, const char* end) {
  const auto byte = static_cast<unsigned char>(*p);
  if (byte < 0x80 && cache.ascii[byte]) {
    ++p;
    return *cache.ascii[byte];
  }
  return findGlyph(cache, decodeUtf8(p, end));
}

// --- Drawing letters -------------------------------------------------------------
// The letters of a line are queued and drawn together. When the whole line
// lies on the surface and the CPU has masked stores (AVX-512 or AVX2, chosen
// at start-up), each row of a letter is one or two stores that write exactly
// its set pixels. Elsewhere the line is OR-ed into 64-pixel words and
// each word written bit by bit, so that the loops per pixel run over whole
// rows of text instead of a few pixels of one letter.

// Bit i of bits lands on to[i]; only set bits are written.
void storeBitwise(Color* pixels, int64_t at, uint64_t bits, Color c) {
  for (; bits; bits &= bits - 1) pixels[at + __builtin_ctzll(bits)] = c;
}

#if BRISOMEL_X86_STORES
// Bit rows rowFrom..rowTo of letters whose 32 columns lie on the surface,
// bit i of bit row rowFrom landing at column pen - 1 + i of the pixel row firstRow.
[[gnu::target("avx512f")]] void storeLettersAvx512(Color* firstRow, int64_t stride,
                                                   int32_t rowFrom, int32_t rowTo,
                                                   const Letter* letters, int32_t count, Color c) {
  const __m512i color = _mm512_set1_epi32(static_cast<int>(c));
  for (int32_t i = 0; i < count; ++i) {
    const Glyph& g = *letters[i].glyph;
    const int32_t from = std::max(g.firstRow, rowFrom), to = std::min(g.lastRow, rowTo);
    Color* at = firstRow + (from - rowFrom) * stride + letters[i].pen - 1;
    for (int32_t r = from; r <= to; ++r, at += stride) {
      const uint32_t bits = letters[i].rows[r];
      _mm512_mask_storeu_epi32(at, static_cast<__mmask16>(bits), color);
      if (bits >> 16) _mm512_mask_storeu_epi32(at + 16, static_cast<__mmask16>(bits >> 16), color);
    }
  }
}

[[gnu::target("avx2")]] void storeLettersAvx2(Color* firstRow, int64_t stride,
                                              int32_t rowFrom, int32_t rowTo,
                                              const Letter* letters, int32_t count, Color c) {
  const __m256i color = _mm256_set1_epi32(static_cast<int>(c));
  const __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  for (int32_t i = 0; i < count; ++i) {
    const Glyph& g = *letters[i].glyph;
    const int32_t from = std::max(g.firstRow, rowFrom), to = std::min(g.lastRow, rowTo);
    Color* at = firstRow + (from - rowFrom) * stride + letters[i].pen - 1;
    for (int32_t r = from; r <= to; ++r, at += stride) {
      const uint32_t bits = letters[i].rows[r];
      for (int32_t k = 0; k < 32 && (bits >> k) != 0; k += 8) {
        const __m256i eight = _mm256_set1_epi32(static_cast<int>((bits >> k) & 0xFF));
        const __m256i mask = _mm256_cmpeq_epi32(_mm256_and_si256(eight, lanes), lanes);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(at + k), mask, color);
      }
    }
  }
}
#endif

LetterStores pickLetterStores() {
#if BRISOMEL_X86_STORES
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return LetterStores::Avx512;
  if (__builtin_cpu_supports("avx2")) return LetterStores::Avx2;
#endif
  return LetterStores::Bitwise;
}

// The bits of a word whose column, first + bit, lies on the surface.
uint64_t columnsInside(const Surface& s, int64_t first) {
  const int64_t from = -first, to = s.width - first;
  const uint64_t fromMask = from <= 0 ? ~0ull : from >= 64 ? 0 : ~0ull << from;
  const uint64_t toMask = to >= 64 ? ~0ull : to <= 0 ? 0 : ~(~0ull << to);
  return fromMask & toMask;
}

// Draws the bit rows of a glyph with its pen at column pen and its line top
// at y, clipped to the surface, bit by bit.
void storeClipped(Surface& s, int64_t pen, int32_t y, const Glyph& g, const uint32_t* rows, Color c) {
  const int64_t left = pen - 1;                    // the column of bit 0
  const int64_t top = static_cast<int64_t>(y) - 1;  // the surface row of bit row 0
  const auto inside = static_cast<uint32_t>(columnsInside(s, left));
  const auto rowFrom =
      static_cast<int32_t>(std::clamp<int64_t>(firstDrawRow(s) - top, g.firstRow, cellRows));
  const auto rowTo =
      static_cast<int32_t>(std::clamp<int64_t>(endDrawRow(s) - 1 - top, -1, g.lastRow));
  for (int32_t r = rowFrom; r <= rowTo; ++r) {
    storeBitwise(rowStart(s, top + r), left, rows[r] & inside, c);
  }
}

// Writes the masks' rows with their top row at y - 1, clipped to the surface,
// and leaves the masks empty.
void flushMasks(Surface& s, int32_t y, Color c) {
  RowMasks& m = text->masks;
  if (m.lastRow < 0) return;  // nothing was added, or only blanks
  const int32_t words = (m.used + 63) / 64;
  uint64_t inside[maskWords];
  for (int32_t w = 0; w < words; ++w) inside[w] = columnsInside(s, m.left + 64 * w);
  for (int32_t r = m.firstRow; r <= m.lastRow; ++r) {
    const int64_t row = static_cast<int64_t>(y) + r - 1;
    if (row < firstDrawRow(s) || row >= endDrawRow(s)) continue;
    for (int32_t w = 0; w < words; ++w) {
      storeBitwise(rowStart(s, row), m.left + 64 * w, m.bits[w][r] & inside[w], c);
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
void addToMasks(Surface& s, int64_t pen, int32_t y, const Glyph& g, const uint32_t* rows, Color c) {
  RowMasks& m = text->masks;
  int64_t offset = pen - 1 - m.left;
  if (m.used == 0 || offset < 0 || offset + 32 > maskColumns) {
    if (m.used > 0) flushMasks(s, y, c);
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
  m.used = std::max(m.used, static_cast<int32_t>(offset) + 32);
  m.firstRow = std::min(m.firstRow, g.firstRow);
  m.lastRow = std::max(m.lastRow, g.lastRow);
}

// Draws the queued letters of a line whose top is y, and empties the queue.
void drawQueuedLetters(Surface& s, int32_t y, Color c) {
  const Letter* letters = text->letters;
  const int32_t count = text->letterCount;
  text->letterCount = 0;
  if (count == 0) return;
  // The box every queued letter's rows and 32 columns lie in.
  int64_t left = INT64_MAX, right = INT64_MIN;
  int32_t rowFrom = cellRows, rowTo = -1;
  for (int32_t i = 0; i < count; ++i) {
    left = std::min(left, letters[i].pen - 1);
    right = std::max(right, letters[i].pen - 1 + 32);
    rowFrom = std::min(rowFrom, letters[i].glyph->firstRow);
    rowTo = std::max(rowTo, letters[i].glyph->lastRow);
  }
  const int64_t top = static_cast<int64_t>(y) - 1;  // the surface row of bit row 0
  rowFrom = static_cast<int32_t>(std::clamp<int64_t>(firstDrawRow(s) - top, rowFrom, cellRows));
  rowTo = static_cast<int32_t>(std::clamp<int64_t>(endDrawRow(s) - 1 - top, -1, rowTo));
  if (rowFrom > rowTo) return;  // above or below the surface
  // Within the surface's columns, every row on it is drawn without clipping.
  [[maybe_unused]] const bool inside = left >= 0 && right <= s.width;
#if BRISOMEL_X86_STORES
  if (inside && text->stores == LetterStores::Avx512) {
    storeLettersAvx512(rowStart(s, top + rowFrom), s.width, rowFrom, rowTo, letters, count, c);
    return;
  }
  if (inside && text->stores == LetterStores::Avx2) {
    storeLettersAvx2(rowStart(s, top + rowFrom), s.width, rowFrom, rowTo, letters, count, c);
    return;
  }
#endif
  if (text->stores == LetterStores::Bitwise) {
    for (int32_t i = 0; i < count; ++i) addToMasks(s, letters[i].pen, y, *letters[i].glyph, letters[i].rows, c);
    flushMasks(s, y, c);
  } else {
    for (int32_t i = 0; i < count; ++i) storeClipped(s, letters[i].pen, y, *letters[i].glyph, letters[i].rows, c);
  }
}

// Queues one letter (its fill or its edge rows) of a line whose top is y.
void queueLetter(Surface& s, int64_t pen, int32_t y, const Glyph& g, const uint32_t* rows, Color c) {
  if (g.lastRow < 0) return;  // a blank
  if (text->letterCount == letterBatch) drawQueuedLetters(s, y, c);
  text->letters[text->letterCount++] = {&g, rows, pen};
}

int32_t shiftJisBytes(uint32_t cp) { return cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F) ? 1 : 2; }

void startDebugLine(int32_t maxLines) {
  if (text->lineCount >= maxLines) {
    std::memmove(&text->lines[0], &text->lines[1], sizeof(DebugLine) * static_cast<size_t>(maxLines - 1));
    text->lineCount = maxLines - 1;
  }
  DebugLine& line = text->lines[text->lineCount++];
  line.count = line.bytes = line.width = 0;
}

void appendDebugChar(uint32_t cp, int32_t screenWidth, int32_t maxLines) {
  if (text->lineCount == 0) startDebugLine(maxLines);
  if (cp == '\n') {
    startDebugLine(maxLines);
    return;
  }
  const int32_t width = findGlyph(text->debugGlyphs, cp).advance;
  const int32_t bytes = shiftJisBytes(cp);
  DebugLine* line = &text->lines[text->lineCount - 1];
  if (line->width + width >= screenWidth || line->bytes + bytes > debugLineBytes) {
    startDebugLine(maxLines);
    line = &text->lines[text->lineCount - 1];
  }
  line->codepoints[line->count++] = cp;
  line->bytes += bytes;
  line->width += width;
}

}  // namespace

namespace {

// The glyph of letters a, b and c side by side, if it fits in 32 columns.
bool joinGlyphs(const Glyph& a, const Glyph& b, const Glyph& c, Glyph& out) {
  const Glyph* parts[3] = {&a, &b, &c};
  out = Glyph{};
  out.used = true;
  out.firstRow = cellRows;
  int32_t shift = 0;
  for (const Glyph* g : parts) {
    for (int32_t r = g->firstRow; r <= g->lastRow; ++r) {
      const uint64_t bits = static_cast<uint64_t>(g->fill[r]) << shift;
      if (bits >> 32) return false;
      out.fill[r] |= static_cast<uint32_t>(bits);
    }
    if (g->lastRow >= g->firstRow) {
      out.firstRow = std::min(out.firstRow, g->firstRow);
      out.lastRow = std::max(out.lastRow, g->lastRow);
    }
    shift += g->advance;
    if (shift >= 32) return false;
  }
  out.advance = shift;
  return true;
}

void makeLabelTriples() {
  LabelTriples& t = text->triples;
  std::fill(t.letterIndex, t.letterIndex + 256, static_cast<int8_t>(-1));
  const Glyph* single[numberLetterCount];
  for (int32_t i = 0; i < numberLetterCount; ++i) {
    const auto letter = static_cast<unsigned char>(numberLetters[i]);
    t.letterIndex[letter] = static_cast<int8_t>(i);
    single[i] = &findGlyph(text->labelGlyphs, letter);
  }
  for (int32_t k = 0; k < tripleCount; ++k) {
    const int32_t a = k / (numberLetterCount * numberLetterCount);
    const int32_t b = k / numberLetterCount % numberLetterCount, c = k % numberLetterCount;
    t.usable[k] = joinGlyphs(*single[a], *single[b], *single[c], t.glyphs[k]);
  }
}

// The made-up glyph of the three letters at p, or null.
const Glyph* labelTriple(const char* p, const char* end) {
  if (end - p < 3) return nullptr;
  const LabelTriples& t = text->triples;
  const int32_t a = t.letterIndex[static_cast<unsigned char>(p[0])];
  const int32_t b = t.letterIndex[static_cast<unsigned char>(p[1])];
  const int32_t c = t.letterIndex[static_cast<unsigned char>(p[2])];
  if ((a | b | c) < 0) return nullptr;
  const int32_t k = (a * numberLetterCount + b) * numberLetterCount + c;
  return t.usable[k] ? &t.glyphs[k] : nullptr;
}

}  // namespace

bool openFonts() {
  text = new TextState();
  text->stores = pickLetterStores();
  if (FT_Init_FreeType(&text->library) != 0) {
    std::fprintf(stderr, "brisomel: FreeType could not start\n");
    closeFonts();
    return false;
  }
  FaceVerdict verdict = FaceVerdict::NotJapanese;
  FontCandidate candidate;
  FaceProblem problem;
  if (FcInit()) {
    for (const char* pattern : {"IPAGothic:spacing=mono", "monospace:lang=ja", ":lang=ja"}) {
      candidate = matchFont(pattern);
      if (candidate.file.empty()) continue;
      verdict = loadFace(candidate, problem);
      if (verdict != FaceVerdict::NotJapanese) break;
    }
  }
  if (verdict == FaceVerdict::NotJapanese) {
    std::fprintf(stderr,
                 "brisomel: no Japanese font found; install the package fonts-ipafont-gothic\n");
  } else if (verdict == FaceVerdict::Damaged) {
    std::fprintf(stderr, "brisomel: the font file %s is damaged or incomplete (%s)\n",
                 candidate.file.c_str(), problem.text);
  }
  if (verdict != FaceVerdict::Usable) {
    closeFonts();
    return false;
  }
  // Every letter was rendered by the check, the number letters among them, so
  // a new frame count or life never renders (and allocates) in a frame.
  makeLabelTriples();
  return true;
}

bool forceLetterStores(LetterStores stores) {
  if (!text) return false;
  if (stores != LetterStores::Bitwise) {
#if BRISOMEL_X86_STORES
    const bool has = stores == LetterStores::Avx512 ? __builtin_cpu_supports("avx512f")
                                                     : __builtin_cpu_supports("avx2");
    if (!has) return false;
#else
    return false;
#endif
  }
  text->stores = stores;
  return true;
}

void closeFonts() {
  if (!text) return;
  if (text->face) FT_Done_Face(text->face);
  if (text->library) FT_Done_FreeType(text->library);
  FcFini();  // fontconfig's caches go with the platform; FcInit is cheap on the next start
  delete text;
  text = nullptr;
}

int32_t drawText(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length,
                 TextStyle style, Color color) {
  const char* p = utf8;
  const char* end = utf8 + length;
  int64_t pen = x;
  GlyphCache& cache = style == TextStyle::Label ? text->labelGlyphs : text->debugGlyphs;
  while (p < end) {
    const Glyph* g = style == TextStyle::Label ? labelTriple(p, end) : nullptr;
    if (g) {
      p += 3;
    } else {
      g = &nextLetter(cache, p, end);
    }
    queueLetter(s, pen, y, *g, g->fill, color);
    pen += g->advance;
  }
  drawQueuedLetters(s, y, color);
  return static_cast<int32_t>(pen - x);
}

void textPenRange(const char* utf8, int32_t length, TextStyle style, int64_t& least, int64_t& greatest) {
  // Letter by letter: a label's run of three number letters advances as far
  // as the three and starts where the first does.
  GlyphCache& cache = style == TextStyle::Label ? text->labelGlyphs : text->debugGlyphs;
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

void resetDebugText() {
  text->lineCount = 0;
  text->textAdded = false;
}

void appendDebugText(const char* utf8, int32_t length, int32_t screenWidth, int32_t maxLines) {
  maxLines = std::clamp(maxLines, 1, debugMaxLines);
  const char* p = utf8;
  const char* end = utf8 + length;
  while (p < end) {
    uint32_t cp = decodeUtf8(p, end);
    if (cp == '\t') {
      for (int i = 0; i < 4; ++i) appendDebugChar(' ', screenWidth, maxLines);
    } else {
      appendDebugChar(cp, screenWidth, maxLines);
    }
  }
  text->textAdded = true;
}

void drawDebugText(Surface& s) {
  if (!text->textAdded) return;
  // Line k is drawn at y = 16k, touching rows 16k - 1 .. 16k - 2 + textCellRows.
  forgetCleanRows(s, -1, 16 * static_cast<int64_t>(text->lineCount - 1) + textCellRows - 2);
  // Every edge goes down before any letter, so no edge covers a neighbouring
  // letter, on its own line or the next.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t k = 0; k < text->lineCount; ++k) {
      const DebugLine& line = text->lines[k];
      const Color color = pass == 0 ? makeColor(0, 0, 0) : makeColor(255, 255, 255);
      int64_t pen = 0;
      for (int32_t i = 0; i < line.count; ++i) {
        const Glyph& g = findGlyph(text->debugGlyphs, line.codepoints[i]);
        queueLetter(s, pen, 16 * k, g, pass == 0 ? g.edge : g.fill, color);
        pen += g.advance;
      }
      drawQueuedLetters(s, 16 * k, color);
    }
  }
}

int32_t debugLineCount() { return text ? text->lineCount : 0; }

int32_t debugLineText(int32_t k, uint32_t* out, int32_t capacity) {
  if (!text || k < 0 || k >= text->lineCount) return 0;
  const DebugLine& line = text->lines[k];
  int32_t n = std::min(line.count, capacity);
  std::copy(line.codepoints, line.codepoints + n, out);
  return n;
}

int32_t formatInts(char* out, int32_t capacity, const char* format, const int32_t* args,
                   int32_t argCount) {
  int32_t n = 0, next = 0;
  auto put = [&](char c) {
    if (n < capacity - 1) out[n++] = c;
  };
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 'd') {
      int32_t v = next < argCount ? args[next] : 0;
      ++next;
      ++p;
      char digits[12];
      int32_t d = 0;
      uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
      do { digits[d++] = static_cast<char>('0' + u % 10); u /= 10; } while (u);
      if (v < 0) put('-');
      while (d) put(digits[--d]);
    } else if (p[0] == '%' && p[1] == '%') {
      put('%');
      ++p;
    } else {
      put(*p);
    }
  }
  out[n] = '\0';
  return n;
}

}  // namespace plat
