// quit_signals.h - the system's requests to quit, taken as a close of the
// window: beside surfaces on the platform's bottom floor, used by the saves'
// end, the desktop's waits and the frame loop's pump. Includes and calls
// nothing of the platform's own.
//
//   quit_signals_posix.cpp  SIGHUP, SIGINT and SIGTERM
//   quit_signals_win32.cpp  a console's Ctrl+C, Ctrl+Break and close, the
//                           session's logoff and shutdown
// (quit_signals_posix.h: the POSIX signal set, for the POSIX backends' waits;
// quit_signals_win32.h: an event set by a request, for the Win32 backend's.)
#pragma once

namespace plat {

// Each request, where the toy may take it (a POSIX signal left at its
// default), only marks a quit while the platform runs: the toy ends as if its
// window were closed. POSIX: SIGXFSZ is ignored meanwhile, so a file size
// limit fails a save's write instead.
void catchQuitSignals();      // initPlatform, before the backend starts
void restoreQuitSignals();    // endPlatform, or a start that failed
bool quitRequestedBySignal();  // one came since catchQuitSignals
int quitSignalCount();         // how many came since catchQuitSignals
int lastQuitSignal();          // the number of the latest, 0 before the first
const char* quitSignalName(int number);  // for a line on stderr: "SIGINT", "Ctrl+C"
// A thread made between these two calls (on the frame loop's thread) takes
// no quit signal, so the signals reach the frame loop. Windows delivers its
// requests on a thread of its own: nothing to do there.
void blockQuitSignalsForNewThreads();
void unblockQuitSignals();

}  // namespace plat
