// win32.h - what the Win32 backend's files share, and nothing outside win32/
// includes (it needs windows.h): presenting the back buffer from a DIB
// section, pacing the passes, and the start's lines shown where a user sees
// them. The pure rules they follow (which rows changed, where the picture
// sits, pacing, taps, the scale) are rules/rules.h's.
//
//   win32_window.cpp   the backend: window, messages, keys, mouse, the waits
//   win32_present.cpp  the DIB section, presenting, painting, pacing
//   win32_desktop.cpp  the desktop library's side: the backend, the clock,
//                      the seed, the start's lines (stderr or a message box)
#pragma once

#include <windows.h>  // Required for: HWND, HDC

#include "platform/desktop/desktop.h"
#include "platform/desktop/rules/rules.h"
#include "platform/drawing/drawing.h"  // Required for: handOverPixels
#include "platform/saving/saving.h"    // Required for: finishSaves

namespace plat {

extern const Backend win32Backend;  // win32_window.cpp

// --- Presenting (win32_present.cpp) ------------------------------------------------------
// A top-down 32-bit DIB section of width x height: the back buffer is drawn
// straight into it (backMemory, bytes B, G, R, unused: PixelOrder::Bgra) and
// shown from it. Once the window takes another scale the platform makes the
// frame at it in memory of its own, shown from there; the DIB stays until
// close. False with the reason in why.
bool openPresenting(int32_t width, int32_t height, BackBufferMemory& backMemory, Reason& why);
void closePresenting();
// Shows the rows of back that changed since the last show, paced to the
// display: DwmFlush where it waits for the compositor, else a high-resolution
// timer at refreshHz (sleepUntil).
void presentFrame(HWND window, const Surface& back);
// The whole frame onto dc (WM_PAINT), fitted into a client area of another
// size, the rest white; the next present sends every row.
void paintFrame(HWND window, HDC dc, const Surface& back);
void startPacing(int32_t refreshHz);  // the presents' period; whether DwmFlush paces them
void restartPresentPacing();          // the passes stood still: slots start anew

// --- The start's lines (win32_desktop.cpp) -----------------------------------------------
// Started from the desktop (no console, no stderr), the lines of the start
// are kept and, when the start fails, shown in a message box at exit; from a
// console they go to it. releaseStartLines: the start went well; later lines
// go where stderr went (nowhere, from the desktop).
void keepStartLines();
void releaseStartLines();

// --- The system's words for a failure (win32_desktop.cpp) -------------------------------
// Writes "what: <the system's text for error>" into why, without its line
// break; false, for `return describeSystemError(...)`.
bool describeSystemError(unsigned long error, Reason& why, const char* what);

}  // namespace plat
