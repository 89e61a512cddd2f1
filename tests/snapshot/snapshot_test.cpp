// The two snapshots as the keys write them: what is in each file, decoded by
// libpng and libjpeg, and when within a pass the picture is taken.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/snapshot_fixture.h"

namespace {

// Pixels of a decoded PNG that differ from a surface, with the first of them.
struct PngDiff {
  int64_t count = 0;
  int32_t x = -1, y = -1;
  Color file = 0, surface = 0;
};

PngDiff diffPng(const PngImage& png, int32_t surface) {
  SurfaceView v = viewSurface(surface);
  PngDiff d;
  for (int32_t y = 0; y < v.height; ++y) {
    for (int32_t x = 0; x < v.width; ++x) {
      const Color want = v.pixels[int64_t{y} * v.width + x];
      const Color got = png.pixel(x, y);
      if (got == want) continue;
      if (d.count++ == 0) d = {1, x, y, got, want};
    }
  }
  return d;
}

// Luma of an RGB colour as the JPEG encoder works it out, unrounded.
double lumaOf(Color c) {
  return 0.299 * (c & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * ((c >> 16) & 0xFF);
}

// How far a decoded JPEG lies from a surface: luma (full resolution at
// quality 100, so within rounding) and colour (chroma is halved both ways).
struct JpegDistance {
  double maxLuma = 0.0;
  double meanColor[3] = {};  // mean |file - surface| of R, G and B
};

JpegDistance measureJpeg(const std::string& path, int32_t surface) {
  SurfaceView v = viewSurface(surface);
  JpegImage ycc = decodeJpeg(path, JpegColors::YCbCr);
  JpegImage rgb = decodeJpeg(path, JpegColors::Rgb);
  JpegDistance d;
  if (!ycc.ok || !rgb.ok || ycc.width != v.width || ycc.height != v.height) {
    d.maxLuma = 1e9;
    return d;
  }
  double sums[3] = {};
  for (int64_t i = 0; i < int64_t{v.width} * v.height; ++i) {
    const Color c = v.pixels[i];
    d.maxLuma = std::max(d.maxLuma, std::fabs(ycc.samples[size_t(i) * 3] - lumaOf(c)));
    for (int k = 0; k < 3; ++k) sums[k] += std::abs(rgb.samples[size_t(i) * 3 + size_t(k)] -
                                                    static_cast<int>((c >> (8 * k)) & 0xFF));
  }
  for (int k = 0; k < 3; ++k) d.meanColor[k] = sums[k] / (double(v.width) * v.height);
  return d;
}

// Luma is kept at full resolution with every quantiser 1: only the rounding of
// the colour transform and of the DCTs is left (2.3 at most seen). Colour is
// halved both ways, which blurs the edge of every dot and letter: a full
// picture shows a mean error of up to 7 against 20 to 40 for swapped channels.
constexpr double lumaTolerance = 3.0;
constexpr double colorTolerance = 10.0;

void expectJpegCloseTo(const std::string& path, int32_t surface) {
  JpegDistance d = measureJpeg(path, surface);
  EXPECT_LE(d.maxLuma, lumaTolerance) << path;
  for (double m : d.meanColor) EXPECT_LE(m, colorTolerance) << path;
}

int64_t pixelsOf(const PngImage& png, Color c) {
  int64_t n = 0;
  for (uint32_t y = 0; y < png.height; ++y)
    for (uint32_t x = 0; x < png.width; ++x) n += png.pixel(int32_t(x), int32_t(y)) == c;
  return n;
}

constexpr Color transparentWhite = 0x00FFFFFFu;
constexpr Color opaqueBlack = 0xFF000000u;

}  // namespace

// --- The PNG ---------------------------------------------------------------------

TEST_F(SnapshotTest, PngIsTheCanvasPixelForPixelWithOnlyCriticalChunks) {
  fillPool();
  passHolding({keyA});
  ASSERT_TRUE(isRegularFile("x.png"));

  std::vector<std::string> chunks = pngChunkTypes(readBytes("x.png"));
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  for (size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT") << "chunk " << i;

  PngImage png = decodePng("x.png");
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 1280u);
  EXPECT_EQ(png.height, 960u);
  EXPECT_EQ(png.colorType, 6);  // RGBA
  EXPECT_EQ(png.interlace, 0);
  PngDiff d = diffPng(png, canvas);
  EXPECT_EQ(d.count, 0) << "first at (" << d.x << ", " << d.y << "): file " << std::hex << d.file
                        << ", canvas " << d.surface;
  // Nothing but opaque dots and labels on transparent white.
  const int64_t clear = pixelsOf(png, transparentWhite);
  int64_t opaque = 0;
  for (uint32_t y = 0; y < png.height; ++y)
    for (uint32_t x = 0; x < png.width; ++x) opaque += png.pixel(int32_t(x), int32_t(y)) >> 24 == 255;
  EXPECT_GT(clear, 0);
  EXPECT_GT(opaque, 0);
  EXPECT_EQ(clear + opaque, int64_t{1280} * 960);
}

// The same still picture saved with and without the help: the labels are the
// only difference, black on the help's side; the overlay is never there.
TEST_F(SnapshotTest, PngHasLabelsOnlyWhileTheHelpIsShownAndNeverTheOverlay) {
  fillPool();
  moveEnabled = -1;
  costRate = 0;
  passHolding({});  // the dots now stand still at their drawn places
  openDebounce();
  passHolding({keyA});
  PngImage withHelp = decodePng("x.png");
  helpVisible = -1;
  openDebounce();
  passHolding({keyA});
  PngImage without = decodePng("x.png");
  ASSERT_TRUE(withHelp.ok && without.ok);

  int64_t labelPixels = 0, otherChanges = 0;
  for (int32_t y = 0; y < 960; ++y) {
    for (int32_t x = 0; x < 1280; ++x) {
      if (withHelp.pixel(x, y) == without.pixel(x, y)) continue;
      (withHelp.pixel(x, y) == opaqueBlack ? labelPixels : otherChanges) += 1;
    }
  }
  EXPECT_GT(labelPixels, 10000);
  EXPECT_EQ(otherChanges, 0);
  EXPECT_EQ(diffPng(without, canvas).count, 0);
}

TEST_F(SnapshotTest, EmptyPoolGivesTransparentPngAndWhiteJpegApartFromTheHelp) {
  struct Case {
    int32_t help;
    bool overlay;
  };
  for (Case c : {Case{1, true}, Case{-1, false}}) {
    SCOPED_TRACE(c.help);
    helpVisible = c.help;
    openDebounce();
    passHolding({keyA});
    PngImage png = decodePng("x.png");
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(pixelsOf(png, transparentWhite), int64_t{1280} * 960);

    openDebounce();
    passHolding({keyF11});
    JpegImage jpg = decodeJpeg("x.jpg", JpegColors::YCbCr);
    ASSERT_TRUE(jpg.ok);
    int64_t dark = 0, darkOutsideHelp = 0;  // the help: 14 lines of 16 px at the top left
    for (int32_t y = 0; y < jpg.height; ++y) {
      for (int32_t x = 0; x < jpg.width; ++x) {
        if (jpg.samples[(size_t(y) * size_t(jpg.width) + size_t(x)) * 3] > 128) continue;
        ++dark;
        darkOutsideHelp += y >= 14 * 16;
      }
    }
    EXPECT_EQ(dark > 1000, c.overlay);
    EXPECT_EQ(darkOutsideHelp, 0);
    expectJpegCloseTo("x.jpg", backBuffer);
  }
}

// --- The JPEG ---------------------------------------------------------------------

TEST_F(SnapshotTest, JpegIsBaselineJfif420AtQuality100CloseToTheBackBuffer) {
  fillPool();
  passHolding({keyF11});
  ASSERT_TRUE(isRegularFile("x.jpg"));

  JpegLayout j = readJpegLayout(readBytes("x.jpg"));
  ASSERT_TRUE(j.ok);
  EXPECT_TRUE(j.jfif);
  EXPECT_EQ(std::count(j.markers.begin(), j.markers.end(), 0xC0), 1) << "one SOF0";
  for (uint8_t m : {uint8_t{0xC1}, uint8_t{0xC2}, uint8_t{0xC3}, uint8_t{0xC9}, uint8_t{0xCA}}) {
    EXPECT_EQ(std::count(j.markers.begin(), j.markers.end(), m), 0) << "SOF " << int(m);
  }
  EXPECT_EQ(j.precision, 8);
  EXPECT_EQ(j.width, 1280);
  EXPECT_EQ(j.height, 960);
  EXPECT_EQ(j.sampling, (std::vector<uint8_t>{0x22, 0x11, 0x11}));
  ASSERT_EQ(j.quantEntries.size(), 128u);  // one table for luma, one for chroma
  EXPECT_EQ(std::count(j.quantEntries.begin(), j.quantEntries.end(), 1), 128);

  ASSERT_EQ(helpVisible, 1);
  expectJpegCloseTo("x.jpg", backBuffer);
}

// --- Within a pass --------------------------------------------------------------------

// The picture is drawn before the commands run: a clear in the same pass
// does not reach the file, only the next frame.
TEST_F(SnapshotTest, F8WithF11SavesTheDotsDrawnAtTheStartOfThePass) {
  helpVisible = -1;
  fillPool();
  passHolding({keyF8, keyF11});
  EXPECT_EQ(liveDotCount(), 0);
  expectJpegCloseTo("x.jpg", backBuffer);
  JpegImage jpg = decodeJpeg("x.jpg", JpegColors::YCbCr);
  ASSERT_TRUE(jpg.ok);
  int64_t coloured = 0;
  for (size_t i = 0; i < jpg.samples.size(); i += 3) coloured += jpg.samples[i] < 200;
  EXPECT_GT(coloured, 100000);

  passHolding({});
  SurfaceView back = viewSurface(backBuffer);
  int64_t notWhite = 0;
  for (int64_t i = 0; i < int64_t{back.width} * back.height; ++i)
    notWhite += (back.pixels[i] & 0xFFFFFF) != 0xFFFFFF;
  EXPECT_EQ(notWhite, 0) << "the frame after the clear is empty";
}

TEST_F(SnapshotTest, AfterTheSaveOfThePngTheBackBufferIsTheDrawTargetAgain) {
  fillPool();
  const int64_t flips = headlessFlipCount();
  passHolding({keyA});
  ASSERT_TRUE(isRegularFile("x.png"));
  const Color mark = makeColor(12, 34, 56);
  drawRectangle(0, 0, 4, 4, mark, 1);
  EXPECT_EQ(pixel(backBuffer, 1, 1), mark);
  EXPECT_NE(pixel(canvas, 1, 1), mark);
  passHolding({});
  EXPECT_EQ(headlessFlipCount(), flips + 2);
}

// F11 comes first and takes every opening of the shared debounce.
TEST_F(SnapshotTest, F11AndATogetherWriteOnlyTheJpeg) {
  openDebounce();
  for (int pass = 0; pass < 30; ++pass) passHolding({keyF11, keyA});
  EXPECT_EQ(listDirectory("."), std::vector<std::string>{"x.jpg"});
  EXPECT_TRUE(isRegularFile("x.jpg"));
}


// The window's framebuffer picks the surfaces' byte order (R, G, B or B, G,
// R); a picture is the same either way: on the back buffer and in both files.
TEST_F(SnapshotTest, EitherPixelOrderGivesTheSamePictureAndFiles) {
  struct Taken {
    std::vector<Color> back;  // as R, G, B, A bytes
    PngImage png;
    JpegImage jpeg;
  };
  struct OrderReset {
    ~OrderReset() { headlessSetPixelOrder(PixelOrder::Rgba); }
  } reset;
  const PixelOrder orders[] = {PixelOrder::Rgba, PixelOrder::Bgra};
  Taken taken[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "RGBA" : "BGRA");
    headlessSetPixelOrder(orders[i]);
    ASSERT_TRUE(restart(777));
    ASSERT_EQ(pixelOrder(), orders[i]);
    // A colour with three different channels shows which byte holds which.
    const Color c = makeColor(0x11, 0x22, 0x33);
    EXPECT_EQ(c, i == 0 ? 0xFF332211u : 0xFF112233u);
    fillPool();
    passHolding({keyA});
    openDebounce();
    passHolding({keyF11});
    SurfaceView v = viewSurface(backBuffer);
    ASSERT_EQ(v.order, orders[i]);
    for (int64_t k = 0; k < int64_t{v.width} * v.height; ++k) {
      const Color p = v.pixels[k];
      taken[i].back.push_back(i == 0 ? p : (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16);
    }
    taken[i].png = decodePng("x.png");
    taken[i].jpeg = decodeJpeg("x.jpg", JpegColors::Rgb);
    ASSERT_TRUE(taken[i].png.ok);
    ASSERT_TRUE(taken[i].jpeg.ok);
  }
  EXPECT_TRUE(taken[0].back == taken[1].back) << "the back buffers differ once put in one order";
  EXPECT_TRUE(taken[0].png.samples == taken[1].png.samples) << "x.png differs";
  EXPECT_TRUE(taken[0].jpeg.samples == taken[1].jpeg.samples) << "x.jpg differs";
  // Not all white: the dots are in the files.
  EXPECT_NE(std::count(taken[0].jpeg.samples.begin(), taken[0].jpeg.samples.end(), uint8_t{255}),
            static_cast<std::ptrdiff_t>(taken[0].jpeg.samples.size()));
}
