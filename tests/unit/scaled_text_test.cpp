// Text at a scale: where letters land, that each glyph is FreeType's own at
// the scaled size, the help overlay's edges and fills, clipping to bands and
// to a line's rows, switching scales, and the save worker's copy of the
// overlay (drawn at scale 1).
#include <ft2build.h>
#include FT_FREETYPE_H  // Required for: the reference glyphs, rendered apart from the toy
#include FT_OUTLINE_H   // Required for: FT_Outline_EmboldenXY

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/glyphs.h"
#include "support/memory_surface.h"
#include "support/toy_fixture.h"

namespace {

constexpr double scales[] = {0.5, 1.25, 1.5, 2.0, 3.0, 4.0};
constexpr char labelText[] = "-1234567890, ";
// Letters of every kind the help overlay has: half-width, full-width, kana,
// kanji, brackets and descenders.
constexpr char helpSample[] = "AFZgjnpx/.（）→。保倍像ウカコいえかぱ　12";
constexpr char faceFile[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

Color grey() { return plat::surfaceColor(128, 128, 128); }
Color black() { return plat::surfaceColor(0, 0, 0); }
Color white() { return plat::surfaceColor(255, 255, 255); }

int64_t roundHalfUp(double v) { return static_cast<int64_t>(std::floor(v + 0.5)); }
int64_t device(double s, int64_t pictureEdge) { return plat::deviceEdge(s, pictureEdge); }

// A grey surface for a picture of pw x ph pixels at scale s.
std::unique_ptr<MemorySurface> scaledSurface(double s, int32_t pw, int32_t ph) {
  auto m = std::make_unique<MemorySurface>(static_cast<int32_t>(device(s, pw)), static_cast<int32_t>(device(s, ph)));
  m->surface.devicePerPicture = s;
  m->surface.pictureWidth = pw;
  m->surface.pictureHeight = ph;
  m->fill(grey());
  return m;
}

// The letters of UTF-8 text, each as its own UTF-8.
std::vector<std::string> lettersOf(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string utf8Of(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

int32_t drawString(plat::Surface& s, int64_t x, int64_t y, const std::string& text, plat::TextStyle style,
                   Color c) {
  return plat::drawText(s, static_cast<int32_t>(x), static_cast<int32_t>(y), text.data(),
                        static_cast<int32_t>(text.size()), style, c);
}

void setHelpLines(const std::string& text) {
  plat::resetDebugText();
  plat::appendDebugText(text.data(), static_cast<int32_t>(text.size()), 1280, 60);
}

struct InkBox {
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  bool empty() const { return right < left; }
};

// The box of every pixel that is not grey; those pixels are made grey again.
InkBox takeInk(MemorySurface& m) {
  InkBox b;
  for (int32_t y = 0; y < m.surface.height; ++y) {
    for (int32_t x = 0; x < m.surface.width; ++x) {
      Color& p = m.pixels[static_cast<size_t>(y) * static_cast<size_t>(m.surface.width) + static_cast<size_t>(x)];
      if (p == grey()) continue;
      p = grey();
      b = {std::min<int64_t>(b.left, x), std::min<int64_t>(b.top, y), std::max<int64_t>(b.right, x),
           std::max<int64_t>(b.bottom, y)};
    }
  }
  return b;
}

std::string describe(const InkBox& b) {
  char text[96];
  std::snprintf(text, sizeof text, "[%lld..%lld] x [%lld..%lld]", static_cast<long long>(b.left),
                static_cast<long long>(b.right), static_cast<long long>(b.top), static_cast<long long>(b.bottom));
  return text;
}

// A picture of which pixels are set, with a one-pixel difference that names them.
struct Mask {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> set;
  Mask(int32_t w, int32_t h) : width(w), height(h), set(static_cast<size_t>(w) * static_cast<size_t>(h), 0) {}
  bool at(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height && set[static_cast<size_t>(y * width + x)];
  }
  void put(int64_t x, int64_t y) {
    if (x >= 0 && y >= 0 && x < width && y < height) set[static_cast<size_t>(y * width + x)] = 1;
  }
};

Mask pixelsOf(const MemorySurface& m, Color c) {
  Mask out(m.surface.width, m.surface.height);
  for (int32_t y = 0; y < m.surface.height; ++y) {
    for (int32_t x = 0; x < m.surface.width; ++x) {
      if (m.at(x, y) == c) out.put(x, y);
    }
  }
  return out;
}

::testing::AssertionResult sameMask(const Mask& got, const Mask& want) {
  for (int32_t y = 0; y < want.height; ++y) {
    for (int32_t x = 0; x < want.width; ++x) {
      if (got.at(x, y) != want.at(x, y)) {
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << (got.at(x, y) ? "" : "not ")
                                             << "set";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult samePixels(const MemorySurface& got, const MemorySurface& want) {
  for (int32_t y = 0; y < want.surface.height; ++y) {
    for (int32_t x = 0; x < want.surface.width; ++x) {
      if (got.at(x, y) != want.at(x, y)) {
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The face opened apart from the toy, for glyphs rendered as FreeType
// renders them at a size: the reference the toy's scaled glyphs must equal.
class ReferenceFace {
 public:
  ReferenceFace() {
    ok = FT_Init_FreeType(&library) == 0 && FT_New_Face(library, faceFile, 0, &face) == 0 &&
         FT_Set_Pixel_Sizes(face, 0, 16) == 0;
    // The scale-1 baseline: the 16-px ascender, whole pixels rounded up (15 with IPAGothic).
    if (ok) unitBaseline = static_cast<int32_t>((face->size->metrics.ascender + 63) / 64);
  }
  ~ReferenceFace() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  ReferenceFace(const ReferenceFace&) = delete;
  ReferenceFace& operator=(const ReferenceFace&) = delete;
  bool ok = false;
  int32_t unitBaseline = 0;

  // Puts the letter's fill at 16 * s px into mask, its pen on column penX and
  // its line's top on row top (the scale-1 baseline times s below it). As at scale 1,
  // a fill keeps to its line's rows (16 * s of them) and starts at its pen.
  void putFill(Mask& mask, double s, uint32_t cp, bool bold, int64_t penX, int64_t top) {
    ASSERT_EQ(FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::llround(16 * 64 * s)), 72, 72), 0);
    ASSERT_EQ(FT_Load_Char(face, cp, FT_LOAD_TARGET_MONO | (bold ? FT_LOAD_NO_BITMAP : 0)), 0);
    if (bold) FT_Outline_EmboldenXY(&face->glyph->outline, static_cast<FT_Pos>(roundHalfUp(64 * s)), 0);
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
    const FT_Bitmap& bm = face->glyph->bitmap;
    const int64_t baseline = top + roundHalfUp(unitBaseline * s);
    for (unsigned row = 0; row < bm.rows; ++row) {
      for (unsigned col = 0; col < bm.width; ++col) {
        if (!(bm.buffer[row * static_cast<unsigned>(bm.pitch) + col / 8] & (0x80 >> (col % 8)))) continue;
        const int64_t x = penX + face->glyph->bitmap_left + col, y = baseline - face->glyph->bitmap_top + row;
        if (x >= penX && y >= top && y < top + device(s, 16)) mask.put(x, y);
      }
    }
  }

 private:
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

// The help overlay's formatted lines, as drawFrame adds them.
std::string helpText() {
  std::string text;
  for (int32_t k = 0; k < helpLineCount; ++k) {
    char line[256];
    const int32_t value = -1234567890;
    text.append(line, static_cast<size_t>(plat::formatInts(line, sizeof line, helpLines[k], &value, 1)));
  }
  return text;
}

class ScaledText : public ToyTest {
 protected:
  void TearDown() override {
    plat::forceGlyphBlit(plat::pickGlyphBlit());
    ToyTest::TearDown();
  }
};

// Each letter, drawn alone on its pen, against the same letter at scale 1:
// each side of its ink lies where the scale-1 ink's side, times s from the
// letter's device pen and line top, puts it. Within a device pixel, plus a
// pixel of the coarser grid FreeType fits outlines to (the scale-1 ink is
// fitted to the 16-px grid, whose pixel is s device pixels; at 0.5 the
// device's is the coarser). Scales 1.3 and 2.7 make advances of fractions of
// a device pixel, so pens rounded letter by letter would drift.
TEST_F(ScaledText, EachLetterLiesOnItsScaleOnePlaceTimesTheScale) {
  const struct {
    plat::TextStyle style;
    std::string text;
  } texts[] = {{plat::TextStyle::Label, labelText}, {plat::TextStyle::Debug, helpText()}};
  constexpr int32_t x0 = 3, y0 = 5;  // odd, so that pens and tops round both ways
  auto unit = scaledSurface(1.0, 1280, 24);
  for (const double s : {0.5, 1.25, 1.3, 1.5, 2.0, 2.7, 3.0, 4.0}) {
    ASSERT_TRUE(plat::prepareTextAt(s));
    auto scaled = scaledSurface(s, 1280, 24);
    const double slack = 1 + std::max(1.0, s);
    for (const auto& t : texts) {
      int64_t pen = x0;
      for (const std::string& letter : lettersOf(t.text)) {
        if (letter == "\n") {
          pen = x0;
          continue;
        }
        SCOPED_TRACE("scale " + std::to_string(s) + ", letter \"" + letter + "\" at pen " + std::to_string(pen));
        const int32_t advance = drawString(unit->surface, pen, y0, letter, t.style, black());
        EXPECT_EQ(drawString(scaled->surface, pen, y0, letter, t.style, black()), advance)
            << "advances are picture pixels";
        const InkBox picture = takeInk(*unit), got = takeInk(*scaled);
        const auto devicePen = static_cast<double>(device(s, pen)), deviceTop = static_cast<double>(device(s, y0));
        const int64_t letterPen = pen;
        const auto across = [&](int64_t column) { return devicePen + s * static_cast<double>(column - letterPen); };
        const auto down = [&](int64_t row) { return deviceTop + s * static_cast<double>(row - y0); };
        pen += advance;
        // FreeType's 16-px "j" has no hook: it falls on the row below the
        // line, which every larger size keeps within.
        if (picture.empty() || letter == "j") {
          EXPECT_EQ(got.empty(), picture.empty()) << describe(got);
          continue;
        }
        const double sides[4][2] = {{static_cast<double>(got.left), across(picture.left)},
                                    {static_cast<double>(got.right + 1), across(picture.right + 1)},
                                    {static_cast<double>(got.top), down(picture.top)},
                                    {static_cast<double>(got.bottom + 1), down(picture.bottom + 1)}};
        for (const auto& side : sides) {
          EXPECT_LE(std::abs(side[0] - side[1]), slack) << "drawn " << describe(got) << ", at scale 1 " << describe(picture);
        }
      }
    }
  }
}

// Every glyph is the FreeType rendering of its letter at 16 * s
// px (labels emboldened by s px), on the device column of its picture pen and
// the scale-1 baseline times s below the device row of its top; the help overlay's
// edge is its fill dilated by deviceLineWidth(s), less the fill.
TEST_F(ScaledText, GlyphsAreTheFacesOwnAtTheScaledSize) {
  ReferenceFace face;
  ASSERT_TRUE(face.ok) << faceFile;
  constexpr int32_t x0 = 7, y0 = 9;
  for (const double s : scales) {
    SCOPED_TRACE("scale " + std::to_string(s));
    ASSERT_TRUE(plat::prepareTextAt(s));
    auto m = scaledSurface(s, 400, 48);
    for (const auto style : {plat::TextStyle::Label, plat::TextStyle::Debug}) {
      const bool label = style == plat::TextStyle::Label;
      int64_t pen = x0;
      for (const std::string& letter : lettersOf(std::string(labelText) + helpSample)) {
        SCOPED_TRACE("letter \"" + letter + "\"" + (label ? " (label)" : ""));
        const int32_t advance = drawString(m->surface, pen, y0, letter, style, label ? black() : white());
        Mask want(m->surface.width, m->surface.height);
        const char* p = letter.data();
        face.putFill(want, s, plat::decodeUtf8(p, p + letter.size()), label, device(s, pen), device(s, y0));
        EXPECT_TRUE(sameMask(pixelsOf(*m, label ? black() : white()), want));
        takeInk(*m);
        pen += advance;
      }
    }
    // The overlay's second line, its pens from picture column 0.
    setHelpLines(std::string("\n") + helpSample);
    plat::drawDebugText(m->surface);
    Mask fill(m->surface.width, m->surface.height), edge(m->surface.width, m->surface.height);
    int64_t pen = 0;
    for (const std::string& letter : lettersOf(helpSample)) {
      const char* p = letter.data();
      const uint32_t cp = plat::decodeUtf8(p, p + letter.size());
      face.putFill(fill, s, cp, false, device(s, pen), device(s, 16));
      pen += plat::findGlyph(plat::TextStyle::Debug, cp).advance;
    }
    const int32_t w = plat::deviceLineWidth(s);
    for (int64_t y = device(s, 15); y < device(s, 16 + plat::textCellRows - 1); ++y) {
      for (int64_t x = 0; x < m->surface.width; ++x) {
        bool around = false;
        for (int32_t dy = -w; dy <= w; ++dy) {
          for (int32_t dx = -w; dx <= w; ++dx) around = around || fill.at(x + dx, y + dy);
        }
        if (around && !fill.at(x, y)) edge.put(x, y);
      }
    }
    EXPECT_TRUE(sameMask(pixelsOf(*m, white()), fill)) << "the overlay's fills";
    EXPECT_TRUE(sameMask(pixelsOf(*m, black()), edge)) << "the overlay's edges";
  }
}

// The whole help overlay at each scale (1 included): nothing but its black
// and white, and its white exactly the fills of its lines, so no edge covers
// a fill of a neighbouring letter or line.
TEST_F(ScaledText, OverlayIsBlackAndWhiteWithEveryFillOverEveryEdge) {
  setHelpLines(helpText());
  const int32_t lines = plat::debugLineCount();
  ASSERT_EQ(lines, helpLineCount + 1);
  for (const double s : {1.0, 0.5, 1.25, 1.5, 2.0, 3.0, 4.0}) {
    SCOPED_TRACE("scale " + std::to_string(s));
    ASSERT_TRUE(plat::prepareTextAt(s));
    auto overlay = scaledSurface(s, 1280, 16 * lines + 2);
    auto fills = scaledSurface(s, 1280, 16 * lines + 2);
    plat::drawDebugText(overlay->surface);
    for (int32_t k = 0; k < lines; ++k) {
      uint32_t codepoints[300];
      std::string line;
      for (int32_t i = 0, n = plat::debugLineText(k, codepoints, 300); i < n; ++i) line += utf8Of(codepoints[i]);
      drawString(fills->surface, 0, 16 * k, line, plat::TextStyle::Debug, white());
    }
    int64_t others = 0, edges = 0;
    for (const Color c : overlay->pixels) {
      others += c != grey() && c != black() && c != white();
      edges += c == black();
    }
    EXPECT_EQ(others, 0) << "only black and white are drawn";
    EXPECT_GT(edges, 0);
    EXPECT_TRUE(sameMask(pixelsOf(*overlay, white()), pixelsOf(*fills, white())));
  }
}

// What a band of rows draws is what drawing at once draws in those rows: the
// draw queue and the window draw text one band at a time. And a line draws
// nothing outside its cell's device rows, whatever the rounding of its top.
TEST_F(ScaledText, ClippedToBandsAndToTheLinesRows) {
  const struct {
    int32_t x, y;
  } labels[] = {{-20, 3}, {5, 17}, {310, 40}, {150, -9}, {31, 101}, {160, 193}, {-200, 50}, {330, 60}};
  setHelpLines("Z→保倍\nAFgj（）\n\n像ウカ");
  for (const double s : scales) {
    SCOPED_TRACE("scale " + std::to_string(s));
    ASSERT_TRUE(plat::prepareTextAt(s));
    auto drawScene = [&](plat::Surface& surface) {
      for (const auto& l : labels) drawString(surface, l.x, l.y, labelText, plat::TextStyle::Label, black());
      plat::drawDebugText(surface);
    };
    auto once = scaledSurface(s, 320, 200), banded = scaledSurface(s, 320, 200), probe = scaledSurface(s, 320, 200);
    drawScene(once->surface);
    // Each band drawn on a clean surface: its rows go to `banded`, and no
    // other row may have been touched.
    const int32_t width = once->surface.width, height = once->surface.height;
    for (int32_t top = 0; top < height; top += 7) {
      plat::Surface band = probe->surface;
      band.clipTop = top;
      band.clipBottom = top + 7;
      drawScene(band);
      int64_t outside = 0;
      for (int32_t y = 0; y < height; ++y) {
        Color* row = &probe->pixels[static_cast<size_t>(y) * static_cast<size_t>(width)];
        const bool inBand = y >= top && y < top + 7;
        for (int32_t x = 0; x < width; ++x) {
          if (inBand) banded->pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = row[x];
          outside += !inBand && row[x] != grey();
          row[x] = grey();
        }
      }
      EXPECT_EQ(outside, 0) << "pixels the band from row " << top << " drew outside it";
    }
    EXPECT_TRUE(samePixels(*banded, *once));

    for (int32_t y = 16; y < 32; ++y) {
      SCOPED_TRACE("line at y " + std::to_string(y));
      auto m = scaledSurface(s, 200, 64);
      drawString(m->surface, 2, y, labelText, plat::TextStyle::Label, black());
      drawString(m->surface, 100, y, "gjpx（）", plat::TextStyle::Debug, black());
      const InkBox ink = takeInk(*m);
      ASSERT_FALSE(ink.empty());
      EXPECT_GE(ink.top, device(s, y - 1));
      EXPECT_LE(ink.bottom, device(s, y + plat::textCellRows - 1) - 1);
    }
    // The overlay's edges reach past a line's rows at scales whose edge is
    // wider than s: lines 0 to 4 alone, each in turn.
    for (int32_t k = 0; k < 5; ++k) {
      SCOPED_TRACE("overlay line " + std::to_string(k));
      setHelpLines(std::string(static_cast<size_t>(k), '\n') + "gj（）保");
      auto m = scaledSurface(s, 200, 100);
      plat::drawDebugText(m->surface);
      const InkBox ink = takeInk(*m);
      ASSERT_FALSE(ink.empty());
      EXPECT_GE(ink.top, device(s, 16 * k - 1));
      EXPECT_LE(ink.bottom, device(s, 16 * k + plat::textCellRows - 1) - 1);
    }
    setHelpLines("Z→保倍\nAFgj（）\n\n像ウカ");
  }
}

// Preparing another scale and coming back draws the same pixels; the scale-1
// glyphs (which the save worker reads) never change; and text at a scale not
// prepared is not drawn.
TEST_F(ScaledText, SwitchingScalesKeepsEveryScalesPixels) {
  setHelpLines(helpText());
  auto drawAt = [](double s) {
    auto m = scaledSurface(s, 640, 260);
    drawString(m->surface, 9, 240, labelText, plat::TextStyle::Label, black());
    drawString(m->surface, 300, 241, "4999,-2147483648 ", plat::TextStyle::Label, black());
    plat::drawDebugText(m->surface);
    return m;
  };
  const auto unitBefore = drawAt(1.0);
  ASSERT_TRUE(plat::prepareTextAt(1.5));
  const auto first = drawAt(1.5);
  ASSERT_TRUE(plat::prepareTextAt(2.0));
  const auto between = drawAt(2.0);
  auto unprepared = drawAt(1.5);
  EXPECT_TRUE(takeInk(*unprepared).empty()) << "no glyphs of 1.5 are kept while 2 is prepared";
  ASSERT_TRUE(plat::prepareTextAt(1.5));
  EXPECT_TRUE(samePixels(*drawAt(1.5), *first));
  EXPECT_FALSE(takeInk(*between).empty());
  ASSERT_TRUE(plat::prepareTextAt(1.0));
  EXPECT_TRUE(samePixels(*drawAt(1.0), *unitBefore));
  EXPECT_TRUE(samePixels(*drawAt(1.5), *first)) << "scale 1 made nothing and kept 1.5's glyphs";
}

// A window far smaller than the picture draws it at a fit below 0.5: down to
// a 1-pixel face the text is still drawn, within its line's rows, and a
// label keeps to its cell.
TEST_F(ScaledText, TinyFitsStillDrawWithinTheirRows) {
  setHelpLines(helpText());
  for (const double s : {0.3, 0.1, plat::smallestFittedDevicePerPicture}) {
    SCOPED_TRACE(s);
    ASSERT_TRUE(plat::prepareTextAt(s));
    auto m = scaledSurface(s, 1280, 960);
    drawString(m->surface, 640, 480, "4999,-2147483648 ", plat::TextStyle::Label, black());
    const int64_t top = plat::deviceEdge(s, 479), bottom = plat::deviceEdge(s, 480 + plat::textCellRows - 1);
    int64_t ink = 0;
    for (int32_t y = 0; y < m->surface.height; ++y) {
      for (int32_t x = 0; x < m->surface.width; ++x) {
        if (m->at(x, y) == grey()) continue;
        ++ink;
        EXPECT_TRUE(y >= top && y < bottom) << "ink at row " << y;
      }
    }
    if (s >= 0.3) {
      EXPECT_GT(ink, 0) << "a label at 0.3 still shows";
    }
    plat::drawDebugText(m->surface);
  }
}

// At every scale, each glyph blit this CPU has sets the pixels the portable
// one does: labels and overlay lines straddling the left and right sides and
// wholly off them, on a surface narrow enough that whole vectors past a
// side would land on the next row.
TEST_F(ScaledText, EveryGlyphBlitDrawsWhatThePortableOneDraws) {
  const int32_t xs[] = {-90, -41, -17, -9, -3, -1, 0, 1, 2, 7, 40, 61, 70, 77, 79, 80, 81, 200};
  setHelpLines(std::string(helpSample) + "\n" + labelText);
  for (const double s : scales) {
    SCOPED_TRACE("scale " + std::to_string(s));
    ASSERT_TRUE(plat::prepareTextAt(s));
    auto drawAll = [&](plat::GlyphBlit blit) {
      EXPECT_TRUE(plat::forceGlyphBlit(blit));
      auto m = scaledSurface(s, 83, 80);
      for (size_t i = 0; i < std::size(xs); ++i) {
        const auto y = static_cast<int32_t>(40 + i % 3);
        drawString(m->surface, xs[i], y, labelText, plat::TextStyle::Label, black());
        drawString(m->surface, xs[i], y + 20, "gj（）保", plat::TextStyle::Debug, white());
      }
      plat::drawDebugText(m->surface);
      return m;
    };
    const auto portable = drawAll(plat::GlyphBlit::Portable);
    EXPECT_FALSE(takeInk(*drawAll(plat::GlyphBlit::Portable)).empty());
    for (const plat::GlyphBlit blit : {plat::GlyphBlit::Avx2, plat::GlyphBlit::Avx512}) {
      if (!plat::glyphBlitAvailable(blit)) continue;  // not on this CPU or in this build
      EXPECT_TRUE(samePixels(*drawAll(blit), *portable)) << "glyph blit " << static_cast<int>(blit);
    }
  }
}

// The save worker's copy of the overlay draws what drawDebugText draws at
// scale 1, with every glyph blit.
TEST_F(ScaledText, OverlayCopyDrawsWhatTheOverlayDraws) {
  setHelpLines(helpText() + "\n" + helpSample + "\t" + std::string(300, 'W'));
  plat::DebugTextCopy* copy = plat::makeDebugTextCopy();
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(plat::copyDebugText(*copy));
  setHelpLines("changed after the copy");
  for (const plat::GlyphBlit blit : {plat::GlyphBlit::Portable, plat::GlyphBlit::Avx2, plat::GlyphBlit::Avx512}) {
    if (!plat::forceGlyphBlit(blit)) continue;  // not on this CPU or in this build
    SCOPED_TRACE("glyph blit " + std::to_string(static_cast<int>(blit)));
    auto fromCopy = scaledSurface(1.0, 1280, 400);
    plat::drawDebugTextCopy(*copy, fromCopy->surface);
    setHelpLines(helpText() + "\n" + helpSample + "\t" + std::string(300, 'W'));
    auto drawn = scaledSurface(1.0, 1280, 400);
    plat::drawDebugText(drawn->surface);
    EXPECT_TRUE(samePixels(*fromCopy, *drawn));
    EXPECT_FALSE(takeInk(*drawn).empty());
  }
  plat::resetDebugText();
  ASSERT_TRUE(plat::copyDebugText(*copy));
  auto empty = scaledSurface(1.0, 64, 32);
  plat::drawDebugTextCopy(*copy, empty->surface);
  EXPECT_TRUE(takeInk(*empty).empty()) << "no text added since the reset: nothing drawn";
  plat::freeDebugTextCopy(copy);
}

// Lines hold a letter with no scale-1 glyph when the glyphs were made anew
// under them (appendDebugText renders each letter it measures, so only then,
// or when the cache is full): the copy is refused rather than rendered by the
// worker, and the lines are copied once the glyphs are there.
TEST_F(ScaledText, CopyRefusesLinesWithALetterNeverRendered) {
  setHelpLines("AB保\nC");
  plat::DebugTextCopy* copy = plat::makeDebugTextCopy();
  ASSERT_NE(copy, nullptr);
  plat::closeLetters();
  plat::openLetters();
  EXPECT_FALSE(plat::copyDebugText(*copy));
  plat::findGlyph(plat::TextStyle::Debug, 'A');
  plat::findGlyph(plat::TextStyle::Debug, 'B');
  plat::findGlyph(plat::TextStyle::Debug, 'C');
  EXPECT_FALSE(plat::copyDebugText(*copy)) << "保 is still not rendered";
  plat::findGlyph(plat::TextStyle::Debug, U'保');
  EXPECT_TRUE(plat::copyDebugText(*copy));
  plat::makeThreeLetterGlyphs();
  plat::freeDebugTextCopy(copy);
}

}  // namespace
