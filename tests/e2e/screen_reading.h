// screen_reading.h - reading the screenshots of the toy's window: where the
// parts of the picture lie at 1280 x 960 (the help overlay, its numbers, the
// play field, the strips that stay white) and counts of the pixels there.
//
// Every area passed in lies inside the window; the pictures are full-size
// screenshots (RealWindow::shot makes a failed one black and full-size).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xsession.h"

namespace e2e::screen {

// --- Where things are -------------------------------------------------------------
inline constexpr int width = 1280;
inline constexpr int height = 960;
// The help overlay: 14 lines of 16 px from the top-left corner; the longest line
// (F3) ends near column 400.
inline constexpr Rect overlayBox{0, 0, 420, 226};
// The frame counter on help line 13 after six full-width characters, and the
// cost rate on line 14 after four. The counter changes every pass.
inline constexpr Rect counterBox{95, 191, 220, 209};  // with the letters' black edge
inline constexpr Rect counterDigits{96, 194, 220, 207};
inline constexpr Rect costDigits{64, 210, 160, 223};
inline constexpr Rect wholeWindow{0, 0, width, height};
// A dot's centre stays in columns 30..1250 and rows 30..930. Its shape reaches
// at most 15.08 px to the left (a triangle's corner, truncated to column 14),
// so columns 0..13 stay white below the overlay; its label, 16 px high from the
// centre's row, ends above row 947.
inline constexpr Rect leftStrip{0, overlayBox.bottom, 14, height};
inline constexpr Rect bottomStrip{0, 947, width, height};
inline constexpr Rect belowOverlay{0, overlayBox.bottom, width, height};
// The play field below the overlay, as far as dot centres go.
inline constexpr Rect field{30, overlayBox.bottom, 1250, 930};
inline constexpr long fieldArea = long(field.right - field.left) * (field.bottom - field.top);

// --- Counting pixels ----------------------------------------------------------------
long countWhere(Rect area, const std::function<bool(int, int)>& pred);
long nonWhite(const Image& img, Rect area);
long black(const Image& img, Rect area);
// Pixels that differ between two pictures of the window, leaving out `skip`.
long differing(const Image& a, const Image& b, Rect skip = Rect{});
// Pixels in the field that are neither white nor black (the labels' colour).
long colouredInField(const Image& img);

// --- Where pixels are ---------------------------------------------------------------
std::string point(int x, int y);  // "(x, y)"
// Where the first pixel matching pred lies, as "(x, y)", or "none".
std::string firstWhere(Rect area, const std::function<bool(int, int)>& pred);
std::string firstNonWhite(const Image& img, Rect area);
// A box of half-size `half` around a point.
Rect around(int x, int y, int half);

// Centre and spread (root mean square distance from `from`) of the non-white pixels.
struct Spread {
  long count = 0;
  double cx = 0, cy = 0, rms = 0;
};
Spread spreadOf(const Image& img, int fromX, int fromY);

// --- The help overlay ---------------------------------------------------------------
// Digits of a number the overlay shows (8 px per digit from number.left).
int digitsShown(const Image& img, Rect number);
// Black pixels in each of the 14 help lines (16 px each from the top).
std::vector<long> blackPerHelpLine(const Image& img);
// White pixels of the area that cannot be reached from its border through
// white: letter strokes enclosed by their black edge.
long enclosedWhite(const Image& img, Rect area);
// The help overlay as drawn: letters in each of its 14 lines, on white.
bool helpDrawn(const Image& img);

double luma(Rgba p);  // BT.601 weights, unrounded

}  // namespace e2e::screen
