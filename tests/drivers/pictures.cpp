// pictures.cpp - the pictures of xsession.h: an Image's pixels, PNG and JPEG
// decoded into Images (by the tests' one image reader), files read and written
// whole.
#include "drivers/xsession.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "support/image_files.h"  // Required for: decoding screenshots, x.png and x.jpg

namespace e2e {

Rgba Image::at(int x, int y) const {
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                            static_cast<size_t>(x)) * 4];
  return Rgba{p[0], p[1], p[2], p[3]};
}

bool Image::isWhite(int x, int y) const {
  Rgba p = at(x, y);
  return p.r == 255 && p.g == 255 && p.b == 255;
}

bool Image::isBlack(int x, int y) const {
  Rgba p = at(x, y);
  return p.r == 0 && p.g == 0 && p.b == 0;
}

namespace {

// A decoded PNG (8-bit RGBA) as an Image; false + error if it did not decode.
bool fromPng(PngImage png, Image& out, std::string& error) {
  out.width = out.height = 0;
  out.rgba.clear();
  if (!png.ok) {
    error = png.error;
    return false;
  }
  out.width = static_cast<int>(png.width);
  out.height = static_cast<int>(png.height);
  out.rgba = std::move(png.samples);
  return true;
}

}  // namespace

bool decodePng(const std::string& bytes, Image& out, std::string& error) {
  return fromPng(decodePngBytes(bytes.data(), bytes.size(), PngSamples::Rgba8), out, error);
}

bool readPngFile(const std::string& path, Image& out, std::string& error) {
  return fromPng(::decodePng(path, PngSamples::Rgba8), out, error);
}

bool readJpegFile(const std::string& path, Image& out, std::string& error) {
  JpegImage jpg = decodeJpeg(path, JpegColors::Rgb);
  out.width = out.height = 0;
  out.rgba.clear();
  if (!jpg.ok) {
    error = jpg.error;
    return false;
  }
  out.width = jpg.width;
  out.height = jpg.height;
  const size_t pixels = static_cast<size_t>(jpg.width) * static_cast<size_t>(jpg.height);
  out.rgba.assign(pixels * 4, 255);
  for (size_t i = 0; i < pixels; ++i) std::memcpy(&out.rgba[i * 4], &jpg.samples[i * 3], 3);
  return true;
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace e2e
