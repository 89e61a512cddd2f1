// debug_text.cpp - the help overlay's text: a list of lines that addDebugText
// fills and flipScreen draws, white with a black edge, at the top left of the
// target (at a scale the edge is deviceLineWidth pixels wide); and the copy of
// the lines the save worker draws at scale 1.
//
// NOTE: lines count bytes as the toy's original Shift-JIS text would (1 for
// ASCII and half-width katakana, 2 for the rest), so lines break where they
// always did: at debugLineBytes bytes or the screen's width, whichever comes
// first. When the list is full the oldest line goes.
#include <algorithm>
#include <cstring>
#include <new>

#include "glyphs.h"

namespace plat {
namespace {

constexpr int32_t debugLineBytes = 254;
constexpr int32_t debugMaxLines = 80;
constexpr int32_t lineRows = 16;  // line k is drawn at y = lineRows * k

struct DebugLine {
  uint32_t codepoints[debugLineBytes];
  int32_t count;
  int32_t bytes;
  int32_t width;
};

struct DebugText {
  DebugLine lines[debugMaxLines];
  int32_t lineCount = 0;   // lines in use, the current (last) one included
  bool textAdded = false;  // since the last reset
};

DebugText debug;

int32_t shiftJisBytes(uint32_t cp) { return cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F) ? 1 : 2; }

void startDebugLine(int32_t maxLines) {
  if (debug.lineCount >= maxLines) {
    std::memmove(&debug.lines[0], &debug.lines[1], sizeof(DebugLine) * static_cast<size_t>(maxLines - 1));
    debug.lineCount = maxLines - 1;
  }
  DebugLine& line = debug.lines[debug.lineCount++];
  line.count = line.bytes = line.width = 0;
}

void appendDebugChar(uint32_t cp, int32_t screenWidth, int32_t maxLines) {
  if (debug.lineCount == 0) startDebugLine(maxLines);
  if (cp == '\n') {
    startDebugLine(maxLines);
    return;
  }
  const int32_t width = findGlyph(TextStyle::Debug, cp).advance;
  const int32_t bytes = shiftJisBytes(cp);
  DebugLine* line = &debug.lines[debug.lineCount - 1];
  if (line->width + width >= screenWidth || line->bytes + bytes > debugLineBytes) {
    startDebugLine(maxLines);
    line = &debug.lines[debug.lineCount - 1];
  }
  line->codepoints[line->count++] = cp;
  line->bytes += bytes;
  line->width += width;
}

}  // namespace

// The lines as they stood when copied, for the save worker.
struct DebugTextCopy {
  DebugLine lines[debugMaxLines];
  int32_t lineCount = 0;
  bool textAdded = false;
};

namespace {

// Line k of the list touches picture rows lineRows * k - 1 .. lineRows * k - 2 + textCellRows.
int64_t lineTop(int32_t k) { return static_cast<int64_t>(lineRows) * k - 1; }

// Every edge goes down before any letter, so no edge covers a neighbouring
// letter, on its own line or the next: lines at scale 1, with glyphs looked
// up without rendering and a batch of the caller's own, so that any thread
// may draw them (the draw workers a band each, the save worker its copy).
// Lines whose rows miss the surface's clip are passed over.
void drawLines(const DebugLine* lines, int32_t count, Surface& s) {
  constexpr int32_t batchCapacity = 64;
  Letter batch[batchCapacity];
  for (int pass = 0; pass < 2; ++pass) {
    const Color color = pass == 0 ? surfaceColor(0, 0, 0) : surfaceColor(255, 255, 255);
    for (int32_t k = 0; k < count; ++k) {
      if (lineTop(k) + textCellRows <= firstDrawRow(s) || lineTop(k) >= endDrawRow(s)) continue;
      const DebugLine& line = lines[k];
      int32_t batched = 0;
      int64_t pen = 0;
      for (int32_t i = 0; i < line.count; ++i) {
        const Glyph* g = findMadeGlyph(TextStyle::Debug, line.codepoints[i]);
        BRISOMEL_ASSERT(g, "a letter of the overlay has no glyph (its line made them, or copyDebugText checked)");
        if (!g) continue;
        if (g->lastRow >= 0) {
          if (batched == batchCapacity) {
            drawLetterLine(s, lineRows * k, color, batch, batched, glyphBlitInUse());
            batched = 0;
          }
          batch[batched++] = {g, pass == 0 ? g->edge : g->fill, pen};
        }
        pen += g->advance;
      }
      drawLetterLine(s, lineRows * k, color, batch, batched, glyphBlitInUse());
    }
  }
}

// The same at s's scale (not 1), each edge deviceLineWidth pixels wide.
void drawScaledLines(Surface& s) {
  for (const bool edges : {true, false}) {
    const Color color = edges ? surfaceColor(0, 0, 0) : surfaceColor(255, 255, 255);
    for (int32_t k = 0; k < debug.lineCount; ++k) {
      drawScaledLine(s, lineRows * k, debug.lines[k].codepoints, debug.lines[k].count, edges, color);
    }
  }
}

}  // namespace

