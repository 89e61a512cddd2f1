// glyphs.h - what the text files share, and nothing outside text/ includes:
// the glyph record, the glyph caches' lookup, and the letter batch that labels
// and debug text both draw through (the files are listed in text.h).
#pragma once

#include <cstdint>

#include "text.h"

namespace plat {

constexpr int32_t fontPixels = 16;          // the face's pixel size: one line of text
constexpr int32_t cellRows = textCellRows;  // y = -1 .. 16 around a 16-px line, for the edge

// A glyph as bit rows: bit (x + 1) of row (y + 1) is the pixel at
// (pen + x, top + y), so a row spans letterColumns columns from pen - 1.
struct Glyph {
  uint32_t codepoint = 0;
  bool used = false;
  int32_t advance = 0;
  int32_t firstRow = 0;  // rows firstRow..lastRow hold every fill and edge bit
  int32_t lastRow = -1;
  uint32_t fill[cellRows] = {};
  uint32_t edge[cellRows] = {};
};
static_assert(sizeof(uint32_t) * 8 == letterColumns, "a glyph's bit row is one letter wide");

// What formatted numbers and labels are made of.
constexpr const char* numberLetters = "0123456789-, ";

uint32_t decodeUtf8(const char*& p, const char* end);  // the code point at p; moves p past it
inline bool isBlank(uint32_t cp) { return cp == ' ' || cp == 0x3000; }  // spaces draw nothing

// --- fonts.cpp ---------------------------------------------------------------------------
// Renders cp from the open face into g (bold: emboldened by a pixel, for labels).
void renderGlyph(Glyph& g, uint32_t cp, bool bold);

// --- letters.cpp -------------------------------------------------------------------------
void openLetters();       // makes the glyph caches and picks the glyph blit
void closeLetters();      // frees them
void makeThreeLetterGlyphs();  // once the face is checked: makes the three-letter glyphs
// The glyph of cp in style's cache, rendered the first time it is asked for.
const Glyph& findGlyph(TextStyle style, uint32_t cp);
// Adds one letter (its fill or its edge rows) of a line whose top is y to the
// letter batch, and draws the batched letters of that line (emptying the
// batch); both draw onto s in colour c.
void batchLetter(Surface& s, int64_t pen, int32_t y, const Glyph& g, const uint32_t* rows, Color c);
void flushLetterBatch(Surface& s, int32_t y, Color c);

// --- glyph_blits.cpp ---------------------------------------------------------------------
// A letter of a line waiting to be drawn: its fill or edge rows at its pen.
struct Letter {
  const Glyph* glyph;
  const uint32_t* rows;
  int64_t pen;
};
GlyphBlit pickGlyphBlit();                // the fastest the CPU has (openLetters)
bool glyphBlitAvailable(GlyphBlit blit);  // the CPU and this build have it
// Draws `count` letters of a line whose top is y with `blit`. Reads no other
// state: the save worker draws labels too (drawText).
void drawLetterLine(Surface& s, int32_t y, Color c, const Letter* line, int32_t count, GlyphBlit blit);

}  // namespace plat
