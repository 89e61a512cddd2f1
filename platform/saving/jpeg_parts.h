// jpeg_parts.h - what the two halves of our JPEG writer share, and nothing
// outside them includes: the block's size and the file's coefficient order,
// a component's tables, and the buffered output with the scan's bit writer,
// kept inline here because every block of the scan goes through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "saving.h"

namespace plat::jpeg {

constexpr int blockSide = 8;
constexpr int blockSize = blockSide * blockSide;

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
inline constexpr std::array<uint8_t, blockSize> zigzag = makeZigzag();

// Each symbol's code and its length in bits: the canonical codes, counted up
// from 0 within a length and doubled from one length to the next (T.81, C.2).
struct HuffmanCodes {
  uint16_t code[256];
  uint8_t length[256];
};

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

// The output: bytes, and bits for the scan.
constexpr size_t outputCapacity = 8192;

struct Output {
  const ByteSink* sink = nullptr;
  uint8_t bytes[outputCapacity];
  size_t used = 0;
  bool failed = false;  // the sink refused bytes: nothing more goes to it
};

inline void flushBytes(Output& out) {
  if (out.used > 0 && !out.failed) out.failed = !out.sink->write(out.sink->context, out.bytes, out.used);
  out.used = 0;
}

inline void putByte(Output& out, uint8_t byte) {
  if (out.used == outputCapacity) flushBytes(out);
  out.bytes[out.used++] = byte;
}

// A 0xFF byte in the scan is followed by 0x00, so that no marker seems to
// start there.
inline void putScanByte(Output& out, uint8_t byte) {
  putByte(out, byte);
  if (byte == 0xFF) putByte(out, 0x00);
}

// Four bytes of the scan at once, unless one of them is 0xFF.
inline void putScanWord(Output& out, uint32_t word) {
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

// The tables (jpeg_stream.cpp): the quantisers libjpeg chooses for quality
// and the standard Huffman codes.
void prepareTables(int32_t quality, ComponentTables& luma, ComponentTables& chroma);

// The file's framing (jpeg_stream.cpp): everything before the scan's data,
// in libjpeg's order; the scan's last bits; the end of the file.
void writeHeaders(Output& out, int32_t width, int32_t height, const ComponentTables& luma,
                  const ComponentTables& chroma);
void finishBits(Output& out, PendingBits& p);
void putMarker(Output& out, uint8_t marker);

}  // namespace plat::jpeg
