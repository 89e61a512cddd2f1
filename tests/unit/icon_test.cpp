// The toy's icon: the window's 32 px icon is the checked-in picture
// icon_32.png pixel for pixel, and every installed size is the same
// composition drawn at its size, in the icon's four flat colours only (no
// scaled-up blur); the Windows build's icon file (the build tool
// brisomel_ico) holds those same pictures.
//
// icon_32.png is the icon the window has always shown. When the drawing is
// changed on purpose, look at the picture the failing run keeps (the failure
// names it), then write the new golden with the build's own icon tool:
//     build/brisomel_icon 32 tests/unit/icon_32.png
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/image_files.h"
#include "support/toy_fixture.h"
#include "support/memory_surface.h"
#include "platform/api/api.h"  // Required for: findSurface

namespace {

// A pixel of the toy as R | G << 8 | B << 16 | A << 24, as PngImage::pixel gives it.
uint32_t asRgba(Color c, PixelOrder order) {
  if (order == PixelOrder::Rgba) return c;
  return (c & 0xFF00FF00u) | (c & 0xFFu) << 16 | (c >> 16 & 0xFFu);
}

// Where a failing run keeps the icon it drew (a run that passes removes it).
const std::filesystem::path keptIcon = std::filesystem::path(BRISOMEL_UNIT_FAILURES) / "icon_32_drawn.png";

// Saves the 32 px surface as keptIcon, with the toy's own PNG writer; its
// path, or why it could not be kept.
std::string keepDrawnIcon(int32_t surface) {
  std::error_code error;
  std::filesystem::create_directories(keptIcon.parent_path(), error);
  setDrawTarget(surface);
  const bool taken = SaveDrawScreen(0, 0, 32, 32, keptIcon.c_str(), ImageFormat::Png) == 0;
  headlessWaitForSaves();
  if (!taken || lastSaveFailure() != SaveFailure::None) return "(not kept: the save failed)";
  return keptIcon.string();
}

class IconPicture : public ToyTest {};

TEST_F(IconPicture, TheWindowIconIsTheCheckedInPicture) {
  const PngImage golden = decodePng(BRISOMEL_UNIT_SOURCES "/icon_32.png", PngSamples::Rgba8);
  ASSERT_TRUE(golden.ok) << golden.error;
  ASSERT_EQ(golden.width, 32u);
  ASSERT_EQ(golden.height, 32u);
  const int32_t icon = makeSurface(32, 32, 1);
  ASSERT_GE(icon, 0);
  plat::drawIcon(*plat::findSurface(icon));
  const SurfaceView drawn = viewSurface(icon);
  int32_t differing = 0;
  std::string first;
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      const uint32_t want = golden.pixel(x, y);
      const uint32_t got = asRgba(drawn.pixels[y * 32 + x], drawn.order);
      if (got == want) continue;
      if (differing++ > 0) continue;
      char text[80];
      std::snprintf(text, sizeof text, "(%d, %d): drawn %08X, golden %08X (ABGR)", x, y, got, want);
      first = text;
    }
  }
  if (differing == 0) {
    std::error_code error;
    std::filesystem::remove(keptIcon, error);
    return;
  }
  ADD_FAILURE() << differing << " pixels differ from icon_32.png, the first at " << first
                << "; the drawn icon is kept as " << keepDrawnIcon(icon);
}

