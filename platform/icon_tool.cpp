// icon_tool.cpp - a build-time tool: writes the toy's icon, drawn by the same
// code as the window's icon, as an 8-bit RGBA PNG of the given size.
//
// Usage: brisomel_icon SIZE FILE   (SIZE 16 .. 1024)
#include <png.h>  // Required for: the PNG encoder

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "internal.h"

namespace {

// Writes every row of s; false when libpng or the file fails.
bool encodePng(png_structp png, png_infop info, FILE* file, const plat::Surface& s) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Color holds the bytes R, G, B, A in memory: each row is a PNG row as it is.
  for (int32_t y = 0; y < s.height; ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(plat::rowStart(s, y)));
  }
  png_write_end(png, nullptr);
  return true;
}

bool writePng(const plat::Surface& s, const char* path) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool encoded = info && encodePng(png, info, file, s);
  png_destroy_write_struct(&png, &info);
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
