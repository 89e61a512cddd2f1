// desktop.h - the desktop floor: what the X11 half (x11/, SDL2), the Wayland
// half (wayland/, our own client) and the chooser share: the two halves'
// backend records, the clock, the seed, the end on a lost display and the
// frame loop's priority. The pure rules both halves follow are
// rules/rules.h's; each half's own files share x11/x11.h or
// wayland/wayland.h. On Windows the desktop is one backend of its own,
// win32/ (win32/win32.h: the clock, the seed and the priority are its
// win32_desktop.cpp's and priority_win32.cpp's). Calls every floor below,
// nothing above.
//
//   choose_desktop.cpp  the half for this start, the fallback, clock, seed
//   priority.cpp        the frame loop's thread raised at start-up
#pragma once

#include <cstdint>

#include "platform/backend/backend.h"
#include "platform/desktop/rules/rules.h"  // Required for: SettingRule, SettingRead

namespace plat {

extern const Backend x11Backend;      // x11/x11_window.cpp
extern const Backend waylandBackend;  // wayland/wayland_window.cpp

// --- The clock, the seed, a lost display (choose_desktop.cpp) ----------------------------
int64_t nowNs();               // a monotonic clock in ns (CLOCK_MONOTONIC; Windows: the performance counter)
void sleepUntil(int64_t ns);   // on that clock, through interruptions
uint64_t desktopSeed();        // BRISOMEL_SEED, else the time of day
bool desktopCanMakeSurface();  // always
// The display went (X server gone, compositor gone or broken) while the window
// was open: one line, "brisomel: <what>; ending once the saves are written",
// every save taken written, then exit status 1.
[[noreturn]] void endForLostDisplay(const char* what);
// What became of a scale setting read from its text (begin .. end, or a
// NUL-terminated text, or null), in one line on stderr where there is
// something to say (rules.h's settingLine; say_setting.cpp).
void saySetting(const SettingRule& rule, const char* begin, const char* end, const SettingRead& read);
void saySetting(const SettingRule& rule, const char* text, const SettingRead& read);

// --- The frame loop's priority (priority.cpp) --------------------------------------------
// On the frame loop's thread, at start-up: raises it at once where the
// process may, else starts a short-lived thread that asks the desktop's
// priority broker (rtkit), so the first frame never waits for the bus. Once a
// process; the first call decides. BRISOMEL_PRIORITY=normal leaves it alone.
void raiseFrameLoopPriority();
// On a draw worker's own thread, as it starts: raises it as the frame loop's
// was, unless the frame loop's priority was left alone.
void raiseDrawWorkerPriority();

}  // namespace plat
