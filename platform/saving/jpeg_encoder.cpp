// jpeg_encoder.cpp - a baseline JPEG writer of our own, for the builds that
// have no libjpeg (Windows). Portable C++: no OS or library call, nothing
// allocated (its state, under 12 KiB, lives on the caller's stack).
//
// It writes what libjpeg-turbo writes with jpeg_set_defaults and
// jpeg_set_quality(quality, TRUE), so that x.jpg is the same file on every
// build: a JFIF APP0, the quantisation tables (ITU T.81's example tables
// scaled as libjpeg scales them; every entry 1 at quality 100), a baseline
// frame of Y, Cb and Cr with luma sampled 2 x 2 (4:2:0), the standard
// Huffman tables (T.81, Annex K), one interleaved scan, no restart markers.
// The steps follow libjpeg's arithmetic where it chooses one of several
// roundings: its fixed-point RGB to YCbCr, its plain 2 x 2 average with a
// bias of 1, 2, 1, 2 along each row, edges repeated as it repeats them, its
// "slow integer" DCT (Loeffler, Ligtenberg and Moschytz's factorisation with
// 13-bit constants), quantisation rounded half away from zero. The tests hold
// it to libjpeg's bytes on the same pixels.
#include <array>
#include <bit>

#include "saving.h"

namespace plat {
namespace {

constexpr int blockSide = 8;
constexpr int blockSize = blockSide * blockSide;
constexpr int mcuSide = 16;  // luma 2 x 2 blocks, each chroma 1 block of the pixels halved
constexpr int32_t largestSide = 65535;  // the frame header's 16 bits

// --- Tables ------------------------------------------------------------------------------

// zigzag[k]: the row-major index of the k-th coefficient in the order the
// file holds them (low frequencies first, walking the anti-diagonals).
constexpr std::array<uint8_t, blockSize> makeZigzag() {
  std::array<uint8_t, blockSize> order{};
  int k = 0;
  for (int diagonal = 0; diagonal < 2 * blockSide - 1; ++diagonal) {
    for (int i = 0; i <= diagonal; ++i) {
      const int row = diagonal % 2 == 0 ? diagonal - i : i;  // even diagonals run up and right
      const int column = diagonal - row;
      if (row < blockSide && column < blockSide) order[size_t(k++)] = uint8_t(row * blockSide + column);
    }
  }
  return order;
}
constexpr std::array<uint8_t, blockSize> zigzag = makeZigzag();

// The example quantisation tables of T.81 (Annex K), row-major: libjpeg's
// quality 50.
constexpr uint8_t lumaQuantBase[blockSize] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t chromaQuantBase[blockSize] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A Huffman table as the file states it: how many codes of each length 1..16,
// then the symbols in the order of their codes.
struct HuffmanTable {
  uint8_t tableClass;  // 0 DC, 1 AC
  uint8_t id;          // 0 luma, 1 chroma
  uint8_t counts[16];
  uint8_t symbols[162];
  int symbolCount;
};

// T.81, Annex K: tables K.3 to K.6.
constexpr HuffmanTable lumaDcTable{0, 0, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
constexpr HuffmanTable chromaDcTable{0, 1, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
constexpr HuffmanTable lumaAcTable{
    1, 0, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
     0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
     0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
     0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
     0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
     0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
     0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
     0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
     0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
     0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
     0xf9, 0xfa},
    162};
constexpr HuffmanTable chromaAcTable{
    1, 1, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
     0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
     0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
     0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
     0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
     0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
     0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
     0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
     0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
     0xf9, 0xfa},
    162};

// Each symbol's code and its length in bits: the canonical codes, counted up
// from 0 within a length and doubled from one length to the next (T.81, C.2).
struct HuffmanCodes {
  uint16_t code[256];
  uint8_t length[256];
};

constexpr HuffmanCodes makeCodes(const HuffmanTable& t) {
  HuffmanCodes codes{};
  uint32_t code = 0;
  int next = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < t.counts[length - 1]; ++i) {
      const uint8_t symbol = t.symbols[next++];
      codes.code[symbol] = uint16_t(code++);
      codes.length[symbol] = uint8_t(length);
    }
    code <<= 1;
  }
  return codes;
}

