// jpeg_stream.cpp - the framing of the JPEG file our own writer makes: the
// quantisation tables libjpeg chooses for a quality (ITU T.81's example
// tables scaled as libjpeg scales them; every entry 1 at quality 100), the
// standard Huffman tables (T.81, Annex K) and their codes, and the headers
// in libjpeg's order: a JFIF APP0, the quantisation tables, a baseline frame
// of Y, Cb and Cr with luma sampled 2 x 2, the Huffman tables, one
// interleaved scan; and the scan's last bits. jpeg_encoder.cpp makes the
// scan's data.
#include "jpeg_parts.h"

namespace plat::jpeg {
namespace {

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

// --- Headers -----------------------------------------------------------------------------

void putWord(Output& out, uint32_t word) {  // big-endian, as every field of the headers
  putByte(out, uint8_t(word >> 8));
  putByte(out, uint8_t(word));
}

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

}  // namespace

void prepareTables(int32_t quality, ComponentTables& luma, ComponentTables& chroma) {
  luma = ComponentTables{{}, {}, &lumaDcCodes, &lumaAcCodes};
  chroma = ComponentTables{{}, {}, &chromaDcCodes, &chromaAcCodes};
  scaleQuant(lumaQuantBase, quality, luma);
  scaleQuant(chromaQuantBase, quality, chroma);
}

void putMarker(Output& out, uint8_t marker) {
  putByte(out, 0xFF);
  putByte(out, marker);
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

// The bits still waiting, the last byte filled with 1 bits.
void finishBits(Output& out, PendingBits& p) {
  const int padding = (8 - p.count % 8) % 8;
  p.bits = p.bits << padding | ((uint64_t{1} << padding) - 1);
  for (p.count += padding; p.count > 0; p.count -= 8) putScanByte(out, uint8_t(p.bits >> (p.count - 8)));
}

}  // namespace plat::jpeg
