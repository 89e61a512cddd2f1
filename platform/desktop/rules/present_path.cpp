// present_path.cpp - the rules every way of showing frames follows, as pure
// functions: which way (the GPU renderer or memory the display server reads),
// which rows changed since the last present, where the picture goes in a
// window of another size, and when the next pass is due.
//
// On a real GPU the renderer is cheap and gives true vsync. Where OpenGL is a
// software rasteriser (virtual machines, remote desktops, Xvfb, no GL driver)
// the renderer draws the whole frame a second time on the CPU, several times
// what drawing it cost; there the framebuffer wins. The user may force either
// path with BRISOMEL_PRESENT; the other one is still tried when it cannot start.
#include <strings.h>  // Required for: strcasecmp

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <cctype>
#include <cstddef>

#include "rules.h"

namespace plat {
namespace {

PresentChoice withFirst(PresentPath first) {
  PresentChoice c;
  c.first = first;
  c.second = first == PresentPath::Gpu ? PresentPath::Framebuffer : PresentPath::Gpu;
  return c;
}

// word (lower case) appears in text, letters compared without case.
bool containsWord(const char* text, const char* word) {
  for (; *text; ++text) {
    size_t i = 0;
    while (word[i] && std::tolower(static_cast<unsigned char>(text[i])) == word[i]) ++i;
    if (!word[i]) return true;
  }
  return false;
}

}  // namespace

bool isSoftwareRenderer(const char* glRenderer) {
  // Mesa's llvmpipe, softpipe and swrast, and the generic names other
  // drivers give a renderer without hardware behind it.
  for (const char* word : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "software renderer"}) {
    if (containsWord(glRenderer, word)) return true;
  }
  return false;
}

PresentChoice choosePresentPaths(const char* setting, const char* glRenderer) {
  const bool asked = setting && *setting && strcasecmp(setting, "auto") != 0;
  if (asked && strcasecmp(setting, "gpu") == 0) {
    PresentChoice c = withFirst(PresentPath::Gpu);
    c.forced = true;
    return c;
  }
  if (asked && strcasecmp(setting, "framebuffer") == 0) {
    PresentChoice c = withFirst(PresentPath::Framebuffer);
    c.forced = true;
    return c;
  }
  const bool hardware = glRenderer && !isSoftwareRenderer(glRenderer);
  PresentChoice c = withFirst(hardware ? PresentPath::Gpu : PresentPath::Framebuffer);
  c.unknownSetting = asked;
  return c;
}


int32_t changedRows(const Surface& back, ShownBands& shown, RowRange (&out)[bandCapacity]) {
  const uint64_t same = back.cleanColor == shown.cleanColor ? back.cleanBands & shown.cleanBands : 0;
  int32_t count = 0;
  for (int32_t b = 0; b < bandCountOf(back) && b < bandCapacity; ++b) {
    if (same >> b & 1) continue;
    const int32_t top = bandTop(back, b);
    const int32_t rows = bandTop(back, b + 1) - top;
    if (count > 0 && out[count - 1].top + out[count - 1].rows == top) {
      out[count - 1].rows += rows;
    } else {
      out[count++] = RowRange{top, rows};
    }
  }
  shown.cleanBands = back.cleanBands;
  shown.cleanColor = back.cleanColor;
  return count;
}

double logicalPerPictureToFit(int32_t pictureWidth, int32_t pictureHeight, int32_t windowWidth, int32_t windowHeight) {
  if (pictureWidth <= 0 || pictureHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return 1.0;
  const double across = static_cast<double>(windowWidth) / pictureWidth;
  const double down = static_cast<double>(windowHeight) / pictureHeight;
  return std::clamp(std::min(across, down), smallestFittedDevicePerPicture, largestDevicePerPicture);
}

PictureRect placePicture(int32_t frameWidth, int32_t frameHeight, int32_t windowWidth, int32_t windowHeight) {
  if (frameWidth <= 0 || frameHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return {};
  // The side that limits the fit fills the window; the other keeps the
  // frame's aspect, rounded to the nearest pixel (64-bit: no overflow).
  const int64_t pw = frameWidth, ph = frameHeight, ww = windowWidth, wh = windowHeight;
  PictureRect r{0, 0, frameWidth, frameHeight};
  if (pw > ww || ph > wh) {
    if (ww * ph <= wh * pw) {
      r.width = windowWidth;
      r.height = static_cast<int32_t>(std::max<int64_t>(1, (ww * ph * 2 + pw) / (pw * 2)));
    } else {
      r.height = windowHeight;
      r.width = static_cast<int32_t>(std::max<int64_t>(1, (wh * pw * 2 + ph) / (ph * 2)));
    }
  }
  r.x = (windowWidth - r.width) / 2;
  r.y = (windowHeight - r.height) / 2;
  return r;
}

int32_t pictureOfDevice(double devicePerPicture, int64_t d) {
  // The guess from the scale, then the last picture edge at or before d.
  auto p = static_cast<int64_t>(std::floor((static_cast<double>(d) + 0.5) / devicePerPicture));
  while (deviceEdge(devicePerPicture, p) > d) --p;
  while (deviceEdge(devicePerPicture, p + 1) <= d) ++p;
  return static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
}

void windowToPicture(const PictureRect& at, double devicePerPicture, int32_t& x, int32_t& y) {
  x = pictureOfDevice(devicePerPicture, static_cast<int64_t>(x) - at.x);
  y = pictureOfDevice(devicePerPicture, static_cast<int64_t>(y) - at.y);
}

void pointerToPicture(int32_t windowWidth, int32_t windowHeight, int32_t pictureWidth, int32_t pictureHeight,
                      int32_t& x, int32_t& y) {
  const double devicePerPicture = logicalPerPictureToFit(pictureWidth, pictureHeight, windowWidth, windowHeight);
  const auto frameWidth = static_cast<int32_t>(deviceEdge(devicePerPicture, pictureWidth));
  const auto frameHeight = static_cast<int32_t>(deviceEdge(devicePerPicture, pictureHeight));
  windowToPicture(placePicture(frameWidth, frameHeight, windowWidth, windowHeight), devicePerPicture, x, y);
}

int64_t nextPresentSlot(Pacer& pacer, int64_t nowNs) {
  const int64_t next = pacer.deadlineNs + pacer.periodNs;
  const bool stalled = nowNs > next + catchUpRefreshes * pacer.periodNs;
  pacer.deadlineNs = (pacer.deadlineNs == 0 || stalled) ? nowNs : next;
  return pacer.deadlineNs;
}

void notePresent(Pacer& pacer, int64_t nowNs) {
  if (!pacer.selfPaced && pacer.lastPresentNs != 0) {
    if (nowNs - pacer.lastPresentNs < pacer.periodNs * 7 / 10) {
      if (++pacer.quickPresents >= 3) pacer.selfPaced = true;
    } else if (pacer.quickPresents > 0) {
      --pacer.quickPresents;
    }
  }
  pacer.lastPresentNs = nowNs;
}

void restartPacing(Pacer& pacer) {
  pacer.deadlineNs = 0;
  pacer.lastPresentNs = 0;
}

}  // namespace plat
