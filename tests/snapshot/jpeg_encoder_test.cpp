// Our own JPEG encoder (the one the builds without libjpeg write x.jpg with)
// against libjpeg as the toy calls it: the same pictures through both, the
// files compared byte for byte, their headers (markers, tables, sampling)
// and libjpeg's decoding of both within 1 of each other.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/saving/saving.h"
#include "support/jpeg_pictures.h"
#include "support/snapshot_fixture.h"

namespace {

using namespace jpeg_pictures;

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

}  // namespace

TEST(JpegEncoder, WritesLibjpegsFileForTheSamePictures) {
  for (const Picture& c : pictures) {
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
