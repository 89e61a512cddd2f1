// Our own JPEG encoder (the one the builds without libjpeg write x.jpg with)
// against libjpeg as the toy calls it: the same pictures through both, the
// files compared byte for byte, their headers (markers, tables, sampling)
// and libjpeg's decoding of both within 1 of each other.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/saving/saving.h"
#include "support/snapshot_fixture.h"

namespace {

bool appendTo(void* context, const uint8_t* bytes, size_t count) {
  auto& file = *static_cast<std::vector<uint8_t>*>(context);
  file.insert(file.end(), bytes, bytes + count);
  return true;
}

std::vector<uint8_t> encodeOurs(const std::vector<Color>& pixels, int32_t width, int32_t height,
                                PixelOrder order, int32_t quality) {
  std::vector<uint8_t> file;
  const plat::ByteSink sink{appendTo, &file};
  EXPECT_TRUE(plat::encodeJpeg(pixels.data(), width, height, order, quality, sink));
  return file;
}

// Through the toy's own libjpeg writer, into memory.
std::vector<uint8_t> encodeWithLibjpeg(const std::vector<Color>& pixels, int32_t width, int32_t height,
                                       PixelOrder order, int32_t quality) {
  char* bytes = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&bytes, &size);
  if (!memory) return {};
  plat::Surface picture;
  picture.pixels = const_cast<Color*>(pixels.data());
  picture.width = width;
  picture.height = height;
  plat::FailureRecord failure;
  const bool ok = plat::encodePicture(memory, picture, order, ImageFormat::Jpeg, quality, failure);
  std::fclose(memory);
  std::vector<uint8_t> file;
  if (ok) file.assign(bytes, bytes + size);
  std::free(bytes);
  return file;
}

// Both files hold the same picture: the same headers, libjpeg's decoding of
// each (Y, Cb and Cr, as coded) within 1 everywhere, and (what the encoder
// aims at) the same bytes.
void expectSameJpeg(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& libjpeg,
                    const std::string& what) {
  SCOPED_TRACE(what);
  const JpegLayout ourLayout = readJpegLayout(ours), theirLayout = readJpegLayout(libjpeg);
  ASSERT_TRUE(ourLayout.ok);
  ASSERT_TRUE(theirLayout.ok);
  EXPECT_EQ(std::vector<uint8_t>(ours.begin(), ours.begin() + long(ourLayout.scanStart)),
            std::vector<uint8_t>(libjpeg.begin(), libjpeg.begin() + long(theirLayout.scanStart)))
      << "the headers differ";

  const JpegImage ourImage = decodeJpegBytes(ours, JpegColors::YCbCr);
  const JpegImage theirImage = decodeJpegBytes(libjpeg, JpegColors::YCbCr);
  ASSERT_TRUE(ourImage.ok) << ourImage.error;
  ASSERT_TRUE(theirImage.ok) << theirImage.error;
  ASSERT_EQ(ourImage.samples.size(), theirImage.samples.size());
  size_t far = 0, first = 0;
  for (size_t i = 0; i < ourImage.samples.size(); ++i) {
    if (std::abs(ourImage.samples[i] - theirImage.samples[i]) <= 1) continue;
    if (far++ == 0) first = i;
  }
  EXPECT_EQ(far, 0u) << "samples more than 1 apart, the first at pixel " << first / 3;

  EXPECT_EQ(ours.size(), libjpeg.size());
  EXPECT_TRUE(ours == libjpeg) << "the coded data differ";
}

// --- Pictures ----------------------------------------------------------------------

Color rgb(int32_t r, int32_t g, int32_t b) {  // red in the low byte: PixelOrder::Rgba
  return Color(r & 0xFF) | Color(g & 0xFF) << 8 | Color(b & 0xFF) << 16 | 0xFF000000u;
}

// Smooth in both directions, each channel its own way (so swapped channels
// or a flipped picture differ).
Color gradient(int32_t x, int32_t y, int32_t w, int32_t h) {
  return rgb(255 * x / (w > 1 ? w - 1 : 1), 255 * y / (h > 1 ? h - 1 : 1), (3 * x + y) % 256);
}
// Every sample at random: the largest coefficients and DC steps.
Color noise(int32_t x, int32_t y, int32_t w, int32_t) {
  std::minstd_rand random(uint32_t(y * w + x + 1));
  return Color(random()) | 0xFF000000u;
}
// Black and white columns one pixel wide, and rows that step: the highest frequencies.
Color stripes(int32_t x, int32_t y, int32_t, int32_t) {
  return (x + y / 3) % 2 ? rgb(255, 255, 255) : rgb(0, 0, 0);
}

struct PictureCase {
  const char* name;
  int32_t width, height;
  Color (*pixel)(int32_t x, int32_t y, int32_t w, int32_t h);
  Color solid = 0;  // when pixel is null: the one colour of every pixel
  PixelOrder order = PixelOrder::Rgba;
  int32_t quality = 100;
};