constexpr HuffmanCodes lumaDcCodes = makeCodes(lumaDcTable);
constexpr HuffmanCodes lumaAcCodes = makeCodes(lumaAcTable);
constexpr HuffmanCodes chromaDcCodes = makeCodes(chromaDcTable);
constexpr HuffmanCodes chromaAcCodes = makeCodes(chromaAcTable);

// One component's tables: the quantiser of each coefficient and the
// reciprocal of 8 times it that quantize multiplies by (both in zigzag
// order, as the file holds them), and the codes of its DC and AC symbols.
struct ComponentTables {
  uint8_t quant[blockSize];
  uint64_t reciprocal[blockSize];
  const HuffmanCodes* dc;
  const HuffmanCodes* ac;
};

// (n * reciprocal) >> reciprocalBits is n / divisor, rounded down, for every
// n below 2^reciprocalBits / divisor: far beyond the largest coefficient
// (8 x 1024 and a half divisor), with the product within 64 bits.
constexpr int reciprocalBits = 48;

// libjpeg's quality scale: 50 keeps the example tables, 100 makes every entry
// 1, below 50 they grow as 50 / quality; entries kept within 1..255 so that
// the tables stay 8-bit (baseline).
void scaleQuant(const uint8_t* base, int32_t quality, ComponentTables& t) {
  quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  const int32_t percent = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  for (int k = 0; k < blockSize; ++k) {
    const int32_t entry = (base[zigzag[size_t(k)]] * percent + 50) / 100;
    t.quant[k] = uint8_t(entry < 1 ? 1 : entry > 255 ? 255 : entry);
    const uint64_t divisor = uint64_t{t.quant[k]} * 8;
    t.reciprocal[k] = ((uint64_t{1} << reciprocalBits) + divisor - 1) / divisor;
  }
}

// --- The output: bytes, and bits for the scan --------------------------------------------

constexpr size_t outputCapacity = 8192;

struct Output {
  const ByteSink* sink = nullptr;
  uint8_t bytes[outputCapacity];
  size_t used = 0;
  bool failed = false;  // the sink refused bytes: nothing more goes to it
};

void flushBytes(Output& out) {
  if (out.used > 0 && !out.failed) out.failed = !out.sink->write(out.sink->context, out.bytes, out.used);
  out.used = 0;
}

void putByte(Output& out, uint8_t byte) {
  if (out.used == outputCapacity) flushBytes(out);
  out.bytes[out.used++] = byte;
}

void putWord(Output& out, uint32_t word) {  // big-endian, as every field of the headers
  putByte(out, uint8_t(word >> 8));
  putByte(out, uint8_t(word));
}

void putMarker(Output& out, uint8_t marker) {
  putByte(out, 0xFF);
  putByte(out, marker);
}

// A 0xFF byte in the scan is followed by 0x00, so that no marker seems to
// start there.
void putScanByte(Output& out, uint8_t byte) {
  putByte(out, byte);
  if (byte == 0xFF) putByte(out, 0x00);
}

