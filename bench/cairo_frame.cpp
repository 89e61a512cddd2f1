// cairo_frame.cpp - the labelled frame drawn with Cairo (see cairo_frame.h).
//
// Cairo draws what drawFrame does, in the same order and at the same places:
// an arc, a rectangle or a triangle path per dot, filled or stroked one pixel
// wide, then its label in the toy's Japanese face (found by fontconfig
// through Cairo's toy font API, bold, 16 px), then the help lines in white,
// all under cairo_scale at the frame's scale. As a careful Cairo user would,
// the glyph index of each letter is looked up once, when the frame opens,
// and the text is drawn with cairo_show_glyphs. Antialiasing is off, as the
// toy draws without it, so Cairo is asked for the same kind of picture
// rather than a costlier one.
#include "cairo_frame.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/sim.h"
#include "view/view.h"

// A letter's glyph in the face, and how far it moves the pen.
struct CairoLetter {
  unsigned long index = 0;
  double advance = 0.0;
};

struct CairoFrame {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double ascent = 0.0;  // the toy's text hangs from y; Cairo's sits on its baseline
  CairoLetter ascii[128] = {};  // the labels' letters
  std::vector<std::vector<cairo_glyph_t>> helpGlyphs;  // each help line's glyphs at x = 0, baseline 0
  std::vector<cairo_glyph_t> line;  // a label's glyphs, made again for each label
};

namespace {

constexpr int frameWidth = 1280;
constexpr int frameHeight = 960;
constexpr double fontPixels = 16.0;
constexpr const char* faceFamily = "IPAGothic";

// Coordinates as the view works them out: floating point, truncated toward zero.
double px(double v) { return static_cast<double>(static_cast<int32_t>(v)); }

void setDotColour(cairo_t* cr, const Dot& d) {
  cairo_set_source_rgb(cr, (d.red & 0xFF) / 255.0, (d.green & 0xFF) / 255.0, (d.blue & 0xFF) / 255.0);
}

void drawShape(cairo_t* cr, const Dot& d) {
  const int32_t r = d.radius();
  switch (d.shape) {
    case 0:
      cairo_arc(cr, px(d.x), px(d.y), r, 0.0, 6.283185307179586);
      break;
    case 1: {
      const double left = px(d.x - static_cast<float>(r)), top = px(d.y - static_cast<float>(r));
      cairo_rectangle(cr, left, top, px(d.x + static_cast<float>(r)) - left,
                      px(d.y + static_cast<float>(r)) - top);
      break;
    }
    case 2:
      cairo_move_to(cr, px(d.x), px(d.y - static_cast<float>(r)));
      cairo_line_to(cr, px(d.x - 1.16 * r), px(d.y + 0.58 * r));
      cairo_line_to(cr, px(d.x + 1.16 * r), px(d.y + 0.58 * r));
      cairo_close_path(cr);
      break;
    default:
      return;
  }
  setDotColour(cr, d);
  if (d.filled == 1) {
    cairo_fill(cr);
  } else {
    cairo_stroke(cr);
  }
}

// A label's ASCII text at (x, y), from the glyphs looked up at the start.
void showLabel(CairoFrame* f, double x, double y, const char* text) {
  f->line.clear();
  double pen = x;
  for (const char* c = text; *c; ++c) {
    const CairoLetter& letter = f->ascii[static_cast<unsigned char>(*c) & 0x7F];
    f->line.push_back(cairo_glyph_t{letter.index, pen, y + f->ascent});
    pen += letter.advance;
  }
  cairo_show_glyphs(f->cr, f->line.data(), static_cast<int>(f->line.size()));
}

// The glyphs of UTF-8 text at x = 0 on baseline 0, looked up by Cairo.
std::vector<cairo_glyph_t> glyphsOf(cairo_scaled_font_t* font, const char* text) {
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  std::vector<cairo_glyph_t> out;
  if (cairo_scaled_font_text_to_glyphs(font, 0.0, 0.0, text, -1, &glyphs, &count, nullptr, nullptr, nullptr) ==
      CAIRO_STATUS_SUCCESS) {
    out.assign(glyphs, glyphs + count);
  }
  cairo_glyph_free(glyphs);
  return out;
}

// Looks up, once, the glyph of every ASCII letter and the help lines' glyphs.
void lookUpGlyphs(CairoFrame* f) {
  cairo_scaled_font_t* font = cairo_get_scaled_font(f->cr);
  for (int c = 32; c < 127; ++c) {
    const char text[2] = {static_cast<char>(c), '\0'};
    const std::vector<cairo_glyph_t> g = glyphsOf(font, text);
    if (g.empty()) continue;
    cairo_text_extents_t extents{};
    cairo_scaled_font_glyph_extents(font, g.data(), 1, &extents);
    f->ascii[c] = CairoLetter{g[0].index, extents.x_advance};
  }
  char text[160];
  for (int32_t line = 0; line < helpLineCount; ++line) {
    std::snprintf(text, sizeof text, "%s", helpLines[line]);
    text[std::strcspn(text, "\n")] = '\0';
    if (char* count = std::strstr(text, "%d")) *count = '\0';  // its digits are drawn as they come
    f->helpGlyphs.push_back(glyphsOf(font, text));
  }
}

// A help line at (0, y): its glyphs moved there, the count's digits (lines
// 13 and 14, whose text changes) as label letters after it.
void showHelpLine(CairoFrame* f, int32_t line, double y, int32_t value) {
  f->line.clear();
  double pen = 0.0;
  for (const cairo_glyph_t& g : f->helpGlyphs[static_cast<size_t>(line)]) {
    f->line.push_back(cairo_glyph_t{g.index, g.x, y + f->ascent});
    pen = g.x;
  }
  if (std::strstr(helpLines[line], "%d")) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    pen += 16.0;  // past the line's last (full-width) letter
    for (const char* c = digits; *c; ++c) {
      const CairoLetter& letter = f->ascii[static_cast<unsigned char>(*c)];
      f->line.push_back(cairo_glyph_t{letter.index, pen, y + f->ascent});
      pen += letter.advance;
    }
  }
  cairo_show_glyphs(f->cr, f->line.data(), static_cast<int>(f->line.size()));
}

}  // namespace

