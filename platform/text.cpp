// text.cpp - letters: the Japanese face found through fontconfig, glyphs
// rendered once by FreeType into fixed-size bit rows, label and debug-text
// drawing, and the debug-text line list of the help overlay.
//
// Glyphs are 16 px, monochrome and of fixed pitch (8 px half-width, 16 px
// full-width with IPAGothic). Labels are emboldened by one pixel, black, with
// no edge; debug text is regular weight, white, with a one-pixel black edge.
// A glyph is rendered the first time it is drawn and kept for the whole run;
// after that drawing text allocates nothing.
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

namespace plat {
namespace {

constexpr int32_t fontPixels = 16;
constexpr int32_t cellRows = 18;      // y = -1 .. 16 around a 16-px line, for the edge
constexpr int32_t glyphCapacity = 1024;
constexpr int32_t debugLineBytes = 254;
constexpr int32_t debugMaxLines = 80;

// Bit (x + 1) of row (y + 1) is the pixel at (pen + x, top + y).
struct Glyph {
  uint32_t codepoint = 0;
  bool used = false;
  int32_t advance = 0;
  uint32_t fill[cellRows] = {};
  uint32_t edge[cellRows] = {};
};

struct GlyphCache {
  bool bold = false;
  Glyph slots[glyphCapacity];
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
  GlyphCache labelGlyphs{true, {}};
  GlyphCache debugGlyphs{false, {}};
  DebugLine lines[debugMaxLines];
  int32_t lineCount = 0;   // lines in use, the current (last) one included
  bool textAdded = false;
};

TextState* text = nullptr;  // made by openFonts, freed by closeFonts

// Characters a face must have to show the toy's Japanese texts.
constexpr const char* requiredSample =
    "0123456789,%ABCFZxjpgn"
    "　（）あいうえおかがきくけこさしすせそたちつてとなにぬねのはばぱひほまみむめもやゆよらりるれろわを"
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワンプ"
    "日本語点画像保存背景透過色移動切替倍率変更減少増加消壁反射総最後押生存時間短大";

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

bool faceHasAll(FT_Face face, const char* sample) {
  const char* p = sample;
  const char* end = sample + std::strlen(sample);
  while (p < end) {
    if (FT_Get_Char_Index(face, decodeUtf8(p, end)) == 0) return false;
  }
  return true;
}

// Asks fontconfig for the best match of a pattern; empty when none is found.
std::string matchFontFile(const char* pattern, int* index) {
  FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (!want) return {};
  FcConfigSubstitute(nullptr, want, FcMatchPattern);
  FcDefaultSubstitute(want);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, want, &result);
  std::string file;
  FcChar8* path = nullptr;
  if (found && FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch) {
    file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(found, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
  }
  if (found) FcPatternDestroy(found);
  FcPatternDestroy(want);
  return file;
}

bool loadFace(const std::string& file, int index) {
  FT_Face face = nullptr;
  if (file.empty() || FT_New_Face(text->library, file.c_str(), index, &face) != 0) return false;
  if (FT_Set_Pixel_Sizes(face, 0, fontPixels) != 0 || !faceHasAll(face, requiredSample)) {
    FT_Done_Face(face);
    return false;
  }
  text->face = face;
  text->baseline = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
  text->baseline = std::clamp(text->baseline, 1, fontPixels);
  return true;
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
}

const Glyph& findGlyph(GlyphCache& cache, uint32_t cp) {
  uint32_t at = (cp * 2654435761u) % glyphCapacity;
  for (int32_t probe = 0; probe < glyphCapacity; ++probe) {
    Glyph& g = cache.slots[(at + static_cast<uint32_t>(probe)) % glyphCapacity];
    if (g.used && g.codepoint == cp) return g;
    if (!g.used) {
      renderGlyph(g, cp, cache.bold);
      return g;
    }
  }
  return cache.slots[at];  // full: a wrong glyph rather than a crash
}

// Writes one bit row of a glyph at (x0 + bit - 1, y).
void drawBits(Surface& s, int32_t x0, int32_t y, uint32_t bits, Color c) {
  if (bits == 0 || y < 0 || y >= s.height) return;
  Color* row = s.pixels + static_cast<int64_t>(y) * s.width;
  const int64_t left = static_cast<int64_t>(x0) - 1;
  if (left >= 0 && left + 32 <= s.width) {
    while (bits) {
      int start = __builtin_ctz(bits);
      uint32_t rest = ~(bits >> start);
      int run = rest == 0 ? 32 - start : __builtin_ctz(rest);
      std::fill_n(row + left + start, run, c);
      bits = run + start >= 32 ? 0 : bits & ~(((1u << run) - 1) << start);
    }
    return;
  }
  while (bits) {
    int bit = __builtin_ctz(bits);
    bits &= bits - 1;
    int64_t x = left + bit;
    if (x >= 0 && x < s.width) row[x] = c;
  }
}

void drawGlyph(Surface& s, int32_t x, int32_t y, const uint32_t* rows, Color c) {
  for (int32_t r = 0; r < cellRows; ++r) drawBits(s, x, y + r - 1, rows[r], c);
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

bool openFonts() {
  text = new TextState();
  if (FT_Init_FreeType(&text->library) != 0) {
    std::fprintf(stderr, "brisomel: FreeType could not start\n");
    closeFonts();
    return false;
  }
  bool found = false;
  if (FcInit()) {
    for (const char* pattern : {"IPAGothic:spacing=mono", "monospace:lang=ja", ":lang=ja"}) {
      int index = 0;
      if (loadFace(matchFontFile(pattern, &index), index)) {
        found = true;
        break;
      }
    }
  }
  if (!found) {
    std::fprintf(stderr,
                 "brisomel: no Japanese font found; install the package fonts-ipafont-gothic\n");
    closeFonts();
    return false;
  }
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
  int32_t pen = x;
  GlyphCache& cache = style == TextStyle::Label ? text->labelGlyphs : text->debugGlyphs;
  while (p < end) {
    const Glyph& g = findGlyph(cache, decodeUtf8(p, end));
    drawGlyph(s, pen, y, g.fill, color);
    pen += g.advance;
  }
  return pen - x;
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
  // Every edge goes down before any letter, so no edge covers a neighbouring
  // letter, on its own line or the next.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t k = 0; k < text->lineCount; ++k) {
      const DebugLine& line = text->lines[k];
      int32_t pen = 0;
      for (int32_t i = 0; i < line.count; ++i) {
        const Glyph& g = findGlyph(text->debugGlyphs, line.codepoints[i]);
        drawGlyph(s, pen, 16 * k, pass == 0 ? g.edge : g.fill,
                  pass == 0 ? makeColor(0, 0, 0) : makeColor(255, 255, 255));
        pen += g.advance;
      }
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
