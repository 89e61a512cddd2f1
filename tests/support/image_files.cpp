// image_files.cpp - the readers of image_files.h. Both libraries report their
// errors through a longjmp back into the reader, which then gives !ok and the
// library's message; neither prints nor ends the process.
#include "image_files.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>  // Required for: decoding JPEG (after <cstdio>: it uses FILE)
#include <png.h>      // Required for: decoding PNG

// An unreadable file and a file of no bytes both come back empty; a caller that must tell them
// apart has to open the file itself, as decodePng does.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- PNG ----------------------------------------------------------------------------

namespace {

// Each high byte is widened before its shift, since a byte of 128 or more shifted by 24 as an int
// would reach the sign bit. Bytes 0, 0, 1, 2 give 258.
uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The bytes libpng reads from, and how far it has read.
struct PngSource {
  const uint8_t* bytes;
  size_t size;
  size_t offset;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // Compared with what is left rather than as offset + count, which could wrap. The offset never
  // passes size, so the subtraction cannot.
  if (count > src->size - src->offset) png_error(png, "the PNG is cut short");
  std::memcpy(out, src->bytes + src->offset, count);
  src->offset += count;
}

// The error pointer is the img.error given to png_create_read_struct, so the message is already in
// the result when the jump lands in runPngDecode. libpng requires that this handler never returns.
[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  png_longjmp(png, 1);
}

// Without a handler of ours libpng would print its warnings to stderr.
void onPngWarning(png_structp, png_const_charp) {}

// The reader's state lives in the caller's frame, not in the frame that calls
// setjmp, so it keeps its value across the longjmp.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngSource source{};
};

bool runPngDecode(PngReader& r, PngImage& img, PngSamples samples) {
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &img.error, onPngError, onPngWarning);
  if (r.png) r.info = png_create_info_struct(r.png);
  if (!r.png || !r.info) {
    img.error = "out of memory for the PNG reader";
    return false;
  }
  // An error in any libpng call below comes back here as a second return. The structs are left for
  // decodePngBytes to destroy.
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &r.source, readPngBytes);
  png_read_info(r.png, r.info);
  img.width = png_get_image_width(r.png, r.info);
  img.height = png_get_image_height(r.png, r.info);
  img.colorType = png_get_color_type(r.png, r.info);
  img.bitDepth = png_get_bit_depth(r.png, r.info);
  img.interlace = png_get_interlace_type(r.png, r.info);
  if (samples == PngSamples::Rgba8) {
    // Palette and low-depth grey become 8-bit samples and a tRNS chunk becomes alpha; the calls
    // after it cut 16 bits to 8, turn grey into RGB and add an alpha of 255 where there is none,
    // so each layout ends with four channels.
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(r.png);
    // Must follow the transformations and precede the size queries below: a grey row 3 pixels wide
    // then counts 12 bytes in 4 channels, not 3 bytes in one.
    png_read_update_info(r.png, r.info);
  } else if (img.bitDepth != 8) {
    img.error = "not an 8-bit PNG";
    return false;
  }
  img.channels = png_get_channels(r.png, r.info);
  const size_t rowBytes = png_get_rowbytes(r.png, r.info);
  img.samples.assign(rowBytes * img.height, 0);
  std::vector<png_bytep> rows(img.height);
  for (uint32_t y = 0; y < img.height; ++y) rows[y] = &img.samples[y * rowBytes];
  if (samples == PngSamples::Rgba8) {
    png_read_image(r.png, rows.data());
  } else {
    for (png_bytep row : rows) png_read_row(r.png, row, nullptr);
  }
  // Reads on to the end chunk, so a file cut off after its last row still fails.
  png_read_end(r.png, nullptr);
  return true;
}

}  // namespace

std::vector<std::string> pngChunkTypes(const std::vector<uint8_t>& file) {
  static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<std::string> types;
  if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) return types;
  size_t at = 8;
  // A chunk is at least 12 bytes: length, type and checksum, 4 each. With 13 data bytes the first
  // one moves `at` from 8 to 33. Checksums are not verified.
  while (at + 12 <= file.size()) {
    const uint32_t length = bigEndian32(&file[at]);
    types.emplace_back(reinterpret_cast<const char*>(&file[at + 4]), 4);
    at += 12 + size_t{length};
  }
  // Differs when fewer than 12 bytes remain, or when the last chunk claims more data than the file
  // holds.
  if (at != file.size()) types.emplace_back("(trailing bytes)");
  return types;
}

// Needs a decoded picture of three or four channels and a position inside it; neither is checked.
// At width 10 with 3 channels, pixel (2, 1) starts at sample 36.
uint32_t PngImage::pixel(int32_t x, int32_t y) const {
  const size_t at = (size_t(y) * width + size_t(x)) * size_t(channels);
  const uint8_t* p = &samples[at];
  const uint32_t a = channels == 4 ? p[3] : 255u;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | a << 24;
}