// Four bytes of the scan at once, unless one of them is 0xFF.
void putScanWord(Output& out, uint32_t word) {
  const uint32_t inverted = ~word;
  const bool hasFF = ((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0;
  if (hasFF || out.used + 4 > outputCapacity) {
    for (int shift = 24; shift >= 0; shift -= 8) putScanByte(out, uint8_t(word >> shift));
    return;
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.bytes[out.used++] = uint8_t(word >> shift);
}

// The scan's bits not yet handed on: the low `count` bits of `bits`, fewer
// than 32. A block's coder keeps a copy of its own, in registers.
struct PendingBits {
  uint64_t bits = 0;
  int count = 0;
};

// The count (at most 32) bits of value, the highest first, in whole words;
// value has no bit set above them.
inline void putBits(Output& out, PendingBits& p, uint32_t value, int count) {
  p.bits = p.bits << count | value;
  p.count += count;
  if (p.count >= 32) {
    p.count -= 32;
    putScanWord(out, uint32_t(p.bits >> p.count));
  }
}

// The bits still waiting, the last byte filled with 1 bits.
void finishBits(Output& out, PendingBits& p) {
  const int padding = (8 - p.count % 8) % 8;
  p.bits = p.bits << padding | ((uint64_t{1} << padding) - 1);
  for (p.count += padding; p.count > 0; p.count -= 8) putScanByte(out, uint8_t(p.bits >> (p.count - 8)));
}

// --- Headers -----------------------------------------------------------------------------

void writeJfif(Output& out) {
  static constexpr uint8_t app0[] = {'J', 'F', 'I', 'F', 0,  // identifier
                                     1,   1,                 // version 1.01
                                     0,   0, 1, 0, 1,        // no unit: pixel aspect 1:1
                                     0,   0};                // no thumbnail
  putMarker(out, 0xE0);
  putWord(out, 2 + sizeof app0);
  for (uint8_t b : app0) putByte(out, b);
}

void writeQuant(Output& out, uint8_t id, const uint8_t* quant) {
  putMarker(out, 0xDB);
  putWord(out, 2 + 1 + blockSize);
  putByte(out, id);  // 8-bit entries
  for (int k = 0; k < blockSize; ++k) putByte(out, quant[k]);
}

void writeFrame(Output& out, int32_t width, int32_t height) {
  putMarker(out, 0xC0);  // baseline
  putWord(out, 8 + 3 * 3);
  putByte(out, 8);  // bits per sample
  putWord(out, uint32_t(height));
  putWord(out, uint32_t(width));
  putByte(out, 3);
  static constexpr uint8_t components[3][3] = {{1, 0x22, 0}, {2, 0x11, 1}, {3, 0x11, 1}};  // id, h v, table
  for (const auto& c : components) {
    for (uint8_t b : c) putByte(out, b);
  }
}

void writeHuffman(Output& out, const HuffmanTable& t) {
  putMarker(out, 0xC4);
  putWord(out, uint32_t(2 + 1 + 16 + t.symbolCount));
  putByte(out, uint8_t(t.tableClass << 4 | t.id));
  for (uint8_t n : t.counts) putByte(out, n);
  for (int i = 0; i < t.symbolCount; ++i) putByte(out, t.symbols[i]);
}

void writeScanHeader(Output& out) {
  putMarker(out, 0xDA);
  putWord(out, 6 + 2 * 3);
  putByte(out, 3);
  static constexpr uint8_t components[3][2] = {{1, 0x00}, {2, 0x11}, {3, 0x11}};  // id, DC AC tables
  for (const auto& c : components) {
    for (uint8_t b : c) putByte(out, b);
  }
  putByte(out, 0);   // first coefficient
  putByte(out, 63);  // last coefficient
  putByte(out, 0);   // no successive approximation
}

// In libjpeg's order: each table where the first component using it comes.
void writeHeaders(Output& out, int32_t width, int32_t height, const ComponentTables& luma,
                  const ComponentTables& chroma) {
  putMarker(out, 0xD8);
  writeJfif(out);
  writeQuant(out, 0, luma.quant);
  writeQuant(out, 1, chroma.quant);
  writeFrame(out, width, height);
  writeHuffman(out, lumaDcTable);
  writeHuffman(out, lumaAcTable);
  writeHuffman(out, chromaDcTable);
  writeHuffman(out, chromaAcTable);
  writeScanHeader(out);
}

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

bool encodeJpeg(const Color* pixels, int32_t width, int32_t height, PixelOrder order, int32_t quality,
                const ByteSink& sink) {
  if (width < 1 || height < 1 || width > largestSide || height > largestSide) return false;
  ComponentTables luma{{}, {}, &lumaDcCodes, &lumaAcCodes};
  ComponentTables chroma{{}, {}, &chromaDcCodes, &chromaAcCodes};
  scaleQuant(lumaQuantBase, quality, luma);
  scaleQuant(chromaQuantBase, quality, chroma);
  Output out;
  out.sink = &sink;
  writeHeaders(out, width, height, luma, chroma);
  encodeScan(out, Picture{pixels, width, height, order}, luma, chroma);
  putMarker(out, 0xD9);
  flushBytes(out);
  return !out.failed;
}

}  // namespace plat
