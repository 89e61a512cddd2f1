// view.h - the frame: every live dot and its label on the canvas, the canvas
// over the white back buffer, the help overlay, and the flip.
#pragma once

#include <cstdint>

// The off-screen picture surface (1280 x 960 with alpha), made at start-up by
// app/ and kept for the whole run; -1 when it could not be made, and then
// the dots are drawn straight onto the back buffer.
extern int32_t canvas;

constexpr int32_t helpLineCount = 14;
extern const char* const helpLines[helpLineCount];  // UTF-8 format strings

void drawFrame();  // leaves the back buffer as the draw target
void drawDot(int32_t slot);  // shape and, while the help is shown, label