PngImage decodePngBytes(const void* bytes, size_t size, PngSamples samples) {
  PngImage img;
  const auto* data = static_cast<const uint8_t*>(bytes);
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    img.error = "not a PNG";
    return img;
  }
  PngReader r;
  r.source = PngSource{data, size, 0};
  img.ok = runPngDecode(r, img, samples);
  png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
  // A failure part-way leaves rows already decoded; they are dropped, while the header fields read
  // so far stay.
  if (!img.ok) img.samples.clear();
  return img;
}

PngImage decodePng(const std::string& path, PngSamples samples) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    PngImage img;
    img.error = "cannot read " + path;
    return img;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  return decodePngBytes(bytes.data(), bytes.size(), samples);
}

// --- JPEG ----------------------------------------------------------------------------

JpegLayout readJpegLayout(const std::vector<uint8_t>& file) {
  JpegLayout j;
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return j;
  size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    // The length counts its own two bytes but not the marker's, so the next marker is at + 2 +
    // length: a length of 16 at offset 2 leads to 20.
    const size_t length = size_t{file[at + 2]} << 8 | file[at + 3];
    const uint8_t* seg = &file[at + 4];
    if (at + 2 + length > file.size()) return j;
    j.markers.push_back(marker);
    if (marker == 0xDA) {  // entropy-coded data follows
      j.scanStart = at + 2 + length;
      break;
    }
    // Five characters are compared, the closing zero included; with the length field that makes 7.
    if (marker == 0xE0 && length >= 7) j.jfif = std::equal(seg, seg + 5, "JFIF");
    if (marker == 0xDB) {
      // A table is one byte of precision and number, then 64 entries. A length of 132 leaves 130
      // bytes, so two tables, at 0 and 65.
      for (size_t t = 0; t + 65 <= length - 2; t += 65) {
        if ((seg[t] >> 4) != 0) return j;  // 16-bit entries: not baseline
        j.quantEntries.insert(j.quantEntries.end(), seg + t + 1, seg + t + 65);
      }
    }
    if (marker >= 0xC0 && marker <= 0xC2) {
      j.precision = seg[0];
      j.height = seg[1] << 8 | seg[2];
      j.width = seg[3] << 8 | seg[4];
      // Each component takes three bytes, the sampling factors in the middle: for three components
      // seg[7], seg[10] and seg[13].
      for (int c = 0; c < seg[5]; ++c) j.sampling.push_back(seg[6 + 3 * c + 1]);
    }
    at += 2 + length;
  }
  // Running out of bytes, or meeting something other than 0xFF where a marker belongs, ends the
  // loop without SOS and so leaves ok false.
  j.ok = !j.markers.empty() && j.markers.back() == 0xDA;
  return j;
}

namespace {

// libjpeg hands its handlers a pointer to `base`, so it comes first.
struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onJpegError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  errors->base.format_message(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

void onJpegMessage(j_common_ptr) {}  // warnings and traces stay quiet

// Held by decodeJpegBytes for the same reason as PngReader. The zeroed cinfo lets
// jpeg_destroy_decompress run even if creation failed.
struct JpegReader {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
};

bool runJpegDecode(JpegReader& r, const std::vector<uint8_t>& file, JpegImage& img, JpegColors colors) {
  // jpeg_std_error fills in every handler, so our two must be set after it, and all of this before
  // jpeg_create_decompress, which can already report an error.
  r.cinfo.err = jpeg_std_error(&r.errors.base);
  r.errors.base.error_exit = onJpegError;
  r.errors.base.output_message = onJpegMessage;
  if (setjmp(r.errors.jump)) {
    img.error = std::string("libjpeg: ") + r.errors.message;
    return false;
  }
  jpeg_create_decompress(&r.cinfo);
  jpeg_mem_src(&r.cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&r.cinfo, TRUE);
  // jpeg_read_header picks a default output colour space and jpeg_start_decompress acts on it, so
  // the choice belongs between them.
  r.cinfo.out_color_space = colors == JpegColors::YCbCr ? JCS_YCbCr : JCS_RGB;
  jpeg_start_decompress(&r.cinfo);
  img.width = static_cast<int>(r.cinfo.output_width);
  img.height = static_cast<int>(r.cinfo.output_height);
  img.samples.resize(size_t(img.width) * size_t(img.height) * 3);
  while (r.cinfo.output_scanline < r.cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row's address is worked out afresh each
    // time.
    JSAMPROW row = &img.samples[size_t(r.cinfo.output_scanline) * size_t(img.width) * 3];
    jpeg_read_scanlines(&r.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&r.cinfo);
  return true;
}

}  // namespace

JpegImage decodeJpegBytes(const std::vector<uint8_t>& file, JpegColors colors) {
  JpegImage img;
  JpegReader r;
  img.ok = runJpegDecode(r, file, img, colors);
  jpeg_destroy_decompress(&r.cinfo);
  if (!img.ok) img.samples.clear();
  return img;
}

JpegImage decodeJpeg(const std::string& path, JpegColors colors) {
  const std::vector<uint8_t> file = readBytes(path);
  if (file.empty()) {
    JpegImage img;
    img.error = "cannot read " + path;
    return img;
  }
  return decodeJpegBytes(file, colors);
}
