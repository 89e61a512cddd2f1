// cairo_frame.cpp - the labelled frame drawn with Cairo (see cairo_frame.h).
//
// Cairo draws what drawFrame does, in the same order and at the same places:
// an arc, a rectangle or a triangle path per dot, filled or stroked one pixel
// wide, then its label with cairo_show_text in the toy's Japanese face (found
// by fontconfig through Cairo's toy font API, bold, 16 px), then the help
// lines in white. Antialiasing is off, as the toy draws without it, so Cairo
// is asked for the same kind of picture rather than a costlier one.
#include "cairo_frame.h"

#include <cairo.h>

#include <cstdint>
#include <cstdio>

#include "sim/sim.h"
#include "view/view.h"

struct CairoFrame {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double ascent = 0.0;  // the toy's text hangs from y; Cairo's sits on its baseline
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

void showText(CairoFrame* f, double x, double y, const char* text) {
  cairo_move_to(f->cr, x, y + f->ascent);
  cairo_show_text(f->cr, text);
}

}  // namespace

CairoFrame* openCairoFrame() {
  auto* f = new CairoFrame;
  f->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frameWidth, frameHeight);
  f->cr = cairo_create(f->surface);
  if (cairo_status(f->cr) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cairo: no %dx%d surface\n", frameWidth, frameHeight);
    closeCairoFrame(f);
    return nullptr;
  }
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
    showText(f, px(d.x), px(d.y), text);
  }
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  for (int32_t line = 0; line < helpLineCount; ++line) {
    std::snprintf(text, sizeof text, helpLines[line], line == helpLineCount - 1 ? costRate : frameCount);
    for (char* c = text; *c; ++c) {
      if (*c == '\n') *c = '\0';
    }
    showText(f, 0.0, 16.0 * line, text);
  }
  cairo_surface_flush(f->surface);
}