TEST(Icon, EachInstalledSizeIsTheCompositionDrawnAtItsSize) {
  const Color white = makeColor(255, 255, 255);
  const Color red = makeColor(230, 60, 60);
  const Color blue = makeColor(60, 110, 230);
  const Color green = makeColor(40, 170, 80);
  for (int32_t size : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    MemorySurface icon(size, size);
    plat::drawIcon(icon.surface);
    // Points given on the 32 px layout: the disc's centre, the square's,
    // inside the triangle, and the corners left white.
    struct Probe {
      double x, y;
      Color expected;
    };
    const Probe probes[] = {{10, 10, red},   {23, 10, blue},  {16, 26, green}, {0, 0, white},
                            {31, 0, white},  {0, 31, white},  {31, 31, white}, {30, 24, white}};
    const double k = size / 32.0;
    for (const Probe& p : probes) {
      EXPECT_EQ(icon.at(static_cast<int32_t>(p.x * k), static_cast<int32_t>(p.y * k)), p.expected)
          << "at (" << p.x << ", " << p.y << ") on the 32 px layout";
    }
    const std::set<Color> colours(icon.pixels.begin(), icon.pixels.end());
    EXPECT_EQ(colours, (std::set<Color>{white, red, blue, green}));
    // Each shape covers the share of the icon its outline encloses, give or
    // take the pixels along its edges: a disc of radius 7, a 12 px square and
    // a triangle 20 wide and 13 high, of 32 x 32.
    const double edges = 1.0 / size;
    for (const auto& [colour, share] : {std::pair{red, 0.1503}, {blue, 0.1406}, {green, 0.1270}}) {
      const double n = static_cast<double>(std::count(icon.pixels.begin(), icon.pixels.end(), colour));
      EXPECT_NEAR(n / (size * size), share, edges) << "colour " << std::hex << colour;
    }
  }
}

// A little-endian field of an icon file.
uint32_t field(const std::vector<uint8_t>& bytes, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | bytes.at(at + static_cast<size_t>(i));
  return v;
}

// The icon file as Windows reads it: its directory (the 32 px image first,
// as resource 1 shows it, then 16, 48 and 256 px), each image a DIB at 24
// bits per pixel whose rows, bottom up, are the icon drawn at that size, and
// whose mask leaves every pixel opaque.
TEST(Icon, TheWindowsIconFileHoldsEachSizeAsDrawn) {
  const std::filesystem::path file = std::filesystem::path(BRISOMEL_UNIT_FAILURES) / "brisomel.ico";
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  ASSERT_EQ(std::system((std::string(BRISOMEL_ICO_TOOL) + " " + file.string()).c_str()), 0);
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(field(bytes, 2, 2), 1u) << "an icon, not a cursor";
  const int32_t sizes[] = {32, 16, 48, 256};
  ASSERT_EQ(field(bytes, 4, 2), std::size(sizes));
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const int32_t size = sizes[i];
    SCOPED_TRACE(size);
    const size_t entry = 6 + 16 * i;
    EXPECT_EQ(field(bytes, entry, 1), size == 256 ? 0u : static_cast<uint32_t>(size));
    EXPECT_EQ(field(bytes, entry + 6, 2), 24u);
    const size_t image = field(bytes, entry + 12, 4);
    ASSERT_EQ(field(bytes, entry + 8, 4), 40 + (size * 3 + 3) / 4 * 4 * size + (size + 31) / 32 * 4 * size);
    EXPECT_EQ(field(bytes, image + 4, 4), static_cast<uint32_t>(size));
    EXPECT_EQ(field(bytes, image + 8, 4), static_cast<uint32_t>(2 * size)) << "colour rows and mask rows";
    EXPECT_EQ(field(bytes, image + 14, 2), 24u);
    MemorySurface drawn(size, size);
    plat::drawIcon(drawn.surface);
    const size_t rowBytes = static_cast<size_t>(size * 3 + 3) / 4 * 4;
    int32_t differing = 0;
    for (int32_t y = 0; y < size; ++y) {
      const size_t row = image + 40 + rowBytes * static_cast<size_t>(size - 1 - y);
      for (int32_t x = 0; x < size; ++x) {
        const size_t p = row + 3 * static_cast<size_t>(x);
        differing += makeColor(bytes.at(p + 2), bytes.at(p + 1), bytes.at(p)) != drawn.at(x, y);
      }
    }
    EXPECT_EQ(differing, 0);
    const size_t mask = image + 40 + rowBytes * static_cast<size_t>(size);
    const size_t maskBytes = static_cast<size_t>(size + 31) / 32 * 4 * static_cast<size_t>(size);
    EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(mask),
                            bytes.begin() + static_cast<std::ptrdiff_t>(mask + maskBytes), [](uint8_t b) { return b == 0; }));
  }
}

}  // namespace
