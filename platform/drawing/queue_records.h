// queue_records.h - the draw queue's records, which the queue (draw_queue.cpp),
// its drawing band by band (queue_bands.cpp) and its occlusion (occlusion.cpp)
// share; nothing outside drawing/ includes it.
#pragma once

#include <cstdint>

#include "drawing.h"

namespace plat {

constexpr int32_t commandCapacity = 16384;     // a full field's shapes and labels fit
constexpr int32_t bandVisitCapacity = 65536;   // command-band pairs
constexpr int32_t textCapacity = 256 * 1024;   // the labels' characters
// Occlusion is worked out over strips of a band, each column by column.
constexpr int32_t stripsPerBand = 8;
constexpr int32_t occlusionColumns = 4096;        // wider surfaces draw everything
constexpr int32_t occlusionWords = occlusionColumns / 64;
constexpr int64_t occluderSize = 32;           // a filled shape this tall and wide may hide others

enum class DrawKind : uint8_t { Circle, Rectangle, Triangle, Label };

// What each kind of command keeps, in the rasteriser's own terms.
struct CircleArgs {
  int32_t cx, cy, r;
};
struct RectangleArgs {
  int32_t left, top, right, bottom;  // right and bottom exclusive
};
struct TriangleArgs {
  int32_t x1, y1, x2, y2, x3, y3;
};
struct LabelArgs {
  int32_t x, y;
  int32_t textAt, length;  // its characters in queue.text; or, formatted, its format's
  int32_t values[2];       // formatted: the integers its format is filled in with
};

struct DrawCommand {
  DrawKind kind;
  bool fill;
  bool formatted;      // labels only: text made from a format and values as the band draws it
  Color color;
  union {
    CircleArgs circle;
    RectangleArgs rectangle;
    TriangleArgs triangle;
    LabelArgs label;
  };
  int32_t firstBand, lastBand;
};
static_assert(sizeof(DrawCommand) <= 40, "a full field's commands stay within cache-friendly records");

// The occlusion mask: which columns of each strip of a band later shapes fill
// on every row.
struct OcclusionMask {
  int32_t strips = 0;
  int32_t fullStrips = 0;
  int64_t stripTop[stripsPerBand + 1] = {};
  bool full[stripsPerBand] = {};
  uint64_t columns[stripsPerBand][occlusionWords] = {};
};


struct DrawQueue {
  Surface* surface = nullptr;  // the surface queued for; null when nothing is
  int32_t bandRows = smallestBand;
  int32_t bandCount = 0;
  int32_t commandCount = 0;
  int32_t bandVisits = 0;
  int32_t textUsed = 0;
  int32_t perBand[bandCapacity] = {};  // commands meeting each band
  uint64_t occluderBands = 0;          // bands met by an occluder
  DrawCommand commands[commandCapacity];
  uint16_t order[bandVisitCapacity];  // command numbers, band after band
  uint8_t visibleStrips[bandVisitCapacity];  // per command of a band: the strips where it shows
  char text[textCapacity];
  bool otherLetters = false;  // a label has a letter other than numberLetters
  // The format stored last (queueFormattedLabel), kept once for every label made from it.
  const char* lastFormat = nullptr;
  int32_t lastFormatAt = -1;
  int32_t lastFormatLength = 0;
  OcclusionMask occlusion[maxDrawThreads];  // the band each draw thread is drawing's
};

// A label's text as it is drawn: its characters, or its format filled in
// with its values (into room, as drawFormattedText's buffer of the same size).
constexpr int32_t labelRoom = 256;
struct LabelText {
  const char* text;
  int32_t length;
};
LabelText labelTextOf(const DrawQueue& q, const DrawCommand& c, char (&room)[labelRoom]);  // queue_bands.cpp

// --- Drawing band by band (queue_bands.cpp) ----------------------------------------------
// Who draws the bands: the frame loop's thread with the draw workers, or the
// calling thread alone (the save worker, which must not share the pool).
enum class BandThreads { Workers, Alone };

// Runs on the band's thread as each band is done.
using AfterBandCall = void (*)(void* context, int32_t rowFrom, int32_t rowTo);

// Clears every band of s that is not known to hold c already.
void clearBands(Surface& s, Color c);

// Draws the queued commands band by band onto `onto` (the queued surface, or
// one of its picture's size at any scale), each band cleared to clearColor
// first when `clear` is set and no shape covers it whole; afterBand(rowFrom,
// rowTo) runs on the band's thread as each band is done. On the workers only
// when every label is of number letters, whose glyphs are all made: any
// other letter may render a glyph into the cache the threads share.
void drawBandsThrough(DrawQueue& q, Surface& onto, bool clear, Color clearColor, BandThreads threads,
                      AfterBandCall afterBand, void* afterContext);

// drawBandsThrough with any callable as afterBand.
template <typename AfterBand>
void drawBands(DrawQueue& q, Surface& onto, bool clear, Color clearColor, BandThreads threads,
               AfterBand afterBand) {
  drawBandsThrough(q, onto, clear, clearColor, threads,
                   [](void* context, int32_t rowFrom, int32_t rowTo) { (*static_cast<AfterBand*>(context))(rowFrom, rowTo); },
                   &afterBand);
}

// --- Occlusion (occlusion.cpp) -----------------------------------------------------------
// Walks a band's commands (from .. to - 1) back to front, noting in
// q.visibleStrips the strips where each shows, with the drawing thread's mask. Returns where drawing
// may start: once every strip is filled whole (*whole), nothing before shows
// and the band needs no clearing.
int32_t findVisibleStrips(DrawQueue& q, OcclusionMask& mask, const Surface& band, int32_t from, int32_t to,
                          bool* whole);

}  // namespace plat
