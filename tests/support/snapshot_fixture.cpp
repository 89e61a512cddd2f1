#include "snapshot_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <jpeglib.h>
#include <png.h>

namespace fs = std::filesystem;

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// --- PNG ----------------------------------------------------------------------------

namespace {

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

std::vector<std::string> pngChunkTypes(const std::vector<uint8_t>& file) {
  static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<std::string> types;
  if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) return types;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = bigEndian32(&file[at]);
    types.emplace_back(reinterpret_cast<const char*>(&file[at + 4]), 4);
    at += 12 + size_t{length};
  }
  if (at != file.size()) types.emplace_back("(trailing bytes)");
  return types;
}

Color PngImage::pixel(int32_t x, int32_t y) const {
  const uint8_t* p = &samples[(size_t(y) * width + size_t(x)) * size_t(channels)];
  const uint32_t a = channels == 4 ? p[3] : 255u;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | a << 24;
}

namespace {

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file = nullptr;
};

bool runPngDecode(PngReader& r, PngImage& img) {
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!r.png) return false;
  r.info = png_create_info_struct(r.png);
  if (!r.info || setjmp(png_jmpbuf(r.png))) return false;
  png_init_io(r.png, r.file);
  png_read_info(r.png, r.info);
  img.width = png_get_image_width(r.png, r.info);
  img.height = png_get_image_height(r.png, r.info);
  img.colorType = png_get_color_type(r.png, r.info);
  img.bitDepth = png_get_bit_depth(r.png, r.info);
  img.interlace = png_get_interlace_type(r.png, r.info);
  img.channels = png_get_channels(r.png, r.info);
  const size_t rowBytes = png_get_rowbytes(r.png, r.info);
  img.samples.resize(rowBytes * img.height);
  for (uint32_t y = 0; y < img.height; ++y) png_read_row(r.png, &img.samples[y * rowBytes], nullptr);
  png_read_end(r.png, nullptr);
  return img.bitDepth == 8;
}

}  // namespace

PngImage decodePng(const std::string& path) {
  PngImage img;
  PngReader r;
  r.file = std::fopen(path.c_str(), "rb");
  if (!r.file) return img;
  img.ok = runPngDecode(r, img);
  png_destroy_read_struct(&r.png, &r.info, nullptr);
  std::fclose(r.file);
  return img;
}

// --- JPEG ----------------------------------------------------------------------------

JpegLayout readJpegLayout(const std::vector<uint8_t>& file) {
  JpegLayout j;
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return j;
  size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    const size_t length = size_t{file[at + 2]} << 8 | file[at + 3];
    const uint8_t* seg = &file[at + 4];
    if (at + 2 + length > file.size()) return j;
    j.markers.push_back(marker);
    if (marker == 0xDA) break;  // entropy-coded data follows
    if (marker == 0xE0 && length >= 7) j.jfif = std::equal(seg, seg + 5, "JFIF");
    if (marker == 0xDB) {
      for (size_t t = 0; t + 65 <= length - 2; t += 65) {
        if ((seg[t] >> 4) != 0) return j;  // 16-bit entries: not baseline
        j.quantEntries.insert(j.quantEntries.end(), seg + t + 1, seg + t + 65);
      }
    }
    if (marker >= 0xC0 && marker <= 0xC2) {
      j.precision = seg[0];
      j.height = seg[1] << 8 | seg[2];
      j.width = seg[3] << 8 | seg[4];
      for (int c = 0; c < seg[5]; ++c) j.sampling.push_back(seg[6 + 3 * c + 1]);
    }
    at += 2 + length;
  }
  j.ok = !j.markers.empty() && j.markers.back() == 0xDA;
  return j;
}

namespace {

struct DecodeErrors {
  jpeg_error_mgr base;
  jmp_buf jump;
};

[[noreturn]] void onDecodeError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<DecodeErrors*>(cinfo->err)->jump, 1);
}

struct JpegReader {
  jpeg_decompress_struct cinfo{};
  DecodeErrors errors{};
  FILE* file = nullptr;
};

bool runDecode(JpegReader& r, JpegImage& img, bool asYCbCr) {
  r.cinfo.err = jpeg_std_error(&r.errors.base);
  r.errors.base.error_exit = onDecodeError;
  if (setjmp(r.errors.jump)) return false;
  jpeg_create_decompress(&r.cinfo);
  jpeg_stdio_src(&r.cinfo, r.file);
  jpeg_read_header(&r.cinfo, TRUE);
  r.cinfo.out_color_space = asYCbCr ? JCS_YCbCr : JCS_RGB;
  jpeg_start_decompress(&r.cinfo);
  img.width = static_cast<int>(r.cinfo.output_width);
  img.height = static_cast<int>(r.cinfo.output_height);
  img.samples.resize(size_t(img.width) * size_t(img.height) * 3);
  while (r.cinfo.output_scanline < r.cinfo.output_height) {
    JSAMPROW row = &img.samples[size_t(r.cinfo.output_scanline) * size_t(img.width) * 3];
    jpeg_read_scanlines(&r.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&r.cinfo);
  return true;
}

}  // namespace

JpegImage decodeJpeg(const std::string& path, bool asYCbCr) {
  JpegImage img;
  JpegReader r;
  r.file = std::fopen(path.c_str(), "rb");
  if (!r.file) return img;
  img.ok = runDecode(r, img, asYCbCr);
  jpeg_destroy_decompress(&r.cinfo);
  std::fclose(r.file);
  return img;
}

double lumaOf(Color c) {
  return 0.299 * (c & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * ((c >> 16) & 0xFF);
}

// --- The fixture ------------------------------------------------------------------

void SnapshotTest::SetUp() {
  ToyTest::SetUp();
  std::string pattern = (fs::temp_directory_path() / "brisomel-snapshot-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir = pattern;
  previousDir = fs::current_path();
  fs::current_path(dir);
}

void SnapshotTest::TearDown() {
  if (!previousDir.empty()) fs::current_path(previousDir);
  if (!dir.empty()) {
    chmod(dir.c_str(), 0700);  // a test may have left it read-only
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  ToyTest::TearDown();
}

void SnapshotTest::fillPool() {
  passHolding({keyF7});
  openDebounce();
}

void SnapshotTest::emptyDirectory() {
  for (const std::string& name : listDirectory(dir)) fs::remove_all(fs::path(dir) / name);
}
