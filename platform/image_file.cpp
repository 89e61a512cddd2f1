// image_file.cpp - SaveDrawScreen: a rectangle of the draw target saved as a
// JPEG (libjpeg) or a PNG (libpng).
//
// A save never touches the picture's file until the new picture is complete.
// The picture is encoded into a temporary file beside it (".<name>.XXXXXX" in
// the same directory, so the rename stays on one file system), flushed to the
// disk, and renamed over the file. A symbolic link of the name is followed as
// opening the name would follow it, so the picture lands where the link
// points and the link stays a link; in a sticky world-writable directory
// (/tmp) a link of another user is not followed, as the kernel's
// protected-symlinks rule has it. A file that may not be written is left
// alone (the save fails). Only where the directory forbids new files but the
// picture's file may be written is that file truncated and written in place.
// Any failure removes the temporary file, leaves the previous picture as it
// was, prints one line on stderr, records what stopped it (lastSaveFailure:
// a kind that callers and tests tell apart without reading the system's
// words) and returns -1; nothing is retried. Both libraries' error handlers
// are replaced: their defaults print and end the process, which a failed
// snapshot must never do.
//
// Rows go to the encoders straight from the surface, whose pixels are R, G,
// B, A or B, G, R, A bytes in memory (the pixel order): libjpeg-turbo reads
// them as RGBX or BGRX, libpng swaps red and blue itself and strips the
// fourth byte when the surface has no alpha. A save copies no pixels and
// allocates only what the encoders allocate.
#include <fcntl.h>     // Required for: open, O_CLOEXEC, AT_FDCWD, AT_EACCESS
#include <sys/stat.h>  // Required for: fchmod, umask, lstat, stat
#include <unistd.h>    // Required for: fsync, unlink, close, faccessat, readlink, ftruncate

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

// Why a save failed: its kind, and the text of the one line on stderr.
struct Failure {
  SaveFailure kind = SaveFailure::None;
  char reason[reasonCapacity] = "";
  int savedErrno = 0;  // errno when a library reported its error; 0 if none
};

// Why the last save failed (lastSaveFailure); None after one that succeeded.
SaveFailure lastFailure = SaveFailure::None;

void fail(Failure& f, SaveFailure kind, const char* text) {
  f.kind = kind;
  std::snprintf(f.reason, reasonCapacity, "%s", text);
}

// The kind of a failure the system reported with `error` (an errno value).
SaveFailure kindOf(int error) {
  switch (error) {
    case ENAMETOOLONG: return SaveFailure::NameTooLong;
    case ELOOP: return SaveFailure::TooManyLinks;
    case ENOENT:
    case ENOTDIR: return SaveFailure::NotFound;
    case EISDIR: return SaveFailure::IsDirectory;
    case EACCES: return SaveFailure::NoPermission;
    case EPERM: return SaveFailure::Locked;
    case EFBIG: return SaveFailure::FileTooLarge;
    case ENOSPC:
    case EDQUOT: return SaveFailure::DiskFull;
    case ENOMEM: return SaveFailure::OutOfMemory;
    default: return SaveFailure::System;
  }
}

// A failed system call: the system's reason, and its kind.
void failWith(Failure& f, int error) { fail(f, kindOf(error), std::strerror(error)); }

