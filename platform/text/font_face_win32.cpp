// font_face_win32.cpp - the face on Windows (glyphs.h's face): IPAGothic from
// the file shipped beside the exe, loaded for this process only
// (AddFontResourceExW, FR_PRIVATE), its glyphs rendered by GDI unsmoothed
// (GetGlyphOutlineW, GGO_BITMAP). Windows' own Japanese faces draw other
// letters, so no other face is taken: GDI puts another face in place of one
// it cannot find without a word, which GetTextFaceW shows.
//
// Labels are emboldened here, not by GDI (whose bold is heavier than the
// Linux build's): each row is widened to the right by the strength, rounded
// to whole pixels. FreeType widens the outline instead, so curves and
// slopes of a few letters differ from Linux by a pixel or so.
//
// LIMITATIONS: GDI sizes a face in whole pixels: at a scale whose 16 * s is
// no whole number the letters are a fraction of a pixel smaller or larger
// than on Linux.
#include <windows.h>  // Required for: GDI, the exe's folder

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "glyphs.h"

namespace plat {
namespace {

constexpr wchar_t faceName[] = L"IPAGothic";
constexpr wchar_t fontFileName[] = L"ipag.ttf";
constexpr size_t imageCapacity = 16384;  // bytes of a glyph's image: a bold letter at the largest scale

struct FaceState {
  wchar_t file[MAX_PATH] = L"";
  bool added = false;  // AddFontResourceExW took the file
  HDC dc = nullptr;    // a memory DC the glyphs are rendered through
  HGDIOBJ dcFont = nullptr;  // what dc held before
  HFONT unitFont = nullptr;     // 16 px
  HFONT scaledFont = nullptr;   // 16 px times the scale prepared last
  int32_t scaledPixels = 0;
  int32_t baseline = 14;
  uint8_t image[imageCapacity] = {};
  uint8_t bold[imageCapacity] = {};
};

FaceState faces;

HFONT makeFont(int32_t pixels) {
  return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS,
                     CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, faceName);
}

// The file's name in UTF-8, for the lines on stderr.
const char* fileForLine() {
  static char text[MAX_PATH * 3] = "";
  if (!WideCharToMultiByte(CP_UTF8, 0, faces.file, -1, text, sizeof text, nullptr, nullptr)) text[0] = '\0';
  return text;
}

// ipag.ttf in the exe's folder.
bool findFontFile() {
  const DWORD length = GetModuleFileNameW(nullptr, faces.file, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  wchar_t* slash = std::wcsrchr(faces.file, L'\\');
  wchar_t* name = slash ? slash + 1 : faces.file;
  const size_t room = static_cast<size_t>(MAX_PATH - (name - faces.file));
  if (std::wcslen(fontFileName) + 1 > room) return false;
  std::wcscpy(name, fontFileName);
  return true;
}

bool hasGlyph(uint32_t cp) {
  const auto unit = static_cast<wchar_t>(cp);
  WORD index = 0xFFFF;
  return cp <= 0xFFFF && GetGlyphIndicesW(faces.dc, &unit, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == 1 &&
         index != 0xFFFF;
}

// A big-endian 16-bit field of one of the face's tables; false if unread.
bool readFontField(const char (&table)[5], DWORD offset, uint16_t& out) {
  const DWORD tag = static_cast<DWORD>(static_cast<uint8_t>(table[0])) | static_cast<DWORD>(static_cast<uint8_t>(table[1])) << 8 |
                    static_cast<DWORD>(static_cast<uint8_t>(table[2])) << 16 | static_cast<DWORD>(static_cast<uint8_t>(table[3])) << 24;
  uint8_t bytes[2] = {};
  if (GetFontData(faces.dc, tag, offset, bytes, 2) != 2) return false;
  out = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  return true;
}

// The baseline as the Linux build finds it: the face's ascender (hhea) at
// 16 px in 26.6, rounded, then up to a whole pixel. GDI's own ascent is
// rounded to the nearest pixel, a row higher with IPAGothic (14 for 15).
int32_t baselineLikeLinux() {
  uint16_t ascender = 0, unitsPerEm = 0;
  if (!readFontField("hhea", 4, ascender) || !readFontField("head", 18, unitsPerEm) || unitsPerEm == 0 ||
      static_cast<int16_t>(ascender) <= 0) {
    TEXTMETRICW metrics{};
    return GetTextMetricsW(faces.dc, &metrics) ? metrics.tmAscent : 14;
  }
  const int64_t ascender26_6 = (int64_t{ascender} * fontPixels * 64 * 2 + unitsPerEm) / (2 * int64_t{unitsPerEm});
  return static_cast<int32_t>((ascender26_6 + 63) / 64);
}

// The face GDI gave is the one asked for, with every letter and a baseline.
bool checkFace() {
  wchar_t got[LF_FACESIZE] = L"";
  if (GetTextFaceW(faces.dc, LF_FACESIZE, got) == 0 || std::wcscmp(got, faceName) != 0) {
    char gotText[LF_FACESIZE * 3] = "";
    WideCharToMultiByte(CP_UTF8, 0, got, -1, gotText, sizeof gotText, nullptr, nullptr);
    std::fprintf(stderr, "brisomel: the font file %s holds no IPAGothic (Windows gave '%s' for it)\n",
                 fileForLine(), gotText);
    return false;
  }
  FaceProblem problem;
  if (findBadLetter("it has no letter", [](uint32_t cp) { return !hasGlyph(cp); }, problem)) {
    std::fprintf(stderr, "brisomel: the font file %s is damaged or incomplete (%s)\n", fileForLine(), problem.text);
    return false;
  }
  faces.baseline = std::clamp<int32_t>(baselineLikeLinux(), 1, fontPixels);
  if (findEmptyLetter(problem)) {
    std::fprintf(stderr, "brisomel: the font file %s is damaged or incomplete (%s)\n", fileForLine(), problem.text);
    return false;
  }
  return true;
}

// The image widened to the right by `by` pixels: each pixel is set where it
// or one of the `by` to its left was. Into faces.bold; false if too large.
bool widenAcross(GlyphImage& image, int32_t by) {
  const int32_t width = image.width + by;
  const int32_t pitch = (width + 7) / 8;
  if (static_cast<size_t>(pitch) * static_cast<size_t>(image.rows) > imageCapacity) return false;
  std::memset(faces.bold, 0, static_cast<size_t>(pitch) * static_cast<size_t>(image.rows));
  for (int32_t row = 0; row < image.rows; ++row) {
    const uint8_t* from = image.bits + static_cast<int64_t>(row) * image.pitch;
    uint8_t* to = faces.bold + static_cast<int64_t>(row) * pitch;
    for (int32_t col = 0; col < image.width; ++col) {
      if (!(from[col >> 3] & (0x80 >> (col & 7)))) continue;
      for (int32_t x = col; x <= col + by; ++x) to[x >> 3] = static_cast<uint8_t>(to[x >> 3] | (0x80 >> (x & 7)));
    }
  }
  image.bits = faces.bold;
  image.pitch = pitch;
  image.width = width;
  return true;
}

}  // namespace

bool openFace() {
  if (!findFontFile()) {
    std::fprintf(stderr, "brisomel: cannot find the folder of brisomel.exe, where its font ipag.ttf lies\n");
    return false;
  }
  if (GetFileAttributesW(faces.file) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "brisomel: the font file %s is missing; it comes with brisomel.exe (IPAGothic)\n",
                 fileForLine());
    return false;
  }
  faces.added = AddFontResourceExW(faces.file, FR_PRIVATE, nullptr) > 0;
  faces.dc = CreateCompatibleDC(nullptr);
  faces.unitFont = makeFont(fontPixels);
  if (!faces.added || !faces.dc || !faces.unitFont) {
    std::fprintf(stderr, "brisomel: the font file %s is damaged or incomplete (Windows cannot read it)\n",
                 fileForLine());
    return false;
  }
  faces.dcFont = SelectObject(faces.dc, faces.unitFont);
  return checkFace();
}

void closeFace() {
  if (faces.dc && faces.dcFont) SelectObject(faces.dc, faces.dcFont);
  if (faces.unitFont) DeleteObject(faces.unitFont);
  if (faces.scaledFont) DeleteObject(faces.scaledFont);
  if (faces.dc) DeleteDC(faces.dc);
  if (faces.added) RemoveFontResourceExW(faces.file, FR_PRIVATE, nullptr);
  faces = FaceState{};
}

int32_t faceBaseline() { return faces.baseline; }

bool setScaledSize(double devicePerPicture, Reason& why) {
  BRISOMEL_ASSERT(faces.unitFont, "a scale is prepared before the face is open");
  const auto pixels = static_cast<int32_t>(std::llround(fontPixels * devicePerPicture));
  if (faces.scaledFont && faces.scaledPixels == pixels) return true;
  SelectObject(faces.dc, faces.unitFont);
  if (faces.scaledFont) DeleteObject(faces.scaledFont);
  faces.scaledFont = makeFont(pixels);
  faces.scaledPixels = faces.scaledFont ? pixels : 0;
  if (!faces.scaledFont) return failBecause(why, "GDI could not make the face at scale %g", devicePerPicture);
  return true;
}

bool renderFaceGlyph(uint32_t cp, bool scaled, int32_t boldStrength, GlyphImage& out) {
  BRISOMEL_ASSERT(!scaled || faces.scaledFont, "a scaled glyph is rendered before its size is set");
  out = GlyphImage{};
  if (cp > 0xFFFF) return false;  // every letter the toy draws is in the first plane
  SelectObject(faces.dc, scaled ? faces.scaledFont : faces.unitFont);
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm{};
  const DWORD size = GetGlyphOutlineW(faces.dc, cp, GGO_BITMAP, &gm, 0, nullptr, &identity);
  const bool rendered = size != GDI_ERROR && size <= imageCapacity &&
                        (size == 0 || GetGlyphOutlineW(faces.dc, cp, GGO_BITMAP, &gm, size, faces.image,
                                                       &identity) != GDI_ERROR);
  SelectObject(faces.dc, faces.unitFont);
  if (!rendered) return false;
  out.advance = gm.gmCellIncX;
  if (size == 0) return true;  // a space: no image
  out.bits = faces.image;
  out.pitch = static_cast<int32_t>((gm.gmBlackBoxX + 31) / 32 * 4);  // rows padded to four bytes
  out.width = static_cast<int32_t>(gm.gmBlackBoxX);
  out.rows = static_cast<int32_t>(gm.gmBlackBoxY);
  out.left = gm.gmptGlyphOrigin.x;
  out.top = gm.gmptGlyphOrigin.y;
  const int32_t widenBy = (boldStrength + 32) / 64;
  return widenBy <= 0 || widenAcross(out, widenBy);
}

}  // namespace plat
