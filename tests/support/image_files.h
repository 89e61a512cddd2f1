// image_files.h - the one picture reader of the tests: the PNG and JPEG files
// the toy writes and the screenshots taken of its window, taken apart with
// libpng and libjpeg themselves.
//
// Two ways of reading a PNG: as stored (colour type, bit depth, interlace and
// the samples exactly as the file holds them, for the snapshot tests), or as
// 8-bit RGBA whatever the file's layout (for the end-to-end tests). The layout
// readers (chunk list, JPEG markers and quantisation tables) read the bytes
// directly, with no library in between.
//
// Nothing here knows the toy: pixels are plain 32-bit values laid out as the
// toy's Color is on this machine (red in the low byte, alpha in the high one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> readBytes(const std::string& path);  // empty if it cannot be read

// --- PNG --------------------------------------------------------------------------
std::vector<std::string> pngChunkTypes(const std::vector<uint8_t>& file);  // empty if not a PNG

enum class PngSamples {
  AsStored,  // the file's own channels; only 8-bit files read
  Rgba8,     // expanded to 8-bit RGBA (palette, grey, 16-bit and no alpha too)
};

struct PngImage {
  bool ok = false;
  std::string error;  // why not, when !ok
  uint32_t width = 0, height = 0;
  int colorType = -1, bitDepth = 0, interlace = -1;  // as in the file's header
  int channels = 0;              // of `samples`
  std::vector<uint8_t> samples;  // rows one after the other, channels bytes a pixel
  uint32_t pixel(int32_t x, int32_t y) const;  // R | G << 8 | B << 16 | A << 24; A 255 if none
};
PngImage decodePng(const std::string& path, PngSamples samples = PngSamples::AsStored);
PngImage decodePngBytes(const void* bytes, size_t size, PngSamples samples);

// --- JPEG ---------------------------------------------------------------------------
struct JpegLayout {
  bool ok = false;
  std::vector<uint8_t> markers;   // second byte of each marker up to SOS, in order
  int precision = 0, width = 0, height = 0;
  std::vector<uint8_t> sampling;  // per component: h << 4 | v, from the SOF
  std::vector<int> quantEntries;  // every DQT entry of every table
  bool jfif = false;              // APP0 "JFIF\0"
  size_t scanStart = 0;           // the first byte after the SOS segment: the coded data
};
JpegLayout readJpegLayout(const std::vector<uint8_t>& file);

enum class JpegColors { Rgb, YCbCr };  // what the decoder hands back

struct JpegImage {
  bool ok = false;
  std::string error;  // why not, when !ok
  int width = 0, height = 0;
  std::vector<uint8_t> samples;  // 3 bytes a pixel, in the colours asked for
};
JpegImage decodeJpeg(const std::string& path, JpegColors colors);
JpegImage decodeJpegBytes(const std::vector<uint8_t>& file, JpegColors colors);
