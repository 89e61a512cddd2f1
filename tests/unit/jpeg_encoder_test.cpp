// Our own JPEG encoder on its own, on every system it builds for (Windows
// too, under wine): its files for the pictures of support/jpeg_pictures.h,
// known by their length and FNV-1a hash, are the ones the snapshot suite
// holds to libjpeg's bytes on Linux; a sink that refuses bytes and a picture
// a JPEG cannot hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/jpeg_pictures.h"

namespace {

using namespace jpeg_pictures;

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3u;
  return hash;
}

struct Fingerprint {
  size_t size;
  uint64_t hash;
};

// In the order of jpeg_pictures::pictures.
const Fingerprint libjpegsFiles[] = {
    {633, 0x33f52617c2ec4bd2u},  // 1x1 gradient
    {635, 0xbb04cefab321c700u},  // 1x1 red
    {701, 0x1caf11694204583cu},  // 2x2 gradient
    {842, 0xce1158dbaf1adff5u},  // 8x8 noise
    {797, 0x3b3806900d876249u},  // 9x17 gradient
    {1099, 0x1c617f9b3c8a69bbu},  // 15x15 noise
    {750, 0xed521cd611e0e18bu},  // 16x16 gradient
    {796, 0x3885cb05fa88357fu},  // 17x9 gradient
    {1003, 0xd79a5d8114c3bc7eu},  // 17x9 noise
    {802, 0xabe754613b27f2d5u},  // 17x9 gradient BGRA
    {1369, 0x43e921b495da4064u},  // 24x10 noise
    {2055, 0x6892340f0b79fd44u},  // 33x31 stripes
    {702, 0x3e01121f94adeaecu},  // 40x2 stripes
    {491346, 0x88ab3d8e1cd3fd49u},  // 1280x960 gradient
    {2246332, 0x44e9d18717c038ceu},  // 1280x960 noise
    {2250303, 0x5deb59db1cbe8650u},  // 1280x960 noise BGRA
    {675, 0x3e3ad4c8cfcb02cfu},  // 64x48 white
    {677, 0xd7cb511bd71f389au},  // 64x48 black
    {679, 0xe1010deb2e388fecu},  // 64x48 red
    {679, 0x0f489fce8cb5f879u},  // 64x48 green
    {680, 0xcbebdd2da162ceb6u},  // 64x48 blue
    {673, 0xb1efe13a329d97d7u},  // 64x48 grey
    {681, 0x6da026d80938e02au},  // 64x48 yellow
    {1039, 0x13d1a31ea32ed003u},  // 33x17 noise at 75
    {716, 0xb0939222cbce7c40u},  // 33x17 gradient at 50
    {719, 0x569e4561537fbe14u},  // 33x17 noise at 1
};

}  // namespace

TEST(JpegEncoder, WritesTheFilesLibjpegWritesForThePictures) {
  ASSERT_EQ(std::size(libjpegsFiles), std::size(pictures)) << "a fingerprint for each picture";
  for (size_t i = 0; i < std::size(pictures); ++i) {
    const Picture& p = pictures[i];
    const std::vector<uint8_t> file = encodeOurs(makePixels(p), p.width, p.height, p.order, p.quality);
    EXPECT_EQ(file.size(), libjpegsFiles[i].size) << p.name;
    EXPECT_EQ(fnv1a(file), libjpegsFiles[i].hash) << p.name << std::hex << ": 0x" << fnv1a(file);
  }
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
