// glyphs.h - what the text files share, and nothing outside text/ includes:
// the glyph record, the glyph caches' lookup, the letter batch that labels
// and debug text both draw through, and the glyphs of text at a scale (the
// files are listed in text.h).
#pragma once

#include <cstdint>

#include "text.h"

namespace plat {

constexpr int32_t fontPixels = 16;          // the face's pixel size: one line of text
constexpr int32_t cellRows = textCellRows;  // y = -1 .. 16 around a 16-px line, for the edge

// The vector blits write a letter's rows a whole vector of 8 columns at a
// time (each pixel its own or the letter's colour, by its bit): vectors
// first .. end - 1 of its rows, counted from bit 0, are those that hold its
// bits. Worked out once, when the glyph is made.
struct VectorSpan {
  int8_t first = 0;
  int8_t end = 0;
};
constexpr int32_t vectorColumns = 8;

// A glyph as bit rows: bit (x + 1) of row (y + 1) is the pixel at
// (pen + x, top + y), so a row spans letterColumns columns from pen - 1.
struct Glyph {
  uint32_t codepoint = 0;
  bool used = false;
  int32_t advance = 0;
  int32_t firstRow = 0;  // rows firstRow..lastRow hold every fill and edge bit
  int32_t lastRow = -1;
  VectorSpan vectors;    // of fill and edge together (glyphVectors)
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
// What is wrong with a face that cannot be used: the text of its line.
struct FaceProblem {
  char text[160] = "";
};
// The first letter of lettersDrawn for which `bad` holds, as `what "X"` in
// problem; false when there is none.
bool findBadLetter(const char* what, bool (*bad)(uint32_t), FaceProblem& problem);
// The first letter the open face draws empty (the number letters bold as
// well), rendering every letter into the glyph caches; false when none is.
bool findEmptyLetter(FaceProblem& problem);

// --- The face (font_face_posix.cpp: fontconfig, FreeType; font_face_win32.cpp: GDI) -----
// Finds and opens the face and checks it (every letter of lettersDrawn there
// and drawn: findEmptyLetter); false with one line on stderr saying why,
// then closeFace is still called.
bool openFace();
void closeFace();
int32_t faceBaseline();  // rows from the top of a 16-px line down to its baseline, 1 .. 16
// A glyph's 1-bit image as the face renders it: `rows` rows of `width`
// pixels, the top row first, bit 7 of a row's first byte its leftmost pixel.
// The face owns the bits, valid until its next render.
struct GlyphImage {
  const uint8_t* bits = nullptr;
  int32_t pitch = 0;    // bytes from one row to the next
  int32_t width = 0;
  int32_t rows = 0;
  int32_t left = 0;     // the first column, right of the pen
  int32_t top = 0;      // the first row, above the baseline
  int32_t advance = 0;  // to the next pen, in pixels
};
// Renders cp unsmoothed at 16 px, or (scaled) at the size setScaledSize set
// last; boldStrength > 0 emboldens it across by that much (26.6 pixels), each
// face its own way. The advance is filled whenever the face has the glyph;
// false when it has no image.
bool renderFaceGlyph(uint32_t cp, bool scaled, int32_t boldStrength, GlyphImage& out);

// --- letters.cpp -------------------------------------------------------------------------
void openLetters();       // makes the glyph caches and picks the glyph blit
void closeLetters();      // frees them
void makeThreeLetterGlyphs();  // once the face is checked: makes the three-letter glyphs
// The glyph of cp in style's cache, rendered the first time it is asked for.
const Glyph& findGlyph(TextStyle style, uint32_t cp);
// The glyph of cp if it has been rendered, else null; renders nothing, so
// another thread may look up a glyph it knows was made before it was handed
// the text (copyDebugText).
const Glyph* findMadeGlyph(TextStyle style, uint32_t cp);
GlyphBlit glyphBlitInUse();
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
// The vectors of a glyph's rows that hold bits, for Glyph::vectors and ScaledGlyph::vectors.
VectorSpan glyphVectors(const Glyph& g);
VectorSpan glyphVectors(const uint64_t* fill, const uint64_t* edge, int32_t firstRow, int32_t lastRow, int32_t words);
GlyphBlit pickGlyphBlit();                // the fastest the CPU has (openLetters)
bool glyphBlitAvailable(GlyphBlit blit);  // the CPU and this build have it
// Draws `count` letters of a line whose top is y with `blit`. Reads no other
// state: the save worker draws labels too (drawText).
void drawLetterLine(Surface& s, int32_t y, Color c, const Letter* line, int32_t count, GlyphBlit blit);

// --- Glyphs at a scale (fonts.cpp renders them, scaled_letters.cpp keeps and draws them) --
// Bit rows of a scaled glyph are scaledWords 64-bit words: 128 columns take a
// full-width letter at the largest scale (64 px), emboldened and edged.
constexpr int32_t scaledWords = 2;
constexpr int32_t scaledColumns = 64 * scaledWords;

// The size a scale's glyphs are rendered at, and where their bits go: bit
// (margin + x) of row (margin + y) is the device pixel (pen + x, top + y),
// the line's top row being the device row of its picture top.
struct ScaledMetrics {
  double devicePerPicture = 1.0;
  int32_t margin = 1;    // the edge's width, deviceLineWidth(scale)
  int32_t fillRows = 0;  // a fill keeps to rows 0 .. fillRows - 1 below the top
  int32_t rows = 0;      // bit rows of a glyph: margin + fillRows + margin
  int32_t baseline = 0;  // the scale-1 baseline times the scale, rounded
  int32_t boldStrength = 0;  // 26.6 units a label is emboldened by: the scale in pixels
};

// A glyph at a scale: its rows (rows x scaledWords words each) lie in the
// scaled caches' memory; labels have no edge rows (null).
struct ScaledGlyph {
  uint32_t codepoint = 0;
  bool used = false;
  int32_t firstRow = 0;  // rows firstRow..lastRow hold every fill and edge bit
  int32_t lastRow = -1;
  int32_t words = scaledWords;  // its rows' words, from the first, that hold bits
  VectorSpan vectors;           // of fill and edge together (glyphVectors)
  uint64_t* fill = nullptr;
  uint64_t* edge = nullptr;
};

// fonts.cpp: the metrics of a scale; the face's size for it (the face's
// file: false with the reason when the face cannot make it);
// renderScaledGlyph renders at the size set last, into rows zeroed beforehand.
ScaledMetrics scaledMetrics(double devicePerPicture);
bool setScaledSize(double devicePerPicture, Reason& why);
void renderScaledGlyph(ScaledGlyph& g, const ScaledMetrics& m, uint32_t cp, bool bold);

// scaled_letters.cpp: text on a surface whose scale is not 1.
int32_t drawScaledText(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length, TextStyle style,
                       Color color);
// Draws the edges or the fills of a line of code points whose picture top is
// y, pens starting at picture column 0 (the help overlay's lines).
void drawScaledLine(Surface& s, int32_t y, const uint32_t* codepoints, int32_t count, bool edges, Color c);
void closeScaledLetters();  // frees the scaled caches
// The overlay's glyphs of these letters made at the prepared scale, so that
// drawing them renders nothing (the draw workers share the caches).
void makeScaledGlyphs(const uint32_t* codepoints, int32_t count);

// glyph_blits.cpp: rows from .. to of a scaled glyph's bit rows (scaledWords
// words each, from `rows`), bit i of row r landing on column left + i of
// device row bitRowZero + r, in whole vectors with `blit`. False, drawing
// nothing, when `blit` is the portable one or a vector would reach past a
// side of the surface: the caller draws the letter.
bool blendScaledLetter(Surface& s, int64_t bitRowZero, int64_t left, const uint64_t* rows, int64_t from,
                       int64_t to, VectorSpan vectors, Color c, GlyphBlit blit);

}  // namespace plat