CairoFrame* openCairoFrame(double devicePerPicture) {
  auto* f = new CairoFrame;
  const auto width = static_cast<int>(std::floor(frameWidth * devicePerPicture + 0.5));
  const auto height = static_cast<int>(std::floor(frameHeight * devicePerPicture + 0.5));
  f->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  f->cr = cairo_create(f->surface);
  if (cairo_status(f->cr) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cairo: no %dx%d surface\n", width, height);
    closeCairoFrame(f);
    return nullptr;
  }
  cairo_scale(f->cr, devicePerPicture, devicePerPicture);
  cairo_set_antialias(f->cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(f->cr, 1.0);
  cairo_select_font_face(f->cr, faceFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(f->cr, fontPixels);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(f->cr, options);
  cairo_font_options_destroy(options);
  cairo_font_extents_t extents{};
  cairo_font_extents(f->cr, &extents);
  f->ascent = extents.ascent;
  lookUpGlyphs(f);
  f->line.reserve(256);
  if (cairo_status(f->cr) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cairo: no %s face\n", faceFamily);
    closeCairoFrame(f);
    return nullptr;
  }
  return f;
}

void closeCairoFrame(CairoFrame* f) {
  if (!f) return;
  if (f->cr) cairo_destroy(f->cr);
  if (f->surface) cairo_surface_destroy(f->surface);
  delete f;
}

void drawCairoFrame(CairoFrame* f) {
  cairo_t* cr = f->cr;
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  char text[160];  // the longest help line is about 80 bytes of UTF-8
  for (int32_t i = 0; i < maxDots; ++i) {
    const Dot& d = dots[i];
    if (d.alive != 1) continue;
    drawShape(cr, d);
    std::snprintf(text, sizeof text, "%d,%d ", i, d.life);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    showLabel(f, px(d.x), px(d.y), text);
  }
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  for (int32_t line = 0; line < helpLineCount; ++line) {
    showHelpLine(f, line, 16.0 * line, line == helpLineCount - 1 ? costRate : frameCount);
  }
  cairo_surface_flush(f->surface);
}
