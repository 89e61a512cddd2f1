// icon_files ICON_ROOT APP_ID - checks the installed PNG icons
// (ICON_ROOT/NxN/apps/APP_ID.png, N = 16 .. 256) pixel for pixel against the
// icon's drawing code at each size. Prints each mismatch; exit 0 when all match.
#include <cstdio>
#include <string>

#include "drivers/xsession.h"
#include "platform/drawing/drawing.h"
#include "platform/saving/saving.h"
#include "support/memory_surface.h"

namespace {

// False with the first differing pixel printed.
bool sameAsDrawn(const e2e::Image& png, int32_t size, const std::string& path) {
  if (png.width != size || png.height != size) {
    std::printf("FAIL: %s is %d x %d, not %d x %d\n", path.c_str(), png.width, png.height, size, size);
    return false;
  }
  MemorySurface drawn(size, size);
  plat::drawIcon(drawn.surface);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      const e2e::Rgba p = png.at(x, y);
      const Color c = drawn.at(x, y);
      const Color fromFile = static_cast<Color>(p.r | p.g << 8 | p.b << 16 | p.a << 24);
      if (fromFile != c) {
        std::printf("FAIL: %s differs from the drawn icon at (%d, %d): %08x, drawn %08x\n",
                    path.c_str(), x, y, fromFile, c);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon_files ICON_ROOT APP_ID\n");
    return 2;
  }
  int failures = 0;
  for (int32_t size : {16, 32, 48, 64, 128, 256}) {
    const std::string n = std::to_string(size);
    const std::string path = std::string(argv[1]) + "/" + n + "x" + n + "/apps/" + argv[2] + ".png";
    e2e::Image png;
    std::string error;
    if (!e2e::readPngFile(path, png, error)) {
      std::printf("FAIL: %s: %s\n", path.c_str(), error.c_str());
      ++failures;
    } else if (!sameAsDrawn(png, size, path)) {
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
