// letters.cpp - which glyph each letter is: the glyph caches, the
// three-letter glyphs of labels, and drawText, which batches a line's letters
// for the blits (glyph_blits.cpp). Labels and debug text both draw through
// here; the face and glyph rendering are fonts.cpp's.
//
// The letters of a line are batched and drawn together. Nothing here
// allocates after openLetters.
//
// Index of this file:
//   State
//   Glyph caches
//   Batching a line's letters
//   Three-letter glyphs
//   Drawing and measuring text
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>  // Required for: std::char_traits (counting the number letters)

#include "glyphs.h"

namespace plat {
namespace {

// --- State -------------------------------------------------------------------------------

constexpr int32_t glyphCapacity = 1024;

struct GlyphCache {
  bool bold = false;
  const Glyph* ascii[128] = {};  // the slots of ASCII glyphs once rendered: no probing
  Glyph slots[glyphCapacity];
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

// --- Glyph caches ------------------------------------------------------------------------

GlyphCache& cacheOf(TextStyle style) {
  return style == TextStyle::Label ? letters->labelGlyphs : letters->debugGlyphs;
}

const Glyph& findIn(GlyphCache& cache, uint32_t cp) {
  if (cp < 128 && cache.ascii[cp]) return *cache.ascii[cp];
  uint32_t at = (cp * 2654435761u) % glyphCapacity;
  for (int32_t probe = 0; probe < glyphCapacity; ++probe) {
    Glyph& g = cache.slots[(at + static_cast<uint32_t>(probe)) % glyphCapacity];
    if (!g.used) {
      renderGlyph(g, cp, cache.bold);
      g.vectors = glyphVectors(g);
    }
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

// --- Batching a line's letters -----------------------------------------------------------


}  // namespace

// Draws the batched letters of a line whose top is y, and empties the batch.
void flushLetterBatch(Surface& s, int32_t y, Color c) {
  const int32_t count = letters->batchCount;
  letters->batchCount = 0;
  drawLetterLine(s, y, c, letters->batch, count, letters->blit);
}

void batchLetter(Surface& s, int64_t pen, int32_t y, const Glyph& g, const uint32_t* rows, Color c) {
  if (g.lastRow < 0) return;  // a blank
  if (letters->batchCount == letterBatchCapacity) flushLetterBatch(s, y, c);
  letters->batch[letters->batchCount++] = {&g, rows, pen};
}

// --- Three-letter glyphs -----------------------------------------------------------------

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
  out.vectors = glyphVectors(out);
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

// --- Drawing and measuring text ----------------------------------------------------------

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

const Glyph* findMadeGlyph(TextStyle style, uint32_t cp) {
  // The probe of findIn without the ASCII slots, which the frame loop fills
  // as it goes: every slot up to a made glyph's was used before it, and a
  // used slot never changes.
  const GlyphCache& cache = cacheOf(style);
  uint32_t at = (cp * 2654435761u) % glyphCapacity;
  for (int32_t probe = 0; probe < glyphCapacity; ++probe) {
    const Glyph& g = cache.slots[(at + static_cast<uint32_t>(probe)) % glyphCapacity];
    if (!g.used) return nullptr;
    if (g.codepoint == cp) return &g;
  }
  return nullptr;
}

GlyphBlit glyphBlitInUse() { return letters->blit; }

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
  closeScaledLetters();
  if (!letters) return;
  if (lettersInLargeMemory) {
    letters->~LetterState();
    freeLarge(letters);
  } else {
    delete letters;
  }
  letters = nullptr;
}

bool forceGlyphBlit(GlyphBlit blit) {
  if (!letters || !glyphBlitAvailable(blit)) return false;
  letters->blit = blit;
  return true;
}

int32_t drawText(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length,
                 TextStyle style, Color color) {
  if (s.devicePerPicture != 1.0) return drawScaledText(s, x, y, utf8, length, style, color);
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
        drawLetterLine(s, y, color, line, count, letters->blit);
        count = 0;
      }
      line[count++] = {g, g->fill, pen};
    }
    pen += g->advance;
  }
  drawLetterLine(s, y, color, line, count, letters->blit);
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