std::vector<Color> makePixels(const PictureCase& c) {
  std::vector<Color> pixels(size_t(c.width) * size_t(c.height));
  for (int32_t y = 0; y < c.height; ++y) {
    for (int32_t x = 0; x < c.width; ++x) {
      pixels[size_t(y) * size_t(c.width) + size_t(x)] = c.pixel ? c.pixel(x, y, c.width, c.height) : c.solid;
    }
  }
  return pixels;
}

// Sizes around the 16 x 16 MCU and the 8 x 8 block, where the edges are
// repeated and blocks past them filled; the whole window; pure colours.
const PictureCase pictureCases[] = {
    {"1x1 gradient", 1, 1, gradient},
    {"1x1 red", 1, 1, nullptr, rgb(255, 0, 0)},
    {"2x2 gradient", 2, 2, gradient},
    {"8x8 noise", 8, 8, noise},
    {"9x17 gradient", 9, 17, gradient},
    {"15x15 noise", 15, 15, noise},
    {"16x16 gradient", 16, 16, gradient},
    {"17x9 gradient", 17, 9, gradient},
    {"17x9 noise", 17, 9, noise},
    {"17x9 gradient BGRA", 17, 9, gradient, 0, PixelOrder::Bgra},
    {"24x10 noise", 24, 10, noise},
    {"33x31 stripes", 33, 31, stripes},
    {"40x2 stripes", 40, 2, stripes},
    {"1280x960 gradient", 1280, 960, gradient},
    {"1280x960 noise", 1280, 960, noise},
    {"1280x960 noise BGRA", 1280, 960, noise, 0, PixelOrder::Bgra},
    {"64x48 white", 64, 48, nullptr, rgb(255, 255, 255)},
    {"64x48 black", 64, 48, nullptr, rgb(0, 0, 0)},
    {"64x48 red", 64, 48, nullptr, rgb(255, 0, 0)},
    {"64x48 green", 64, 48, nullptr, rgb(0, 255, 0)},
    {"64x48 blue", 64, 48, nullptr, rgb(0, 0, 255)},
    {"64x48 grey", 64, 48, nullptr, rgb(128, 128, 128)},
    {"64x48 yellow", 64, 48, nullptr, rgb(255, 255, 0)},
    // Other qualities: the tables scaled as libjpeg scales them (1: clamped to 255).
    {"33x17 noise at 75", 33, 17, noise, 0, PixelOrder::Rgba, 75},
    {"33x17 gradient at 50", 33, 17, gradient, 0, PixelOrder::Rgba, 50},
    {"33x17 noise at 1", 33, 17, noise, 0, PixelOrder::Rgba, 1},
};

}  // namespace

TEST(JpegEncoder, WritesLibjpegsFileForTheSamePictures) {
  for (const PictureCase& c : pictureCases) {
    const std::vector<Color> pixels = makePixels(c);
    expectSameJpeg(encodeOurs(pixels, c.width, c.height, c.order, c.quality),
                   encodeWithLibjpeg(pixels, c.width, c.height, c.order, c.quality), c.name);
  }
}

// A frame as the toy shows it (dots, their labels, the help overlay), in the
// surfaces' own byte order: our file equals the x.jpg that F11 wrote.
TEST_F(SnapshotTest, OurJpegEncoderWritesTheSnapshotF11Wrote) {
  fillPool();
  passHolding({keyF11});
  const SurfaceView frame = viewSurface(backBuffer);
  ASSERT_EQ(frame.width, 1280);
  const std::vector<Color> pixels(frame.pixels, frame.pixels + int64_t{frame.width} * frame.height);
  expectSameJpeg(encodeOurs(pixels, frame.width, frame.height, pixelOrder(), 100), readBytes("x.jpg"),
                 "the frame");
}

// A sink that refuses its bytes ends the encoding: false, and nothing more is
// handed to it. A picture a JPEG cannot hold writes nothing.
TEST(JpegEncoder, StopsAtASinkThatRefusesAndAtSidesItCannotHold) {
  struct Refusing {
    int calls = 0;
    static bool write(void* context, const uint8_t*, size_t) {
      ++static_cast<Refusing*>(context)->calls;
      return false;
    }
  };
  const std::vector<Color> pixels = makePixels({"noise", 1280, 960, noise});
  Refusing refusing;
  EXPECT_FALSE(plat::encodeJpeg(pixels.data(), 1280, 960, PixelOrder::Rgba, 100, {Refusing::write, &refusing}));
  EXPECT_EQ(refusing.calls, 1);

  struct Side {
    int32_t width, height;
  };
  for (const Side s : {Side{0, 9}, Side{9, 0}, Side{-1, 9}, Side{65536, 1}, Side{1, 65536}}) {
    std::vector<uint8_t> file;
    EXPECT_FALSE(plat::encodeJpeg(pixels.data(), s.width, s.height, PixelOrder::Rgba, 100, {appendTo, &file}))
        << s.width << " x " << s.height;
    EXPECT_TRUE(file.empty());
  }
}
