// image_file.cpp - SaveDrawScreen: a rectangle of the draw target saved as a
// JPEG (libjpeg) or a PNG (libpng).
//
// A save never touches the named file until the new picture is complete. The
// picture is encoded into a temporary file beside it (".<name>.XXXXXX" in the
// same directory, so the rename stays on one file system), flushed to the
// disk, and renamed over the name; a symbolic link of that name is replaced,
// never followed, and a file of that name that may not be written is left
// alone (the save fails). Any failure removes the temporary file, leaves the
// previous picture as it was, prints one line on stderr and returns -1;
// nothing is retried. Both libraries' error handlers are replaced: their
// defaults print and end the process, which a failed snapshot must never do.
//
// Rows go to the encoders straight from the surface, whose pixels are R, G,
// B, A or B, G, R, A bytes in memory (the pixel order): libjpeg-turbo reads
// them as RGBX or BGRX, libpng swaps red and blue itself and strips the
// fourth byte when the surface has no alpha. A save copies no pixels and
// allocates only what the encoders allocate.
#include <fcntl.h>     // Required for: O_CLOEXEC, AT_FDCWD, AT_EACCESS
#include <sys/stat.h>  // Required for: fchmod, umask, lstat
#include <unistd.h>    // Required for: fsync, unlink, close, faccessat

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>  // Required for: the JPEG encoder (after <cstdio>: it uses FILE)
#include <png.h>      // Required for: the PNG encoder

#include "internal.h"

#ifndef JCS_EXTENSIONS
#error "the JPEG writer needs libjpeg-turbo's RGBX input (JCS_EXT_RGBX)"
#endif

static_assert(std::endian::native == std::endian::little,
              "surface pixels are handed to the encoders as bytes in the pixel order");

namespace {

using plat::Surface;

constexpr size_t reasonCapacity = 256;

struct Rect {
  int32_t left, top, right, bottom;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
};

// Why a save failed: the text of the one line on stderr.
struct Failure {
  char reason[reasonCapacity] = "";
  int savedErrno = 0;  // errno when a library reported its error; 0 if none
};

void fail(Failure& f, const char* text) { std::snprintf(f.reason, reasonCapacity, "%s", text); }

// A library's message, with the system's reason when a failed call left one.
void failFromLibrary(Failure& f, const char* message) {
  if (f.savedErrno != 0) {
    std::snprintf(f.reason, reasonCapacity, "%s (%s)", message, std::strerror(f.savedErrno));
  } else {
    fail(f, message);
  }
}

const unsigned char* rowBytes(const Surface& s, const Rect& r, int32_t row) {
  const Color* p = s.pixels + static_cast<int64_t>(r.top + row) * s.width + r.left;
  return reinterpret_cast<const unsigned char*>(p);
}

// --- The rectangle ------------------------------------------------------------

// Inside the screen (the back buffer's size) and inside the target itself.
bool rectangleFits(const Surface& target, const Rect& r) {
  const Surface* screen = plat::findSurface(backBuffer);
  const int32_t w = std::min(target.width, screen ? screen->width : target.width);
  const int32_t h = std::min(target.height, screen ? screen->height : target.height);
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= w &&
         r.bottom <= h;
}

// --- The temporary file ---------------------------------------------------------

// The rename would replace a file that may not be written, which opening it
// for writing would refuse: a picture made read-only stays as it is. A link
// of that name is replaced, so only what the name itself is counts.
bool mayReplace(const char* name, Failure& f) {
  struct stat st{};
  if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0) return true;
  fail(f, std::strerror(errno));
  return false;
}

struct TempFile {
  char path[PATH_MAX] = "";
  FILE* file = nullptr;
};

// Permissions a file created with fopen would get: 0666 less the umask.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);  // umask can only be read by setting it; put it straight back
  return 0666 & ~mask;
}

bool openTemp(const char* fileName, TempFile& t, Failure& f) {
  const char* slash = std::strrchr(fileName, '/');
  const char* base = slash ? slash + 1 : fileName;
  const int dirLength = static_cast<int>(base - fileName);
  const int n = std::snprintf(t.path, sizeof t.path, "%.*s.%s.XXXXXX", dirLength, fileName, base);
  if (n < 0 || static_cast<size_t>(n) >= sizeof t.path) {
    fail(f, std::strerror(ENAMETOOLONG));
    return false;
  }
  const int fd = mkostemp(t.path, O_CLOEXEC);
  if (fd == -1) {
    fail(f, std::strerror(errno));
    t.path[0] = '\0';
    return false;
  }
  // mkostemp makes the file 0600; the snapshot should look like any new file.
  if (fchmod(fd, newFileMode()) == -1 || !(t.file = fdopen(fd, "wb"))) {
    fail(f, std::strerror(errno));
    close(fd);
    return false;
  }
  return true;
}

