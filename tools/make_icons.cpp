// make_icons.cpp - a build-time tool: writes the toy's icon, drawn by the same
// code as the window's icon, as an 8-bit RGBA PNG of the given size, with the
// snapshots' own PNG encoder.
//
// Usage: brisomel_icon SIZE FILE   (SIZE 16 .. 1024)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/drawing/drawing.h"
#include "platform/saving/saving.h"

namespace {

// The icon is drawn with no platform started, so its pixels are in R, G, B, A order.
bool writePng(const plat::Surface& s, const char* path) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  plat::FailureRecord failure;
  const bool encoded = plat::encodePicture(file, s, PixelOrder::Rgba, ImageFormat::Png, 0, failure);
  if (!encoded) std::fprintf(stderr, "brisomel_icon: %s\n", failure.reason);
  const bool closed = std::fclose(file) == 0;
  return encoded && closed;
}

}  // namespace

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "usage: brisomel_icon SIZE FILE   (SIZE 16 .. 1024)\n");
    return 2;
  }
  std::vector<Color> pixels(static_cast<size_t>(size) * static_cast<size_t>(size));
  plat::Surface icon{pixels.data(), size, size, true};
  plat::drawIcon(icon);
  if (!writePng(icon, argv[2])) {
    std::fprintf(stderr, "brisomel_icon: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
