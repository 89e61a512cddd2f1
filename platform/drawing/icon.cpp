// icon.cpp - the toy's icon: a red disc, a blue square and a green triangle
// on white. The window shows it at 32 px and the menu icons installed with the
// toy are drawn from here at each of their sizes, so both show one picture.
#include "drawing.h"

namespace plat {
namespace {

// The composition is laid out on a 32 px grid; at other sizes each
// coordinate is scaled and rounded (halves down, which keeps the disc clear
// of the triangle at 16 px), so 32 px is drawn exactly as laid out.
int32_t onGrid(int32_t v, int32_t size) { return (v * size + 15) / 32; }

}  // namespace

void drawIcon(Surface& s) {
  const int32_t n = s.width;
  clearSurface(s, surfaceColor(255, 255, 255));
  rasterCircle(s, onGrid(10, n), onGrid(10, n), onGrid(7, n), surfaceColor(230, 60, 60), true);
  rasterRectangle(s, onGrid(17, n), onGrid(4, n), onGrid(29, n), onGrid(16, n),
                  surfaceColor(60, 110, 230), true);
  rasterTriangle(s, onGrid(16, n), onGrid(17, n), onGrid(6, n), onGrid(30, n), onGrid(26, n),
                 onGrid(30, n), surfaceColor(40, 170, 80), true);
}

}  // namespace plat
