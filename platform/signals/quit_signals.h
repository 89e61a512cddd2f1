// quit_signals.h - SIGHUP, SIGINT and SIGTERM as a quit (quit_signals.cpp):
// beside surfaces on the platform's bottom floor, used by the saves' end,
// the desktop's waits and the frame loop's pump. Includes and calls nothing
// of the platform's own.
#pragma once

#include <signal.h>  // Required for: sigset_t

namespace plat {

// SIGHUP, SIGINT and SIGTERM, where they were left at their default, only
// mark a quit while the platform runs: the toy ends as if its window were closed.
// SIGXFSZ is ignored meanwhile: a file size limit fails a save's write instead.
void catchQuitSignals();      // initPlatform, before the backend starts
void restoreQuitSignals();    // endPlatform, or a start that failed
bool quitRequestedBySignal();  // one came since catchQuitSignals
int quitSignalCount();         // how many came since catchQuitSignals
int lastQuitSignal();          // the number of the latest, 0 before the first
sigset_t quitSignalSet();      // the three, for a thread or a wait that blocks them

}  // namespace plat
