// make_ico.cpp - a build-time tool: writes the toy's Windows icon file, drawn
// by the same code as the window's icon and the Linux menu icons. It runs on
// the build machine (tools/host/), not under Windows.
//
// The file holds the 32 px image at 24 bits per pixel (the window's icon),
// and 16, 48 and 256 px images beside it for the taskbar and the Start menu
// at other scales, each an uncompressed DIB with an all-opaque mask (the icon
// is opaque: white behind the shapes).
//
// Usage: brisomel_ico FILE
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/drawing/drawing.h"

namespace {

constexpr int32_t iconSizes[] = {32, 16, 48, 256};  // the window's own first
constexpr uint32_t dibHeaderBytes = 40;              // BITMAPINFOHEADER
constexpr uint32_t dirEntryBytes = 16;               // ICONDIRENTRY
constexpr uint32_t dirHeaderBytes = 6;               // ICONDIR

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFFu);
  put16(out, v >> 16);
}

uint32_t rowBytes(int32_t size, int32_t bitsPerPixel) {
  return (static_cast<uint32_t>(size) * static_cast<uint32_t>(bitsPerPixel) + 31) / 32 * 4;
}

// One image as an icon's DIB: the header (its height counts the colour rows
// and the mask's), the colour rows bottom up in B, G, R order, then the mask,
// all zero: every pixel opaque.
std::vector<uint8_t> iconImage(int32_t size) {
  std::vector<Color> pixels(static_cast<size_t>(size) * static_cast<size_t>(size));
  plat::Surface s{pixels.data(), size, size, false};
  plat::drawIcon(s);  // no platform started: R, G, B, A order
  std::vector<uint8_t> out;
  const uint32_t colourRow = rowBytes(size, 24), maskRow = rowBytes(size, 1);
  put32(out, dibHeaderBytes);
  put32(out, static_cast<uint32_t>(size));
  put32(out, static_cast<uint32_t>(size) * 2);
  put16(out, 1);   // planes
  put16(out, 24);  // bits per pixel
  put32(out, 0);   // BI_RGB
  put32(out, (colourRow + maskRow) * static_cast<uint32_t>(size));
  for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution, palette
  for (int32_t y = size - 1; y >= 0; --y) {
    const size_t start = out.size();
    for (int32_t x = 0; x < size; ++x) {
      const Color c = pixels[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)];
      out.push_back(static_cast<uint8_t>(c >> 16));  // blue
      out.push_back(static_cast<uint8_t>(c >> 8));   // green
      out.push_back(static_cast<uint8_t>(c));        // red
    }
    out.resize(start + colourRow, 0);
  }
  out.resize(out.size() + static_cast<size_t>(maskRow) * static_cast<size_t>(size), 0);
  return out;
}

// The icon directory, then the images in its order.
std::vector<uint8_t> iconFile() {
  std::vector<std::vector<uint8_t>> images;
  for (int32_t size : iconSizes) images.push_back(iconImage(size));
  std::vector<uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon, not a cursor
  put16(out, static_cast<uint32_t>(images.size()));
  uint32_t offset = dirHeaderBytes + dirEntryBytes * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const auto side = static_cast<uint8_t>(iconSizes[i] == 256 ? 0 : iconSizes[i]);  // 0 stands for 256
    out.push_back(side);
    out.push_back(side);
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 24);  // bits per pixel
    put32(out, static_cast<uint32_t>(images[i].size()));
    put32(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brisomel_ico FILE\n");
    return 2;
  }
  const std::vector<uint8_t> bytes = iconFile();
  FILE* file = std::fopen(argv[1], "wb");
  const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = file && std::fclose(file) == 0;
  if (written && closed) return 0;
  std::fprintf(stderr, "brisomel_ico: cannot write %s\n", argv[1]);
  std::remove(argv[1]);
  return 1;
}
