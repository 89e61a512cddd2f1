// fonts.cpp - the face: found through fontconfig, opened by FreeType, checked
// at start-up to draw every letter the toy draws, and glyphs rendered from it
// into bit rows (text.h's Glyph).
//
// Glyphs are 16 px, monochrome and of fixed pitch (8 px half-width, 16 px
// full-width with IPAGothic). Labels are emboldened by one pixel; debug text
// is regular weight. At a scale s the same face renders them at 16 * s px
// with its own FreeType size, labels emboldened by s px. The check renders every letter of lettersDrawn, and the
// glyph caches keep them for the whole run, so a frame never renders (or
// allocates) a glyph.
//
// Index of this file:
//   Letters the face must draw
//   Finding the face (fontconfig)
//   Checking the face
//   Rendering glyphs (FreeType)
//   Rendering glyphs at a scale
//   Opening and closing
#include <fontconfig/fontconfig.h>  // Required for: finding the face
#include <ft2build.h>
#include FT_FREETYPE_H              // Required for: rendering glyphs
#include FT_OUTLINE_H               // Required for: FT_Outline_EmboldenXY
#include FT_SIZES_H                 // Required for: the scaled glyphs' size beside the 16-px one

#include <unistd.h>  // Required for: access

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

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

namespace {

// The face the toy asks for, where its Debian package puts it.
constexpr char fontPackage[] = "fonts-ipafont-gothic";
constexpr char packagedFontFile[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

struct FontState {
  bool open = false;  // openFonts ran and closeFonts has not
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int32_t baseline = 14;  // rows from the top of a line down to the baseline
  FT_Size unitSize = nullptr;    // the 16-px size, the face's own
  FT_Size scaledSize = nullptr;  // 16 px times the scale prepared last (the face frees it)
};

FontState fonts;
bool fontconfigShared = false;  // shareFontconfig: FcFini would pull the caches from under another user

// --- Finding the face (fontconfig) -------------------------------------------------------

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

// --- Checking the face -------------------------------------------------------------------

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

// Opens the face and checks that it draws every letter the toy draws, the
// number letters bold as well; they are rendered and kept for the run. A
// face that lacks letters is someone else's unless fontconfig says it covers
// Japanese; then, as when it cannot be read or draws a letter empty, it is
// damaged or incomplete.
FaceVerdict loadFace(const FontCandidate& c, FaceProblem& problem) {
  FT_Face face = nullptr;
  if (FT_New_Face(fonts.library, c.file.c_str(), c.index, &face) != 0 ||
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
  fonts.face = face;
  fonts.unitSize = face->size;
  fonts.baseline = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
  fonts.baseline = std::clamp(fonts.baseline, 1, fontPixels);
  auto drawsEmpty = [](uint32_t cp) {
    const bool numberLetter = cp < 128 && std::strchr(numberLetters, static_cast<int>(cp));
    return !isBlank(cp) && (findGlyph(TextStyle::Debug, cp).lastRow < 0 ||
                            (numberLetter && findGlyph(TextStyle::Label, cp).lastRow < 0));
  };
  if (findBadLetter("it draws nothing for", drawsEmpty, problem)) return FaceVerdict::Damaged;
  return FaceVerdict::Usable;
}

// fontconfig offered no Japanese face, yet the package's file may be there:
// fontconfig skips a file it could never read, so a file cut short before
// fontconfig first scanned it leaves no trace but itself. True when it is
// there and FreeType cannot read it.
bool packagedFaceIsDamaged(FaceProblem& problem) {
  if (access(packagedFontFile, F_OK) != 0) return false;
  FT_Face face = nullptr;
  const bool readable = FT_New_Face(fonts.library, packagedFontFile, 0, &face) == 0 &&
                        FT_Set_Pixel_Sizes(face, 0, fontPixels) == 0;
  if (face) FT_Done_Face(face);
  if (!readable) std::snprintf(problem.text, sizeof problem.text, "FreeType cannot read it");
  return !readable;
}

// The one line that says why no face can be used.
void reportNoFace(FaceVerdict verdict, const std::string& file, const FaceProblem& problem) {
  if (verdict == FaceVerdict::NotJapanese) {
    std::fprintf(stderr, "brisomel: no Japanese font found; install the package %s\n", fontPackage);
    return;
  }
  const bool packaged = file == packagedFontFile;
  std::fprintf(stderr, "brisomel: the font file %s is damaged or incomplete (%s)%s%s\n", file.c_str(),
               problem.text, packaged ? "; reinstall the package " : "", packaged ? fontPackage : "");
}

}  // namespace

// --- Rendering glyphs (FreeType) ---------------------------------------------------------

void renderGlyph(Glyph& g, uint32_t cp, bool bold) {
  BRISOMEL_ASSERT(fonts.face, "a glyph is rendered before the face is open");
  g.codepoint = cp;
  g.used = true;
  FT_Face face = fonts.face;
  FT_Int32 flags = FT_LOAD_TARGET_MONO | (bold ? FT_LOAD_NO_BITMAP : 0);
  if (FT_Load_Char(face, cp, flags) != 0) return;
  FT_GlyphSlot slot = face->glyph;
  g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
  if (bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
  const FT_Bitmap& bm = slot->bitmap;
  for (unsigned row = 0; row < bm.rows; ++row) {
    int32_t y = fonts.baseline - slot->bitmap_top + static_cast<int32_t>(row);
    if (y < 0 || y >= fontPixels) continue;
    const unsigned char* bits = bm.buffer + static_cast<int64_t>(row) * bm.pitch;
    for (unsigned col = 0; col < bm.width; ++col) {
      int32_t x = slot->bitmap_left + static_cast<int32_t>(col);
      // The fill keeps one column short of the row's end, for the edge.
      if (x < 0 || x >= letterColumnsPastPen || !(bits[col >> 3] & (0x80 >> (col & 7)))) continue;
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

// --- Rendering glyphs at a scale ---------------------------------------------------------
// The same face at 16 * scale px, its own FreeType size beside the 16-px one,
// which stays active between renders, so scale-1 glyphs render as before.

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
  m.baseline = roundHalfUp(fonts.baseline * devicePerPicture);
  m.boldStrength = roundHalfUp(64.0 * devicePerPicture);
  return m;
}

bool setScaledSize(double devicePerPicture, Reason& why) {
  BRISOMEL_ASSERT(fonts.face, "a scale is prepared before the face is open");
  if (!fonts.scaledSize && FT_New_Size(fonts.face, &fonts.scaledSize) != 0) {
    fonts.scaledSize = nullptr;
    return failBecause(why, "FreeType could not make a size for scale %g", devicePerPicture);
  }
  const auto height = static_cast<FT_F26Dot6>(std::llround(fontPixels * 64.0 * devicePerPicture));
  const bool set = FT_Activate_Size(fonts.scaledSize) == 0 && FT_Set_Char_Size(fonts.face, 0, height, 72, 72) == 0;
  FT_Activate_Size(fonts.unitSize);
  if (!set) return failBecause(why, "FreeType could not size the face for scale %g", devicePerPicture);
  return true;
}

void renderScaledGlyph(ScaledGlyph& g, const ScaledMetrics& m, uint32_t cp, bool bold) {
  BRISOMEL_ASSERT(fonts.scaledSize, "a scaled glyph is rendered before its size is set");
  g.codepoint = cp;
  g.used = true;
  FT_Face face = fonts.face;
  FT_Activate_Size(fonts.scaledSize);
  FT_Int32 flags = FT_LOAD_TARGET_MONO | (bold ? FT_LOAD_NO_BITMAP : 0);
  bool rendered = FT_Load_Char(face, cp, flags) == 0;
  if (rendered && bold && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_EmboldenXY(&face->glyph->outline, m.boldStrength, 0);
  }
  rendered = rendered && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0;
  FT_Activate_Size(fonts.unitSize);
  if (!rendered) return;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  for (unsigned row = 0; row < bm.rows; ++row) {
    const int32_t y = m.baseline - slot->bitmap_top + static_cast<int32_t>(row);
    if (y < 0 || y >= m.fillRows) continue;
    uint64_t* bitRow = g.fill + (y + m.margin) * scaledWords;
    const unsigned char* bits = bm.buffer + static_cast<int64_t>(row) * bm.pitch;
    for (unsigned col = 0; col < bm.width; ++col) {
      const int32_t x = slot->bitmap_left + static_cast<int32_t>(col) + m.margin;
      // The fill keeps the edge's width short of the row's end.
      if (x < m.margin || x >= scaledColumns - m.margin || !(bits[col >> 3] & (0x80 >> (col & 7)))) continue;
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

bool openFonts() {
  fonts.open = true;
  openLetters();
  if (FT_Init_FreeType(&fonts.library) != 0) {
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
  if (verdict == FaceVerdict::NotJapanese && packagedFaceIsDamaged(problem)) {
    verdict = FaceVerdict::Damaged;
    candidate.file = packagedFontFile;
  }
  if (verdict != FaceVerdict::Usable) {
    reportNoFace(verdict, candidate.file, problem);
    closeFonts();
    return false;
  }
  // Every letter was rendered by the check, the number letters among them, so
  // a new frame count or life never renders (and allocates) in a frame.
  makeThreeLetterGlyphs();
  return true;
}

void closeFonts() {
  if (!fonts.open) return;
  resetDebugText();  // the lines go with the glyphs they are measured in
  closeLetters();
  if (fonts.face) FT_Done_Face(fonts.face);
  if (fonts.library) FT_Done_FreeType(fonts.library);
  // fontconfig's caches go with the platform (FcInit is cheap on the next
  // start), unless another library in the process still holds them.
  if (!fontconfigShared) FcFini();
  fonts = FontState{};
}

void shareFontconfig() { fontconfigShared = true; }

}  // namespace plat