// Everything written reaches the disk before the file may take the name.
bool closeTemp(TempFile& t, Failure& f) {
  bool ok = std::fflush(t.file) == 0 && fsync(fileno(t.file)) == 0;
  if (!ok) fail(f, std::strerror(errno));
  const bool closed = std::fclose(t.file) == 0;
  t.file = nullptr;
  if (ok && !closed) fail(f, std::strerror(errno));
  return ok && closed;
}

void discardTemp(TempFile& t) {
  if (t.file) std::fclose(t.file);  // the save failed already; its reason stands
  t.file = nullptr;
  if (t.path[0] != '\0') unlink(t.path);
}

// --- JPEG -------------------------------------------------------------------------

// libjpeg hands its handlers a pointer to `base`, so it comes first.
struct JpegErrors {
  jpeg_error_mgr base;
  jmp_buf jump;
  Failure* failure;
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
  failFromLibrary(*errors->failure, message);
  std::longjmp(errors->jump, 1);
}

void onJpegMessage(j_common_ptr) {}  // warnings and traces stay quiet

bool encodeJpeg(JpegWriter& w, FILE* file, const Surface& s, const Rect& r, int32_t quality,
                Failure& f) {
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
  cinfo.image_width = static_cast<JDIMENSION>(r.width());
  cinfo.image_height = static_cast<JDIMENSION>(r.height());
  cinfo.input_components = 4;
  // The alpha byte is skipped.
  cinfo.in_color_space = pixelOrder() == PixelOrder::Bgra ? JCS_EXT_BGRX : JCS_EXT_RGBX;
  // Defaults: baseline JFIF, 8-bit YCbCr, luma sampled 2 x 2, standard Huffman tables.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);  // baseline tables: 100 makes every entry 1
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto row = const_cast<JSAMPROW>(rowBytes(s, r, static_cast<int32_t>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// --- PNG ----------------------------------------------------------------------------

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* f = static_cast<Failure*>(png_get_error_ptr(png));
  f->savedErrno = errno;
  failFromLibrary(*f, message);
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}  // nothing a snapshot can act on

bool encodePng(PngWriter& w, FILE* file, const Surface& s, const Rect& r, Failure& f) {
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &f, onPngError, onPngWarning);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.png || !w.info) {
    png_destroy_write_struct(&w.png, nullptr);
    fail(f, "out of memory for the PNG writer");
    return false;
  }
  if (setjmp(png_jmpbuf(w.png))) {
    png_destroy_write_struct(&w.png, &w.info);
    return false;
  }
  png_init_io(w.png, file);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(r.width()),
               static_cast<png_uint_32>(r.height()), 8,
               s.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(w.png, w.info);  // IHDR only: the info carries no other chunk
  if (!s.hasAlpha) png_set_filler(w.png, 0, PNG_FILLER_AFTER);
  if (pixelOrder() == PixelOrder::Bgra) png_set_bgr(w.png);
  for (int32_t y = 0; y < r.height(); ++y) png_write_row(w.png, rowBytes(s, r, y));
  png_write_end(w.png, nullptr);
  png_destroy_write_struct(&w.png, &w.info);
  return true;
}

bool encode(FILE* file, const Surface& s, const Rect& r, ImageFormat format, int32_t quality,
            Failure& f) {
  errno = 0;  // so a library error reports the system's reason only if there is one
  if (format == ImageFormat::Jpeg) {
    JpegWriter w;
    return encodeJpeg(w, file, s, r, quality, f);
  }
  PngWriter w;
  return encodePng(w, file, s, r, f);
}

}  // namespace

int32_t SaveDrawScreen(int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char* fileName, ImageFormat format, int32_t jpegQuality) {
  const char* name = fileName ? fileName : "";
  const Surface* target = plat::drawTarget();
  const Rect r{left, top, right, bottom};
  Failure f;
  TempFile temp;
  bool ok = false;
  if (!target) {
    fail(f, "the platform is not running");
  } else if (name[0] == '\0' || name[std::strlen(name) - 1] == '/') {
    fail(f, "no file name");
  } else if (!rectangleFits(*target, r)) {
    std::snprintf(f.reason, reasonCapacity, "the rectangle (%d, %d)-(%d, %d) is not on the screen",
                  left, top, right, bottom);
  } else {
    ok = mayReplace(name, f) && openTemp(name, temp, f) &&
         encode(temp.file, *target, r, format, jpegQuality, f) && closeTemp(temp, f);
    if (ok && std::rename(temp.path, name) != 0) {
      fail(f, std::strerror(errno));
      ok = false;
    }
  }
  if (ok) return 0;
  discardTemp(temp);
  std::fprintf(stderr, "brisomel: cannot save %s: %s\n", name, f.reason);
  return -1;
}
