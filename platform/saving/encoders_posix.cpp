// encoders_posix.cpp - a plain buffer of pixels as a JPEG (libjpeg) or a PNG
// (libpng), written to an open file. The snapshots and the icon tool use it.
//
// The pixels are R, G, B, A or B, G, R, A bytes in memory (the pixel order
// given, never read from the platform): libjpeg-turbo reads them as RGBX or
// BGRX, libpng swaps red and blue itself and strips the fourth byte when the
// picture has no alpha. Rows go to the encoders as they lie in the buffer;
// only the libraries allocate. Both libraries' error handlers are replaced:
// their defaults print and end the process, which a failed snapshot must
// never do.
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>  // Required for: the JPEG encoder (after <cstdio>: it uses FILE)
#include <png.h>      // Required for: the PNG encoder

#include "save_steps.h"

#ifndef JCS_EXTENSIONS
#error "the JPEG writer needs libjpeg-turbo's RGBX input (JCS_EXT_RGBX)"
#endif

static_assert(std::endian::native == std::endian::little,
              "pixels are handed to the encoders as bytes in the pixel order");

namespace plat {
namespace {

// --- JPEG --------------------------------------------------------------------------------

// libjpeg hands its handlers a pointer to `base`, so it comes first.
struct JpegErrors {
  jpeg_error_mgr base;
  jmp_buf jump;
  FailureRecord* failure;
};

// The writer's state lives in the caller's frame, not in the frame that calls
// setjmp, so it keeps its value across the longjmp.
struct JpegWriter {
  jpeg_compress_struct cinfo{};
  JpegErrors errors{};
};

[[noreturn]] void onJpegError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  errors->failure->savedErrno = errno;
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  noteLibraryFailure(*errors->failure, message);
  std::longjmp(errors->jump, 1);
}

void onJpegMessage(j_common_ptr) {}  // warnings and traces stay quiet

bool encodeWithLibjpeg(JpegWriter& w, FILE* file, const Surface& picture, PixelOrder order, int32_t quality,
                FailureRecord& f) {
  jpeg_compress_struct& cinfo = w.cinfo;
  cinfo.err = jpeg_std_error(&w.errors.base);
  w.errors.base.error_exit = onJpegError;
  w.errors.base.output_message = onJpegMessage;
  w.errors.failure = &f;
  if (setjmp(w.errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = 4;
  // The alpha byte is skipped.
  cinfo.in_color_space = order == PixelOrder::Bgra ? JCS_EXT_BGRX : JCS_EXT_RGBX;
  // Defaults: baseline JFIF, 8-bit YCbCr, luma sampled 2 x 2, standard Huffman tables.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);  // baseline tables: 100 makes every entry 1
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto row = reinterpret_cast<JSAMPROW>(rowStart(picture, cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// --- PNG ---------------------------------------------------------------------------------

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* f = static_cast<FailureRecord*>(png_get_error_ptr(png));
  f->savedErrno = errno;
  noteLibraryFailure(*f, message);
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}  // nothing a snapshot can act on

// Default compression level, all five row filters, no interlacing and no
// ancillary chunk: IHDR, the image data and IEND.
bool encodePng(PngWriter& w, FILE* file, const Surface& picture, PixelOrder order, FailureRecord& f) {
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &f, onPngError, onPngWarning);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.png || !w.info) {
    png_destroy_write_struct(&w.png, nullptr);
    noteFailure(f, SaveFailure::OutOfMemory, "out of memory for the PNG writer");
    return false;
  }
  if (setjmp(png_jmpbuf(w.png))) {
    png_destroy_write_struct(&w.png, &w.info);
    return false;
  }
  png_init_io(w.png, file);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8,
               picture.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(w.png, w.info);  // IHDR only: the info carries no other chunk
  if (!picture.hasAlpha) png_set_filler(w.png, 0, PNG_FILLER_AFTER);
  if (order == PixelOrder::Bgra) png_set_bgr(w.png);
  for (int32_t y = 0; y < picture.height; ++y) {
    png_write_row(w.png, reinterpret_cast<png_const_bytep>(rowStart(picture, y)));
  }
  png_write_end(w.png, nullptr);
  png_destroy_write_struct(&w.png, &w.info);
  return true;
}

}  // namespace

bool encodePicture(FILE* file, const Surface& picture, PixelOrder order, ImageFormat format,
                   int32_t quality, FailureRecord& f) {
  errno = 0;  // so a library error reports the system's reason only if there is one
  if (format == ImageFormat::Jpeg) {
    JpegWriter w;
    return encodeWithLibjpeg(w, file, picture, order, quality, f);
  }
  PngWriter w;
  return encodePng(w, file, picture, order, f);
}

}  // namespace plat
