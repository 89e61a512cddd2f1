// quit_signals_win32.h - the quit requests as an event, for the Win32
// backend's waits that must end when one comes (MsgWaitForMultipleObjects
// on it beside the window's messages).
#pragma once

#include "quit_signals.h"

namespace plat {

// A manual-reset event handle (a HANDLE), set from the first request after
// catchQuitSignals until the next catchQuitSignals; null before the first
// catchQuitSignals, or when Windows could not make it (quit_signals_win32.cpp).
void* quitRequestEvent();

}  // namespace plat
