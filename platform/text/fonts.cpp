// fonts.cpp - the face's glyphs as the text files keep them: every letter
// the toy draws checked at start-up, and glyphs rendered by the face
// (font_face_posix.cpp: fontconfig and FreeType; font_face_win32.cpp: GDI)
// turned into bit rows (glyphs.h's Glyph and ScaledGlyph) with their edges.
//
// Glyphs are 16 px, monochrome and of fixed pitch (8 px half-width, 16 px
// full-width with IPAGothic). Labels are emboldened by one pixel; debug text
// is regular weight. At a scale s the same face renders them at 16 * s px,
// labels emboldened by s px. The check renders every letter of lettersDrawn,
// and the glyph caches keep them for the whole run, so a frame never renders
// (or allocates) a glyph.
//
// Index of this file:
//   Letters the face must draw
//   Glyphs from the face
//   Glyphs at a scale
//   Opening and closing
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "glyphs.h"

namespace plat {

// --- Letters the face must draw ----------------------------------------------------------

// Every letter the toy draws: those of the help overlay's lines (a test keeps
// this in step with them) and those numbers and labels are made of. The face
// must draw each of them.
const char lettersDrawn[] =
    " ./0123456789AFZgjnpx-,→　。（）"
    "いえかがきくしすってでどなにのはぱべほらりるを"
    "ウカコスダトプヘムラルン"
    "保倍像切加動反増壁変大存射少後押描時景更替最消減点率生画短移等総背色透過間";

bool findBadLetter(const char* what, bool (*bad)(uint32_t), FaceProblem& problem) {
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

bool findEmptyLetter(FaceProblem& problem) {
  auto drawsEmpty = [](uint32_t cp) {
    const bool numberLetter = cp < 128 && std::strchr(numberLetters, static_cast<int>(cp));
    return !isBlank(cp) && (findGlyph(TextStyle::Debug, cp).lastRow < 0 ||
                            (numberLetter && findGlyph(TextStyle::Label, cp).lastRow < 0));
  };
  return findBadLetter("it draws nothing for", drawsEmpty, problem);
}

// --- Glyphs from the face ----------------------------------------------------------------

namespace {

bool imageBit(const GlyphImage& image, int32_t row, int32_t col) {
  return image.bits[static_cast<int64_t>(row) * image.pitch + (col >> 3)] & (0x80 >> (col & 7));
}

}  // namespace

void renderGlyph(Glyph& g, uint32_t cp, bool bold) {
  g.codepoint = cp;
  g.used = true;
  GlyphImage image;
  const bool rendered = renderFaceGlyph(cp, false, bold ? 64 : 0, image);
  g.advance = image.advance;
  if (!rendered) return;
  const int32_t baseline = faceBaseline();
  for (int32_t row = 0; row < image.rows; ++row) {
    const int32_t y = baseline - image.top + row;
    if (y < 0 || y >= fontPixels) continue;
    for (int32_t col = 0; col < image.width; ++col) {
      const int32_t x = image.left + col;
      // The fill keeps one column short of the row's end, for the edge.
      if (x < 0 || x >= letterColumnsPastPen || !imageBit(image, row, col)) continue;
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

// --- Glyphs at a scale -------------------------------------------------------------------

namespace {

int32_t roundHalfUp(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

// A row of scaledWords words shifted by `by` columns (left when positive).
void shiftRow(const uint64_t* row, int32_t by, uint64_t* out) {
  static_assert(scaledWords == 2, "the shift handles two words");
  if (by == 0) {
    out[0] = row[0];
    out[1] = row[1];
  } else if (by > 0) {
    out[0] = row[0] << by;
    out[1] = row[1] << by | row[0] >> (64 - by);
  } else {
    out[0] = row[0] >> -by | row[1] << (64 + by);
    out[1] = row[1] >> -by;
  }
}

// The edge: the fill dilated by a (2w+1)-square, minus the fill.
void makeScaledEdge(ScaledGlyph& g, const ScaledMetrics& m) {
  constexpr auto largestMargin = static_cast<int32_t>(largestDevicePerPicture);
  constexpr int32_t maxRows = static_cast<int32_t>(largestDevicePerPicture) * fontPixels + 2 * largestMargin;
  uint64_t wide[maxRows][scaledWords] = {};    // each row dilated across
  BRISOMEL_ASSERT(m.rows <= maxRows, "a scaled glyph has more rows than the largest scale's");
  for (int32_t r = 0; r < m.rows; ++r) {
    for (int32_t by = -m.margin; by <= m.margin; ++by) {
      uint64_t shifted[scaledWords];
      shiftRow(g.fill + r * scaledWords, by, shifted);
      for (int32_t w = 0; w < scaledWords; ++w) wide[r][w] |= shifted[w];
    }
  }
  for (int32_t r = 0; r < m.rows; ++r) {
    const int32_t from = std::max(0, r - m.margin), to = std::min(m.rows - 1, r + m.margin);
    for (int32_t w = 0; w < scaledWords; ++w) {
      uint64_t around = 0;
      for (int32_t k = from; k <= to; ++k) around |= wide[k][w];
      g.edge[r * scaledWords + w] = around & ~g.fill[r * scaledWords + w];
    }
  }
}

}  // namespace

ScaledMetrics scaledMetrics(double devicePerPicture) {
  ScaledMetrics m;
  m.devicePerPicture = devicePerPicture;
  m.margin = deviceLineWidth(devicePerPicture);
  // A fill keeps to its line's rows, as at scale 1 (where the hook of "j"
  // falls below them).
  m.fillRows = static_cast<int32_t>(deviceEdge(devicePerPicture, fontPixels));
  m.rows = m.margin + m.fillRows + m.margin;
  m.baseline = roundHalfUp(faceBaseline() * devicePerPicture);
  m.boldStrength = roundHalfUp(64.0 * devicePerPicture);
  return m;
}

void renderScaledGlyph(ScaledGlyph& g, const ScaledMetrics& m, uint32_t cp, bool bold) {
  g.codepoint = cp;
  g.used = true;
  GlyphImage image;
  if (!renderFaceGlyph(cp, true, bold ? m.boldStrength : 0, image)) return;
  for (int32_t row = 0; row < image.rows; ++row) {
    const int32_t y = m.baseline - image.top + row;
    if (y < 0 || y >= m.fillRows) continue;
    uint64_t* bitRow = g.fill + (y + m.margin) * scaledWords;
    for (int32_t col = 0; col < image.width; ++col) {
      const int32_t x = image.left + col + m.margin;
      // The fill keeps the edge's width short of the row's end.
      if (x < m.margin || x >= scaledColumns - m.margin || !imageBit(image, row, col)) continue;
      bitRow[x >> 6] |= 1ull << (x & 63);
    }
  }
  if (g.edge) makeScaledEdge(g, m);
  for (int32_t r = 0; r < m.rows; ++r) {
    uint64_t any = 0;
    for (int32_t w = 0; w < scaledWords; ++w) {
      any |= g.fill[r * scaledWords + w] | (g.edge ? g.edge[r * scaledWords + w] : 0);
    }
    if (any == 0) continue;
    if (g.lastRow < 0) g.firstRow = r;
    g.lastRow = r;
  }
}

// --- Opening and closing -----------------------------------------------------------------

namespace {

bool fontsOpen = false;  // openFonts ran and closeFonts has not

}  // namespace

bool openFonts() {
  fontsOpen = true;
  openLetters();
  if (!openFace()) {
    closeFonts();
    return false;
  }
  // Every letter was rendered by the check, the number letters among them, so
  // a new frame count or life never renders (and allocates) in a frame.
  makeThreeLetterGlyphs();
  return true;
}

void closeFonts() {
  if (!fontsOpen) return;
  fontsOpen = false;
  resetDebugText();  // the lines go with the glyphs they are measured in
  closeLetters();
  closeFace();
}

}  // namespace plat
