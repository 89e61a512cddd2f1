// font_face_posix.cpp - the face on Linux (glyphs.h's face): found through
// fontconfig, opened by FreeType, its glyphs rendered unsmoothed; labels
// emboldened on the outline (FT_Outline_EmboldenXY), across only.
//
// The 16-px size is the face's own; text at a scale s gets a second FreeType
// size of 16 * s px beside it, active only while one of its glyphs renders,
// so scale-1 glyphs render the same whatever scale was prepared.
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
namespace {

// The face the toy asks for, where its Debian package puts it.
constexpr char fontPackage[] = "fonts-ipafont-gothic";
constexpr char packagedFontFile[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

struct FaceState {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int32_t baseline = 14;  // rows from the top of a line down to the baseline
  FT_Size unitSize = nullptr;    // the 16-px size, the face's own
  FT_Size scaledSize = nullptr;  // 16 px times the scale prepared last (the face frees it)
};

FaceState faces;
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

// Opens the face and checks that it draws every letter the toy draws, the
// number letters bold as well; they are rendered and kept for the run. A
// face that lacks letters is someone else's unless fontconfig says it covers
// Japanese; then, as when it cannot be read or draws a letter empty, it is
// damaged or incomplete.
FaceVerdict loadFace(const FontCandidate& c, FaceProblem& problem) {
  FT_Face face = nullptr;
  if (FT_New_Face(faces.library, c.file.c_str(), c.index, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, fontPixels) != 0) {
    if (face) FT_Done_Face(face);
    std::snprintf(problem.text, sizeof problem.text, "FreeType cannot read it");
    return c.japanese ? FaceVerdict::Damaged : FaceVerdict::NotJapanese;
  }
  faces.face = face;
  auto lacks = [](uint32_t cp) { return FT_Get_Char_Index(faces.face, cp) == 0; };
  if (findBadLetter("it has no letter", lacks, problem)) {
    FT_Done_Face(face);
    faces.face = nullptr;
    return c.japanese ? FaceVerdict::Damaged : FaceVerdict::NotJapanese;
  }
  faces.unitSize = face->size;
  faces.baseline = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
  faces.baseline = std::clamp(faces.baseline, 1, fontPixels);
  if (findEmptyLetter(problem)) return FaceVerdict::Damaged;
  return FaceVerdict::Usable;
}

// fontconfig offered no Japanese face, yet the package's file may be there:
// fontconfig skips a file it could never read, so a file cut short before
// fontconfig first scanned it leaves no trace but itself. True when it is
// there and FreeType cannot read it.
bool packagedFaceIsDamaged(FaceProblem& problem) {
  if (access(packagedFontFile, F_OK) != 0) return false;
  FT_Face face = nullptr;
  const bool readable = FT_New_Face(faces.library, packagedFontFile, 0, &face) == 0 &&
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

// --- Opening and closing -----------------------------------------------------------------

bool openFace() {
  if (FT_Init_FreeType(&faces.library) != 0) {
    std::fprintf(stderr, "brisomel: FreeType could not start\n");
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
    return false;
  }
  return true;
}

void closeFace() {
  if (faces.face) FT_Done_Face(faces.face);
  if (faces.library) FT_Done_FreeType(faces.library);
  // fontconfig's caches go with the platform (FcInit is cheap on the next
  // start), unless another library in the process still holds them.
  if (!fontconfigShared) FcFini();
  faces = FaceState{};
}

void shareFontconfig() { fontconfigShared = true; }

int32_t faceBaseline() { return faces.baseline; }

// --- Rendering glyphs --------------------------------------------------------------------

bool setScaledSize(double devicePerPicture, Reason& why) {
  BRISOMEL_ASSERT(faces.face, "a scale is prepared before the face is open");
  if (!faces.scaledSize && FT_New_Size(faces.face, &faces.scaledSize) != 0) {
    faces.scaledSize = nullptr;
    return failBecause(why, "FreeType could not make a size for scale %g", devicePerPicture);
  }
  const auto height = static_cast<FT_F26Dot6>(std::llround(fontPixels * 64.0 * devicePerPicture));
  const bool set = FT_Activate_Size(faces.scaledSize) == 0 && FT_Set_Char_Size(faces.face, 0, height, 72, 72) == 0;
  FT_Activate_Size(faces.unitSize);
  if (!set) return failBecause(why, "FreeType could not size the face for scale %g", devicePerPicture);
  return true;
}

bool renderFaceGlyph(uint32_t cp, bool scaled, int32_t boldStrength, GlyphImage& out) {
  BRISOMEL_ASSERT(faces.face, "a glyph is rendered before the face is open");
  BRISOMEL_ASSERT(!scaled || faces.scaledSize, "a scaled glyph is rendered before its size is set");
  out = GlyphImage{};
  FT_Face face = faces.face;
  if (scaled) FT_Activate_Size(faces.scaledSize);
  const FT_Int32 flags = FT_LOAD_TARGET_MONO | (boldStrength > 0 ? FT_LOAD_NO_BITMAP : 0);
  const bool loaded = FT_Load_Char(face, cp, flags) == 0;
  const FT_GlyphSlot slot = face->glyph;
  if (loaded && boldStrength > 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_EmboldenXY(&slot->outline, boldStrength, 0);
  }
  const bool rendered = loaded && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0;
  if (scaled) FT_Activate_Size(faces.unitSize);
  if (loaded) out.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
  if (!rendered) return false;
  const FT_Bitmap& bm = slot->bitmap;
  out.bits = bm.buffer;
  out.pitch = bm.pitch;
  out.width = static_cast<int32_t>(bm.width);
  out.rows = static_cast<int32_t>(bm.rows);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  return true;
}

}  // namespace plat
