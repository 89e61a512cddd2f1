// win32_present.cpp - the back buffer shown in the window: drawn straight
// into a DIB section and sent with BitBlt (or, once it lives in the
// platform's memory after a change of scale, SetDIBitsToDevice), only the
// rows that changed; the whole frame again on WM_PAINT; a client area of
// another size than the frame gets the frame fitted into it, the rest white.
//
// Pacing: DwmFlush waits for the compositor's next frame where there is one.
// Where it returns at once (under wine it does), the presents come back far
// sooner than a refresh and the passes pace themselves (desktop.h's Pacer)
// with a high-resolution timer at the monitor's refresh rate.
//
// LIMITATIONS: GDI presents are not synchronised with the retrace: the
// compositor takes the frame whole, but without one (Windows 7's basic
// theme) the picture may tear.
#include <windows.h>  // Required for: GDI

#include <algorithm>

#include "win32.h"

namespace plat {
namespace {

struct PresentState {
  HBITMAP dib = nullptr;
  HDC dibDc = nullptr;              // a memory DC holding dib, the source of BitBlt
  HGDIOBJ dibDcBitmap = nullptr;    // what dibDc held before
  Color* dibPixels = nullptr;       // the DIB's; the system owns them
  int32_t width = 0;
  int32_t height = 0;
  ShownBands shown;
  Pacer pacer;
  HRESULT(WINAPI* dwmFlush)() = nullptr;  // dwmapi's, where the system has it
};

PresentState pres;

BITMAPINFO topDownInfo(int32_t width, int32_t rows) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -rows;  // top-down: row 0 first, as the surfaces hold them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

bool inDib(const Surface& back) {
  return back.pixels == pres.dibPixels && back.width == pres.width && back.height == pres.height;
}

// Rows top .. top + rows - 1 of back to the same rows of the client area.
void sendRows(HDC dc, const Surface& back, int32_t top, int32_t rows) {
  if (inDib(back)) {
    BitBlt(dc, 0, top, back.width, rows, pres.dibDc, 0, top, SRCCOPY);
    return;
  }
  // The rows as a DIB of their own: a top-down DIB's scan lines count from its bottom.
  const BITMAPINFO info = topDownInfo(back.width, rows);
  SetDIBitsToDevice(dc, 0, top, static_cast<DWORD>(back.width), static_cast<DWORD>(rows), 0, 0, 0,
                    static_cast<UINT>(rows), rowStart(back, top), &info, DIB_RGB_COLORS);
}

void fillWhite(HDC dc, LONG left, LONG top, LONG right, LONG bottom) {
  if (left >= right || top >= bottom) return;
  const RECT r{left, top, right, bottom};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

// The whole frame fitted into a client area of another size, a white border round it.
void sendFitted(HDC dc, const Surface& back, SIZE client) {
  const PictureRect at = placePicture(back.width, back.height, client.cx, client.cy);
  fillWhite(dc, 0, 0, client.cx, at.y);
  fillWhite(dc, 0, at.y + at.height, client.cx, client.cy);
  fillWhite(dc, 0, at.y, at.x, at.y + at.height);
  fillWhite(dc, at.x + at.width, at.y, client.cx, at.y + at.height);
  const BITMAPINFO info = topDownInfo(back.width, back.height);
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, at.x, at.y, at.width, at.height, 0, 0, back.width, back.height, back.pixels, &info,
                DIB_RGB_COLORS, SRCCOPY);
}

SIZE clientSizeOf(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

bool fillsClient(const Surface& back, SIZE client) { return back.width == client.cx && back.height == client.cy; }

void sendChanged(HWND window, const Surface& back) {
  RowRange changed[bandCapacity];
  const int32_t count = changedRows(back, pres.shown, changed);
  HDC dc = GetDC(window);
  if (!dc) return;
  const SIZE client = clientSizeOf(window);
  if (fillsClient(back, client)) {
    for (int32_t i = 0; i < count; ++i) sendRows(dc, back, changed[i].top, changed[i].rows);
  } else {
    sendFitted(dc, back, client);
  }
  ReleaseDC(window, dc);
  GdiFlush();  // the rows are read before the next pass draws into them
}

}  // namespace

bool openPresenting(int32_t width, int32_t height, BackBufferMemory& backMemory, Reason& why) {
  const BITMAPINFO info = topDownInfo(width, height);
  void* bits = nullptr;
  pres.dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!pres.dib || !bits) return describeSystemError(GetLastError(), why, "no DIB section for the frame");
  pres.dibDc = CreateCompatibleDC(nullptr);
  if (!pres.dibDc) return describeSystemError(GetLastError(), why, "no memory DC for the frame");
  pres.dibDcBitmap = SelectObject(pres.dibDc, pres.dib);
  pres.dibPixels = static_cast<Color*>(bits);
  pres.width = width;
  pres.height = height;
  pres.shown = ShownBands{};
  backMemory = BackBufferMemory{pres.dibPixels, width, height, PixelOrder::Bgra};
  return true;
}

void closePresenting() {
  if (pres.dibDc) {
    SelectObject(pres.dibDc, pres.dibDcBitmap);
    DeleteDC(pres.dibDc);
  }
  if (pres.dib) DeleteObject(pres.dib);
  pres = PresentState{};
}

void startPacing(int32_t refreshHz) {
  pres.pacer = Pacer{};
  pres.pacer.periodNs = 1000000000 / std::max(1, refreshHz);
  HMODULE dwm = LoadLibraryW(L"dwmapi.dll");  // kept for the run
  pres.dwmFlush = dwm ? reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmFlush")))
                      : nullptr;
  pres.pacer.selfPaced = !pres.dwmFlush;
}

void restartPresentPacing() { restartPacing(pres.pacer); }

void presentFrame(HWND window, const Surface& back) {
  if (pres.pacer.selfPaced) sleepUntil(nextPresentSlot(pres.pacer, nowNs()));
  sendChanged(window, back);
  if (!pres.pacer.selfPaced && FAILED(pres.dwmFlush())) pres.pacer.selfPaced = true;  // no compositor
  notePresent(pres.pacer, nowNs());
}

void paintFrame(HWND window, HDC dc, const Surface& back) {
  const SIZE client = clientSizeOf(window);
  if (fillsClient(back, client)) {
    sendRows(dc, back, 0, back.height);
  } else {
    sendFitted(dc, back, client);
  }
  pres.shown = ShownBands{};
}

}  // namespace plat