// A library's message, with the system's reason when a failed call left one.
void failFromLibrary(Failure& f, const char* message) {
  if (f.savedErrno != 0) {
    f.kind = kindOf(f.savedErrno);
    std::snprintf(f.reason, reasonCapacity, "%s (%s)", message, std::strerror(f.savedErrno));
  } else {
    fail(f, SaveFailure::Encoder, message);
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

// --- Where the picture goes ----------------------------------------------------

constexpr int maxLinkHops = 40;  // as many links as the kernel follows in a row

// The file a save writes: the name itself, or where its links lead.
struct Destination {
  char path[PATH_MAX] = "";
};

// Characters of path up to and including its last '/': its directory.
int directoryLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<int>(slash + 1 - path) : 0;
}

// out = the first `keep` characters of `start`, then `rest`.
bool setPath(char (&out)[PATH_MAX], const char* start, int keep, const char* rest, Failure& f) {
  const int n = std::snprintf(out, sizeof out, "%.*s%s", keep, start, rest);
  if (n >= 0 && static_cast<size_t>(n) < sizeof out) return true;
  failWith(f, ENAMETOOLONG);
  return false;
}

// The kernel's protected-symlinks rule, applied whatever fs.protected_symlinks
// says, since a link followed by its text escapes the kernel's own check: in
// a sticky world-writable directory only a link of our own or of the
// directory's owner is followed, so another user cannot point our picture at
// a file of ours there.
bool mayFollow(const char* linkPath, const struct stat& link, Failure& f) {
  char directory[PATH_MAX];
  const int length = directoryLength(linkPath);
  if (!setPath(directory, length ? linkPath : ".", length ? length : 1, "", f)) return false;
  struct stat dir{};
  if (stat(directory, &dir) != 0) {
    failWith(f, errno);
    return false;
  }
  const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  if (!shared || link.st_uid == geteuid() || link.st_uid == dir.st_uid) return true;
  fail(f, SaveFailure::ForeignLink,
       "a link of another user in a sticky world-writable directory is not followed");
  return false;
}

// Follows the name's symbolic links, a relative one from its own directory,
// to the file they lead to, which need not exist yet.
bool findDestination(const char* name, Destination& d, Failure& f) {
  if (!setPath(d.path, "", 0, name, f)) return false;
  for (int hops = 0;; ++hops) {
    struct stat st{};
    if (lstat(d.path, &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == maxLinkHops) {
      failWith(f, ELOOP);
      return false;
    }
    if (!mayFollow(d.path, st, f)) return false;
    char target[PATH_MAX];
    const ssize_t n = readlink(d.path, target, sizeof target);
    if (n < 0 || static_cast<size_t>(n) >= sizeof target) {
      failWith(f, n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    target[n] = '\0';
    const int keep = target[0] == '/' ? 0 : directoryLength(d.path);
    char next[PATH_MAX];
    if (!setPath(next, d.path, keep, target, f)) return false;
    std::memcpy(d.path, next, sizeof next);
  }
  const size_t length = std::strlen(d.path);
  if (length == 0 || d.path[length - 1] == '/') {
    failWith(f, EISDIR);
    return false;
  }
  return true;
}

// The rename would replace a file that may not be written, which opening it
// for writing would refuse: a picture made read-only stays as it is.
bool mayReplace(const char* path, Failure& f) {
  struct stat st{};
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0) return true;
  failWith(f, errno);
  return false;
}

// --- The temporary file ---------------------------------------------------------

struct TempFile {
  char path[PATH_MAX] = "";
  FILE* file = nullptr;
  int createErrno = 0;  // why mkostemp could not make it; 0 if it did
};

// Permissions a file created with fopen would get: 0666 less the umask.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);  // umask can only be read by setting it; put it straight back
  return 0666 & ~mask;
}

bool openTemp(const char* path, TempFile& t, Failure& f) {
  const int dirLength = directoryLength(path);
  const int n = std::snprintf(t.path, sizeof t.path, "%.*s.%s.XXXXXX", dirLength, path,
                              path + dirLength);
  if (n < 0 || static_cast<size_t>(n) >= sizeof t.path) {
    failWith(f, ENAMETOOLONG);
    t.path[0] = '\0';
    return false;
  }
  const int fd = mkostemp(t.path, O_CLOEXEC);
  if (fd == -1) {
    t.createErrno = errno;
    failWith(f, errno);
    t.path[0] = '\0';
    return false;
  }
  // mkostemp makes the file 0600; the snapshot should look like any new file.
  if (fchmod(fd, newFileMode()) == -1 || !(t.file = fdopen(fd, "wb"))) {
    failWith(f, errno);
    close(fd);
    return false;
  }
  return true;
}

// Everything written reaches the disk before the file is done with.
bool flushAndClose(FILE*& file, Failure& f) {
  bool ok = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  if (!ok) failWith(f, errno);
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  if (ok && !closed) failWith(f, errno);
  return ok && closed;
}

void discardTemp(TempFile& t) {
  if (t.file) std::fclose(t.file);  // the save failed already; its reason stands
  t.file = nullptr;
  if (t.path[0] != '\0') unlink(t.path);
}

// No temporary file may be made because the directory forbids new files, yet
// the picture's own file is there and may be written: a plain save would work.
bool mayWriteInPlace(const char* path, const TempFile& t) {
  struct stat st{};
  return (t.createErrno == EACCES || t.createErrno == EPERM) && lstat(path, &st) == 0 &&
         S_ISREG(st.st_mode) && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

// Opens the picture's own file to be truncated and written: a regular file
// only (the links were followed already), never waiting on a FIFO.
FILE* openInPlace(const char* path, Failure& f) {
  const int fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st{};
  FILE* file = nullptr;
  if (fd != -1 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) errno = EINVAL;
  if (fd != -1 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0) file = fdopen(fd, "wb");
  if (file) return file;
  failWith(f, errno);
  if (fd != -1) close(fd);
  return nullptr;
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
    fail(f, SaveFailure::OutOfMemory, "out of memory for the PNG writer");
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

// Encodes the picture into a temporary file and renames it over path, or,
// where the directory allows no temporary file, into path itself.
bool writePicture(const char* path, const Surface& s, const Rect& r, ImageFormat format,
                  int32_t quality, Failure& f) {
  TempFile temp;
  if (openTemp(path, temp, f)) {
    bool ok = encode(temp.file, s, r, format, quality, f) && flushAndClose(temp.file, f);
    if (ok && std::rename(temp.path, path) != 0) {
      failWith(f, errno);
      ok = false;
    }
    if (!ok) discardTemp(temp);
    return ok;
  }
  discardTemp(temp);
  if (!mayWriteInPlace(path, temp)) return false;
  FILE* file = openInPlace(path, f);
  if (!file) return false;
  if (encode(file, s, r, format, quality, f) && flushAndClose(file, f)) return true;
  if (file) std::fclose(file);
  return false;
}

}  // namespace

int32_t SaveDrawScreen(int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char* fileName, ImageFormat format, int32_t jpegQuality) {
  const char* name = fileName ? fileName : "";
  const Surface* target = plat::drawTarget();
  const Rect r{left, top, right, bottom};
  Failure f;
  Destination destination;
  bool ok = false;
  if (!target) {
    fail(f, SaveFailure::NotRunning, "the platform is not running");
  } else if (name[0] == '\0' || name[std::strlen(name) - 1] == '/') {
    fail(f, SaveFailure::NoFileName, "no file name");
  } else if (!rectangleFits(*target, r)) {
    f.kind = SaveFailure::OffScreen;
    std::snprintf(f.reason, reasonCapacity, "the rectangle (%d, %d)-(%d, %d) is not on the screen",
                  left, top, right, bottom);
  } else {
    ok = findDestination(name, destination, f) && mayReplace(destination.path, f) &&
         writePicture(destination.path, *target, r, format, jpegQuality, f);
  }
  lastFailure = ok ? SaveFailure::None : f.kind;
  if (ok) return 0;
  std::fprintf(stderr, "brisomel: cannot save %s: %s\n", name, f.reason);
  return -1;
}

SaveFailure lastSaveFailure() { return lastFailure; }
