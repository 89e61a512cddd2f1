// screen_reading.h - reading the screenshots of the toy's window: where the
// parts of the picture lie at 1280 x 960 (the help overlay, its numbers, the
// play field, the strips that stay white) and counts of the pixels there.
//
// Every area passed in lies inside the window; the pictures are full-size
// screenshots (WindowSuite::shot makes a failed one black and full-size).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "drivers/xsession.h"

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
Spread spreadIn(const Image& img, Rect area, int fromX, int fromY);

// --- A picture shown at another size ------------------------------------------------
// The help overlay's dark pixels (the letters' black edges) span these columns
// and rows of the picture at 1:1 (measured on its first frame).
inline constexpr Rect helpInk{0, 0, 399, 224};
// Where the picture lies in a screenshot and at what scale along each axis.
struct Placement {
  bool found = false;
  double left = 0, top = 0;      // the picture's top-left corner in the screenshot
  double scaleX = 0, scaleY = 0;  // screenshot pixels per picture pixel
  double right() const { return left + scaleX * width; }
  double bottom() const { return top + scaleY * height; }
  // A picture pixel's place in the screenshot (its centre, rounded down).
  int x(double pictureX) const { return static_cast<int>(left + scaleX * (pictureX + 0.5)); }
  int y(double pictureY) const { return static_cast<int>(top + scaleY * (pictureY + 0.5)); }
};
// From the help overlay of a picture with no dots yet: the dark pixels (luma
// below 128, so smoothed scaling counts too) of the screenshot's top-left part
// against helpInk. Not found when there are none.
Placement placementOf(const Image& img);
std::string describe(const Placement& p);  // "1564 x 1173 at (16, 0), scale 1.222 x 1.222"
// What is wrong with the picture as placed in a window shown at another size
// (the whole screenshot): empty when it is whole, scaled to fit (filling the
// width or the height) with its aspect kept, and the window around it white.
std::string fitFault(const Image& img, const Placement& p);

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

// --- The picture at a scale ---------------------------------------------------------
// The toy's rounding of a picture edge onto the window's pixels at `scale`,
// and the picture pixel whose window pixels hold window pixel d.
long deviceEdgeAt(double scale, long e);
long pictureOfDevice(double scale, long d);
// The canvas as the toy shows it in a window of another size (or on a
// scaled output, at the device resolution): drawn at the scale that fills
// the window with its aspect kept, centred, white around it. Its shapes are
// drawn at that scale, not the canvas's pixels scaled: a window pixel is
// unlike when no canvas pixel within a picture pixel and a window pixel of
// it has its colour (white where the canvas is transparent). Counts them. A
// few may be: a dot the canvas hides wholly under later ones can show a
// sliver at another scale, and two that touch can part by a pixel (the
// headless suite checks those against the dots themselves).
long unlikeTheCanvasAtItsFit(const Image& window, const Image& canvas, std::string& firstWrong);
// Pixels of a colour neither white nor any of the canvas's opaque ones: a
// picture filtered as it was scaled has them at every dot's edge.
long coloursNotInTheCanvas(const Image& shot, const Image& canvas, std::string& first);
// Aligned s x s blocks whose pixels are not all of one colour: none in a
// picture drawn at scale 1 and enlarged s times pixel for pixel.
long mixedBlocks(const Image& img, int s);

}  // namespace e2e::screen