void resetDebugText() {
  debug.lineCount = 0;
  debug.textAdded = false;
}

void appendDebugText(const char* utf8, int32_t length, int32_t screenWidth, int32_t maxLines) {
  maxLines = std::clamp(maxLines, 1, debugMaxLines);
  const char* p = utf8;
  const char* end = utf8 + length;
  while (p < end) {
    uint32_t cp = decodeUtf8(p, end);
    if (cp == '\t') {
      for (int i = 0; i < 4; ++i) appendDebugChar(' ', screenWidth, maxLines);
    } else {
      appendDebugChar(cp, screenWidth, maxLines);
    }
  }
  debug.textAdded = true;
}

bool debugTextToDraw() { return debug.textAdded; }

void markDebugTextRows(Surface& s) {
  if (!debug.textAdded) return;
  const int64_t bottom = lineTop(debug.lineCount - 1) + textCellRows - 1;  // the last row touched
  if (s.devicePerPicture == 1.0) {
    markRowsDirty(s, -1, bottom);
  } else {
    markRowsDirty(s, deviceEdge(s.devicePerPicture, -1), deviceEdge(s.devicePerPicture, bottom + 1) - 1);
  }
}

void prepareDebugTextGlyphs(const Surface& s) {
  if (!debug.textAdded) return;
  for (int32_t k = 0; k < debug.lineCount; ++k) {
    const DebugLine& line = debug.lines[k];
    if (s.devicePerPicture != 1.0) {
      makeScaledGlyphs(line.codepoints, line.count);
      continue;
    }
    for (int32_t i = 0; i < line.count; ++i) findGlyph(TextStyle::Debug, line.codepoints[i]);
  }
}

void drawDebugTextRows(Surface& s) {
  if (!debug.textAdded) return;
  if (s.devicePerPicture != 1.0) {
    drawScaledLines(s);
  } else {
    drawLines(debug.lines, debug.lineCount, s);
  }
}

void drawDebugText(Surface& s) {
  prepareDebugTextGlyphs(s);
  markDebugTextRows(s);
  drawDebugTextRows(s);
}

DebugTextCopy* makeDebugTextCopy() { return new (std::nothrow) DebugTextCopy(); }

void freeDebugTextCopy(DebugTextCopy* copy) { delete copy; }

bool copyDebugText(DebugTextCopy& out) {
  for (int32_t k = 0; k < debug.lineCount; ++k) {
    const DebugLine& line = debug.lines[k];
    for (int32_t i = 0; i < line.count; ++i) {
      if (!findMadeGlyph(TextStyle::Debug, line.codepoints[i])) return false;
    }
  }
  std::copy(debug.lines, debug.lines + debug.lineCount, out.lines);
  out.lineCount = debug.lineCount;
  out.textAdded = debug.textAdded;
  return true;
}

void drawDebugTextCopy(const DebugTextCopy& copy, Surface& s) {
  BRISOMEL_ASSERT(s.devicePerPicture == 1.0, "the copied help overlay is drawn at scale 1");
  if (copy.textAdded) drawLines(copy.lines, copy.lineCount, s);
}

int32_t debugLineCount() { return debug.lineCount; }

int32_t debugLineText(int32_t k, uint32_t* out, int32_t capacity) {
  if (k < 0 || k >= debug.lineCount) return 0;
  const DebugLine& line = debug.lines[k];
  int32_t n = std::min(line.count, capacity);
  std::copy(line.codepoints, line.codepoints + n, out);
  return n;
}

}  // namespace plat
