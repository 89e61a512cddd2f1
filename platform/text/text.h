// text.h - the text floor, above surfaces: the Japanese face, labels and the
// help overlay's lines drawn onto a surface, and the formatting of "%d".
// What the text files share among themselves is in glyphs.h. Calls nothing
// above surfaces.
//
//   fonts.cpp       checks at start-up that the face draws every letter, and
//                   turns its glyphs into bit rows
//   font_face_posix.cpp  the face through fontconfig and FreeType (Linux)
//   font_face_win32.cpp  the face through GDI, shipped beside the exe (Windows)
//   letters.cpp     glyph caches, the three-letter glyphs of labels, the
//                   letter batch, drawText and textPenRange
//   scaled_letters.cpp  the glyph caches of the scale prepared last and
//                   text drawn at it (prepareTextAt)
//   glyph_blits.cpp letters onto pixels (AVX-512, AVX2, portable)
//   debug_text.cpp  the help overlay's line list (Shift-JIS byte counting)
//                   and its copy for the save worker
//   format_ints.cpp "%d" into text, with no allocation
#pragma once

#include <cstdint>

#include "platform/surfaces/surfaces.h"

namespace plat {

// Text drawn at y touches rows y - 1 .. y - 2 + textCellRows (its black edge included).
constexpr int32_t textCellRows = 18;
// A letter drawn with its pen at x touches columns x - 1 .. x + letterColumnsPastPen
// (its edge included; its fill keeps to x .. x + letterColumnsPastPen - 1).
constexpr int32_t letterColumns = 32;
constexpr int32_t letterColumnsPastPen = letterColumns - 2;
enum class TextStyle { Label, Debug };  // Label: bold black; Debug: white with black edge

// --- The face ----------------------------------------------------------------------------
// The face is checked to draw each letter of lettersDrawn (UTF-8): false with
// one line on stderr when no Japanese face is found, or when the face found
// cannot be read or draws one of them empty (the line names its file).
bool openFonts();
extern const char lettersDrawn[];
void closeFonts();
// Another library in the process uses fontconfig too (libdecor's title-bar
// plugin, through pango): closeFonts leaves fontconfig running from then on,
// since finishing it under that library's caches aborts the process.
void shareFontconfig();
// How glyph bits are blitted to pixels: with AVX-512 or AVX2 vectors (whole
// loads, blends and stores), or bit by bit in portable code. openFonts picks the fastest the CPU has;
// tests force each one it has to compare their pixels (false when the CPU or
// this build lacks it).
enum class GlyphBlit { Portable, Avx2, Avx512 };
bool forceGlyphBlit(GlyphBlit blit);

// --- Text at a scale ---------------------------------------------------------------------
// Text on a surface of scale s (Surface::scale) other than 1 is drawn with
// glyphs FreeType renders at s times the size, unsmoothed, on the picture's
// pen positions multiplied by s (docs/DRAWING-AT-A-SCALE.md). The
// glyphs of one such scale are kept beside the scale-1 ones, which never
// change once made (the save worker reads them): makes them for `devicePerPicture` in
// place of the glyphs of the scale before (each letter of lettersDrawn
// rendered now, so that a frame renders none). The frame loop's thread only;
// false with one line on stderr when out of memory (text at that scale is
// then not drawn). Nothing is made at scale 1.
bool prepareTextAt(double devicePerPicture);

// --- Drawing text ------------------------------------------------------------------------
// Draws UTF-8 text with its top-left corner at (x, y) of the picture, at the
// surface's scale; returns the pen advance in picture pixels. At a scale
// other than 1 nothing is drawn outside the device rows of the picture rows
// y - 1 .. y - 2 + textCellRows. The scale-1 glyphs of number letters may be
// drawn from another thread (labelOfNumberLetters); every other drawing is
// the frame loop's.
int32_t drawText(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length,
                 TextStyle style, Color color);
// Every letter of the label is a number letter (numberLetters): their glyphs
// are made at start-up and never change, so another thread may draw it.
bool labelOfNumberLetters(const char* utf8, int32_t length);
// The least and greatest pen offsets (from x) at which drawText would put a
// letter of the text; its pixels lie within columns
// x + least - 1 .. x + greatest + letterColumnsPastPen.
void textPenRange(const char* utf8, int32_t length, TextStyle style, int64_t& least, int64_t& greatest);

// --- The help overlay's lines ------------------------------------------------------------
void resetDebugText();             // drops every line and the "text added" mark
void appendDebugText(const char* utf8, int32_t length, int32_t screenWidth, int32_t maxLines);
void drawDebugText(Surface& s);    // when text was added since the last reset; at s's scale
// drawDebugText in three steps, for the draw workers, which draw the lines a
// band at a time: on the frame loop's thread, the glyphs of every letter
// made at s's scale and the rows the lines touch marked dirty; then, on any
// thread, the lines drawn within s's clip rows (a band's), marking nothing.
bool debugTextToDraw();            // text was added since the last reset
void prepareDebugTextGlyphs(const Surface& s);
void markDebugTextRows(Surface& s);
void drawDebugTextRows(Surface& s);
// The lines as they stand, copied for another thread to draw at scale 1 (the
// frame of a JPEG save, drawn by the save worker). False (out unchanged) when
// one of their letters has no scale-1 glyph made yet: the worker must not
// render into the cache the frame loop reads.
struct DebugTextCopy;
DebugTextCopy* makeDebugTextCopy();  // null when out of memory
void freeDebugTextCopy(DebugTextCopy* copy);
bool copyDebugText(DebugTextCopy& out);
// Draws the copied lines onto s (scale 1) as drawDebugText would have drawn
// them then, from any one thread at a time; marks no rows.
void drawDebugTextCopy(const DebugTextCopy& copy, Surface& s);
int32_t debugLineCount();          // lines in the list, the current one included
// Copies line k's characters into out (at most capacity); returns their number.
int32_t debugLineText(int32_t k, uint32_t* out, int32_t capacity);

// --- Formatting --------------------------------------------------------------------------
// printf-like formatting of "%d" (and "%%") into out; never allocates.
int32_t formatInts(char* out, int32_t capacity, const char* format, const int32_t* args,
                   int32_t argCount);

}  // namespace plat
