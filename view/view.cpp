// view.cpp - drawFrame: the picture of the current pool, its labels and the
// Japanese help overlay.
//
// The canvas holds only dots and labels on a transparent background (what the
// PNG snapshot saves); the help overlay goes to the platform's debug text,
// which lands on the back buffer at the flip.
#include "view.h"

#include "platform/platform.h"
#include "sim/sim.h"

int32_t canvas = -1;

const char* const helpLines[helpLineCount] = {
    "F1　ヘルプ等\n",
    "F2　移動する/しない切り替え\n",
    "F3　コスト倍率0（大きいほど点の生存時間が短くなる）\n",
    "F4　倍率の変更（減少）\n",
    "F5　倍率の変更（増加）\n",
    "F6　F8→F7\n",
    "F7　ランダムに点を描画\n",
    "F8　すべて消す\n",
    "F9　壁で反射切り替え\n",
    "F11 x.jpgで画像保存\n",
    "A x.pngで画像保存。背景は透過色\n",
    "Z押しっぱ 最後から消す\n",
    "総カウント　%d\n",
    "コスト　%d\n",
};

namespace {

// Coordinates are worked out in floating point, then truncated toward zero.
int32_t px(double v) { return static_cast<int32_t>(v); }

void drawShape(const Dot& d) {
  const int32_t r = d.radius();
  switch (d.shape) {
    case 0:
      drawCircle(px(d.x), px(d.y), r, d.color, d.filled);
      break;
    case 1:
      drawRectangle(px(d.x - static_cast<float>(r)), px(d.y - static_cast<float>(r)),
                    px(d.x + static_cast<float>(r)), px(d.y + static_cast<float>(r)), d.color,
                    d.filled);
      break;
    case 2:
      // Points up, and wider than an equilateral triangle.
      drawTriangle(px(d.x), px(d.y - static_cast<float>(r)), px(d.x - 1.16 * r),
                   px(d.y + 0.58 * r), px(d.x + 1.16 * r), px(d.y + 0.58 * r), d.color,
                   d.filled);
      break;
    default:
      break;
  }
}

void addHelpOverlay() {
  for (int32_t line = 0; line < helpLineCount; ++line) {
    addDebugText(helpLines[line], line == helpLineCount - 1 ? costRate : frameCount);
  }
}

}  // namespace

void drawDot(int32_t slot) {
  const Dot& d = dots[slot];
  drawShape(d);
  if (helpVisible == 1) {
    drawFormattedText(px(d.x), px(d.y), makeColor(0, 0, 0), "%d,%d ", slot, d.life);
  }
}

void drawFrame() {
  setDrawTarget(backBuffer);
  clearDrawTarget();
  clearDebugText();
  setDrawTarget(canvas);  // fails when there is no canvas: the back buffer stays
  clearDrawTarget();
  clearDebugText();
  for (int32_t i = 0; i < maxDots; ++i) {
    if (dots[i].alive == 1) drawDot(i);
  }
  if (helpVisible == 1) addHelpOverlay();
  setDrawTarget(backBuffer);
  drawSurface(0, 0, canvas, 1);
  flipScreen();
}
