// bare_encoders.cpp - libjpeg and libpng alone, each writing a surface into
// a file, with none of the toy's own work around them; our own JPEG encoder
// writing the same way.
#include "bare_encoders.h"

#include <csetjmp>
#include <cstdio>  // Required for: FILE (before jpeglib.h, which needs it)

#include <jpeglib.h>
#include <png.h>

#include "platform/saving/saving.h"  // Required for: our own JPEG encoder

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

}  // namespace

// The library alone: quality 100, libjpeg's defaults otherwise (baseline,
// YCbCr 4:2:0), rows handed over as they lie in the surface (R, G, B, unused).
bool encodeJpegBare(const SurfaceView& view, const char* name) {
  FILE* file = std::fopen(name, "wb");
  if (!file) return false;
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegFail;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(view.width);
  info.image_height = static_cast<JDIMENSION>(view.height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row = reinterpret_cast<JSAMPLE*>(
        const_cast<Color*>(view.pixels + static_cast<size_t>(info.next_scanline) * static_cast<size_t>(view.width)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0;
}

// The library alone: 8-bit RGBA, no interlacing, default compression level,
// all five filters, no ancillary chunks; rows straight from the surface.
bool encodePngBare(const SurfaceView& view, const char* name) {
  FILE* file = std::fopen(name, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(view.width),
               static_cast<png_uint_32>(view.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  for (int32_t y = 0; y < view.height; ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(view.pixels +
                                                         static_cast<size_t>(y) * static_cast<size_t>(view.width)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// Ours, with the settings the toy uses (quality 100), into stdio as libjpeg's
// jpeg_stdio_dest writes.
bool encodeJpegOurs(const SurfaceView& view, const char* name) {
  FILE* file = std::fopen(name, "wb");
  if (!file) return false;
  const auto write = [](void* context, const uint8_t* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<FILE*>(context)) == count;
  };
  const bool encoded = plat::encodeJpeg(view.pixels, view.width, view.height, pixelOrder(), 100, {write, file});
  return std::fclose(file) == 0 && encoded;
}
