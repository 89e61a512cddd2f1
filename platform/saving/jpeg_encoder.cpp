// jpeg_encoder.cpp - a baseline JPEG writer of our own, for the builds that
// have no libjpeg (Windows). Portable C++: no OS or library call, nothing
// allocated (its state, under 12 KiB, lives on the caller's stack).
//
// It writes what libjpeg-turbo writes with jpeg_set_defaults and
// jpeg_set_quality(quality, TRUE), so that x.jpg is the same file on every
// build; jpeg_stream.cpp writes the tables and headers, this file the scan.
// The steps follow libjpeg's arithmetic where it chooses one of several
// roundings: its fixed-point RGB to YCbCr, its plain 2 x 2 average with a
// bias of 1, 2, 1, 2 along each row, edges repeated as it repeats them, its
// "slow integer" DCT (Loeffler, Ligtenberg and Moschytz's factorisation with
// 13-bit constants), quantisation rounded half away from zero. The tests hold
// it to libjpeg's bytes on the same pixels.
#include <bit>

#include "jpeg_parts.h"

namespace plat {
namespace jpeg {
namespace {

constexpr int mcuSide = 16;  // luma 2 x 2 blocks, each chroma 1 block of the pixels halved
constexpr int32_t largestSide = 65535;  // the frame header's 16 bits

// --- Pixels to samples -------------------------------------------------------------------

// One 16 x 16 area of the picture in Y, Cb and Cr, at full resolution. Past
// the right and bottom edges the last column and row are repeated.
struct McuSamples {
  uint8_t y[mcuSide][mcuSide];
  uint8_t cb[mcuSide][mcuSide];
  uint8_t cr[mcuSide][mcuSide];
};

// libjpeg's fixed point: 16 fraction bits, luma rounded to nearest, chroma
// offset by 128 and rounded a hair below a half so that it never reaches 256.
constexpr int32_t colorHalf = 1 << 15;
constexpr int32_t chromaOffset = (128 << 16) + colorHalf - 1;

// redShift: where red lies in a Color of the picture's order (blue at 16 - redShift).
void convertPixel(Color c, int redShift, McuSamples& s, int row, int column) {
  const auto red = int32_t(c >> redShift & 0xFF), green = int32_t(c >> 8 & 0xFF);
  const auto blue = int32_t(c >> (16 - redShift) & 0xFF);
  s.y[row][column] = uint8_t((19595 * red + 38470 * green + 7471 * blue + colorHalf) >> 16);
  s.cb[row][column] = uint8_t((-11059 * red - 21709 * green + 32768 * blue + chromaOffset) >> 16);
  s.cr[row][column] = uint8_t((32768 * red - 27439 * green - 5329 * blue + chromaOffset) >> 16);
}

struct Picture {
  const Color* pixels;
  int32_t width, height;
  PixelOrder order;
};

void readMcu(const Picture& p, const int32_t* rows, int32_t left, McuSamples& s) {
  const int redShift = p.order == PixelOrder::Rgba ? 0 : 16;
  if (left + mcuSide <= p.width) {
    for (int r = 0; r < mcuSide; ++r) {
      const Color* row = p.pixels + int64_t{rows[r]} * p.width + left;
      for (int c = 0; c < mcuSide; ++c) convertPixel(row[c], redShift, s, r, c);
    }
    return;
  }
  int32_t columns[mcuSide];  // the last column repeated past the right edge
  for (int i = 0; i < mcuSide; ++i) columns[i] = left + i < p.width ? left + i : p.width - 1;
  for (int r = 0; r < mcuSide; ++r) {
    const Color* row = p.pixels + int64_t{rows[r]} * p.width;
    for (int c = 0; c < mcuSide; ++c) convertPixel(row[columns[c]], redShift, s, r, c);
  }
}

// A luma block, level-shifted to -128..127.
void lumaBlock(const McuSamples& s, int top, int left, int32_t* block) {
  for (int r = 0; r < blockSide; ++r) {
    for (int c = 0; c < blockSide; ++c) block[r * blockSide + c] = s.y[top + r][left + c] - 128;
  }
}

// A chroma block: each sample the mean of two columns of the rows
// pairs[r][0] and pairs[r][1], rounded down or up in turn along the row so
// that the halving leans neither way; level-shifted.
void chromaBlock(const uint8_t (*full)[mcuSide], const int (*pairs)[2], int32_t* block) {
  for (int r = 0; r < blockSide; ++r) {
    const uint8_t* upper = full[pairs[r][0]];
    const uint8_t* lower = full[pairs[r][1]];
    for (int c = 0; c < blockSide; ++c) {
      const int32_t bias = c % 2 == 0 ? 1 : 2;
      const int32_t sum = upper[2 * c] + upper[2 * c + 1] + lower[2 * c] + lower[2 * c + 1];
      block[r * blockSide + c] = ((sum + bias) >> 2) - 128;
    }
  }
}

// --- The DCT -----------------------------------------------------------------------------
// Two passes of the same 8-point transform, rows then columns. The first
// keeps 2 extra fraction bits; the result is 8 times the orthonormal DCT,
// which the quantiser divides out.

constexpr int constBits = 13;
constexpr int pass1Bits = 2;

constexpr int32_t fix(double x) { return int32_t(x * (1 << constBits) + 0.5); }

inline int32_t descale(int32_t x, int n) { return (x + (int32_t{1} << (n - 1))) >> n; }

void transform8(int32_t* v, int step, bool firstPass) {
  const int32_t tmp0 = v[0] + v[7 * step], tmp7 = v[0] - v[7 * step];
  const int32_t tmp1 = v[step] + v[6 * step], tmp6 = v[step] - v[6 * step];
  const int32_t tmp2 = v[2 * step] + v[5 * step], tmp5 = v[2 * step] - v[5 * step];
  const int32_t tmp3 = v[3 * step] + v[4 * step], tmp4 = v[3 * step] - v[4 * step];
  const int shift = firstPass ? constBits - pass1Bits : constBits + pass1Bits;

  // Even part.
  const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
  const int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  v[0] = firstPass ? (tmp10 + tmp11) << pass1Bits : descale(tmp10 + tmp11, pass1Bits);
  v[4 * step] = firstPass ? (tmp10 - tmp11) << pass1Bits : descale(tmp10 - tmp11, pass1Bits);
  const int32_t z1 = (tmp12 + tmp13) * fix(0.541196100);
  v[2 * step] = descale(z1 + tmp13 * fix(0.765366865), shift);
  v[6 * step] = descale(z1 - tmp12 * fix(1.847759065), shift);

  // Odd part.
  const int32_t z5 = (tmp4 + tmp6 + tmp5 + tmp7) * fix(1.175875602);
  const int32_t a = (tmp4 + tmp7) * -fix(0.899976223);
  const int32_t b = (tmp5 + tmp6) * -fix(2.562915447);
  const int32_t c = (tmp4 + tmp6) * -fix(1.961570560) + z5;
  const int32_t d = (tmp5 + tmp7) * -fix(0.390180644) + z5;
  v[7 * step] = descale(tmp4 * fix(0.298631336) + a + c, shift);
  v[5 * step] = descale(tmp5 * fix(2.053119869) + b + d, shift);
  v[3 * step] = descale(tmp6 * fix(3.072711026) + b + c, shift);
  v[step] = descale(tmp7 * fix(1.501321110) + a + d, shift);
}

void forwardDct(int32_t* block) {
  for (int r = 0; r < blockSide; ++r) transform8(block + r * blockSide, 1, true);
  for (int c = 0; c < blockSide; ++c) transform8(block + c, blockSide, false);
}

// The coefficients in zigzag order, each over 8 times its quantiser, rounded
// half away from zero; a bit set in `nonzero` for each of them not 0.
struct QuantizedBlock {
  int32_t coefficients[blockSize];
  uint64_t nonzero;
};

void quantize(const int32_t* block, const ComponentTables& t, QuantizedBlock& q) {
  q.nonzero = 0;
  for (int k = 0; k < blockSize; ++k) {
    const int32_t value = block[zigzag[size_t(k)]];
    const uint64_t magnitude = uint64_t(value < 0 ? -value : value) + t.quant[k] * 4u;
    const auto quotient = int32_t((magnitude * t.reciprocal[k]) >> reciprocalBits);
    q.coefficients[k] = value < 0 ? -quotient : quotient;
    q.nonzero |= uint64_t{quotient != 0} << k;
  }
}

// --- The scan ----------------------------------------------------------------------------

// A coefficient's magnitude category: the bits of |value| (0 for 0).
inline int categoryOf(int32_t value) { return int(std::bit_width(uint32_t(value < 0 ? -value : value))); }

// A symbol's code, then the value's category bits (at most 16 + 11 in all):
// a negative value as its one's complement, so that its top bit tells it
// from a positive one.
inline void putCoded(Output& out, PendingBits& p, const HuffmanCodes& codes, int symbol, int32_t value,
                     int category) {
  const uint32_t extra = uint32_t(value < 0 ? value - 1 : value) & ((1u << category) - 1);
  putBits(out, p, uint32_t(codes.code[symbol]) << category | extra, codes.length[symbol] + category);
}

// The DC as the step from the last block's, then each AC coefficient not 0
// with the run of zeros before it; the zeros at the end as one symbol.
void encodeBlock(Output& out, PendingBits& pending, const QuantizedBlock& q, int32_t& lastDc,
                 const ComponentTables& t) {
  PendingBits p = pending;
  const int32_t difference = q.coefficients[0] - lastDc;
  lastDc = q.coefficients[0];
  const int dcCategory = categoryOf(difference);
  putCoded(out, p, *t.dc, dcCategory, difference, dcCategory);
  int previous = 0;
  for (uint64_t rest = q.nonzero & ~uint64_t{1}; rest != 0; rest &= rest - 1) {
    const int k = std::countr_zero(rest);
    int run = k - previous - 1;
    for (; run > 15; run -= 16) putCoded(out, p, *t.ac, 0xF0, 0, 0);  // sixteen zeros
    const int32_t value = q.coefficients[k];
    const int category = categoryOf(value);
    putCoded(out, p, *t.ac, run << 4 | category, value, category);
    previous = k;
  }
  if (previous != blockSize - 1) putCoded(out, p, *t.ac, 0x00, 0, 0);  // the rest are zeros
  pending = p;
}

// A block past the picture's edge within its MCU: the last DC again and no AC.
void encodeFillerBlock(Output& out, PendingBits& p, const ComponentTables& t) {
  putCoded(out, p, *t.dc, 0, 0, 0);
  putCoded(out, p, *t.ac, 0x00, 0, 0);
}

void encodeSamples(Output& out, PendingBits& p, int32_t* block, int32_t& lastDc, const ComponentTables& t) {
  forwardDct(block);
  QuantizedBlock q;
  quantize(block, t, q);
  encodeBlock(out, p, q, lastDc, t);
}

// The blocks of one MCU, luma's four in rows, then Cb's and Cr's.
struct McuPlace {
  int32_t lumaBlocksAcross, lumaBlocksDown;  // of this MCU's four, those on the picture
  int chromaPairs[blockSide][2];             // the rows of McuSamples each chroma row averages
};

struct ScanState {
  PendingBits pending;
  int32_t lastDc[3] = {};
  McuSamples samples;
  int32_t block[blockSize];
};

void encodeMcu(Output& out, ScanState& s, const McuPlace& place, const ComponentTables& luma,
               const ComponentTables& chroma) {
  for (int by = 0; by < 2; ++by) {
    for (int bx = 0; bx < 2; ++bx) {
      if (by >= place.lumaBlocksDown || bx >= place.lumaBlocksAcross) {
        encodeFillerBlock(out, s.pending, luma);
        continue;
      }
      lumaBlock(s.samples, by * blockSide, bx * blockSide, s.block);
      encodeSamples(out, s.pending, s.block, s.lastDc[0], luma);
    }
  }
  chromaBlock(s.samples.cb, place.chromaPairs, s.block);
  encodeSamples(out, s.pending, s.block, s.lastDc[1], chroma);
  chromaBlock(s.samples.cr, place.chromaPairs, s.block);
  encodeSamples(out, s.pending, s.block, s.lastDc[2], chroma);
}

// A row of MCUs: the picture rows it reads (the last one repeated below the
// picture) and the rows each chroma row halves. Chroma rows below the
// picture's repeat its last chroma row, which may average two different rows.
void placeMcuRow(const Picture& p, int32_t top, int32_t* rows, McuPlace& place) {
  for (int i = 0; i < mcuSide; ++i) rows[i] = top + i < p.height ? top + i : p.height - 1;
  const int32_t chromaRows = (p.height + 1) / 2;
  for (int r = 0; r < blockSide; ++r) {
    int32_t row = top / 2 + r;
    if (row > chromaRows - 1) row = chromaRows - 1;
    const int32_t upper = 2 * row, lower = 2 * row + 1 < p.height ? 2 * row + 1 : p.height - 1;
    place.chromaPairs[r][0] = int(upper - top);
    place.chromaPairs[r][1] = int(lower - top);
  }
  const int32_t blocksDown = (p.height - top + blockSide - 1) / blockSide;
  place.lumaBlocksDown = blocksDown < 2 ? blocksDown : 2;
}

void encodeScan(Output& out, const Picture& p, const ComponentTables& luma, const ComponentTables& chroma) {
  ScanState s;
  McuPlace place{};
  int32_t rows[mcuSide];
  for (int32_t top = 0; top < p.height && !out.failed; top += mcuSide) {
    placeMcuRow(p, top, rows, place);
    for (int32_t left = 0; left < p.width; left += mcuSide) {
      const int32_t blocksAcross = (p.width - left + blockSide - 1) / blockSide;
      place.lumaBlocksAcross = blocksAcross < 2 ? blocksAcross : 2;
      readMcu(p, rows, left, s.samples);
      encodeMcu(out, s, place, luma, chroma);
    }
  }
  finishBits(out, s.pending);
}

}  // namespace
}  // namespace jpeg

bool encodeJpeg(const Color* pixels, int32_t width, int32_t height, PixelOrder order, int32_t quality,
                const ByteSink& sink) {
  using namespace jpeg;
  if (width < 1 || height < 1 || width > largestSide || height > largestSide) return false;
  ComponentTables luma, chroma;
  prepareTables(quality, luma, chroma);
  Output out;
  out.sink = &sink;
  writeHeaders(out, width, height, luma, chroma);
  encodeScan(out, Picture{pixels, width, height, order}, luma, chroma);
  putMarker(out, 0xD9);
  flushBytes(out);
  return !out.failed;
}

}  // namespace plat
