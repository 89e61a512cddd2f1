// quit_signals_win32.cpp - a console's Ctrl+C and Ctrl+Break, its close, and
// the session's logoff and shutdown end the toy the way closing the window
// does (the window's own WM_QUERYENDSESSION is the backend's). The handler
// only marks a quit, the pass under way finishes, and pumpMessages returns
// -1; endPlatform then waits for the saves in flight, and a second request
// abandons them (save_queue.cpp), as on POSIX.
//
// Windows runs the handler on a thread of its own and, for a close, a logoff
// or a shutdown, ends the process as soon as the handler returns: so the
// handler waits there until the platform has ended (restoreQuitSignals), and
// Windows' own time limit (some 5 s) bounds that wait. The frame loop's
// waits end on the event set with each request (quit_signals_win32.h), since
// nothing else wakes a thread asleep for window messages. Requests are numbered
// like the C runtime's signals: SIGINT for Ctrl+C, SIGBREAK for Ctrl+Break,
// SIGTERM for the others.
#include <windows.h>  // Required for: SetConsoleCtrlHandler, events

#include <atomic>
#include <csignal>    // Required for: SIGINT, SIGBREAK, SIGTERM
#include <initializer_list>

#include "quit_signals_win32.h"

namespace plat {
namespace {

struct QuitRequests {
  std::atomic<int> count{0};
  std::atomic<int> last{0};
  std::atomic<bool> catching{false};
  HANDLE ended = nullptr;  // set once the platform has ended: a close may go on
  HANDLE requested = nullptr;  // set by the first request: the waits end
};

QuitRequests requests;

int numberOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;  // the console closed, a logoff, a shutdown
  }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (!requests.catching) return FALSE;  // the next handler (the default: the process ends)
  requests.last = numberOf(event);
  requests.count.fetch_add(1);
  if (requests.requested) SetEvent(requests.requested);
  const bool endsProcess = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
  if (endsProcess && requests.ended) WaitForSingleObject(requests.ended, INFINITE);
  return TRUE;
}

}  // namespace

void catchQuitSignals() {
  requests.count = 0;
  requests.last = 0;
  for (HANDLE* event : {&requests.ended, &requests.requested}) {
    if (!*event) *event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (*event) ResetEvent(*event);
  }
  requests.catching = true;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void restoreQuitSignals() {
  requests.catching = false;
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  if (requests.ended) SetEvent(requests.ended);
}

bool quitRequestedBySignal() { return requests.count > 0; }

int quitSignalCount() { return requests.count; }

int lastQuitSignal() { return requests.last; }

const char* quitSignalName(int number) {
  switch (number) {
    case SIGINT: return "Ctrl+C";
    case SIGBREAK: return "Ctrl+Break";
    case SIGTERM: return "the console's close or the session's end";
    default: return "a quit request";
  }
}

void* quitRequestEvent() { return requests.requested; }

void blockQuitSignalsForNewThreads() {}

void unblockQuitSignals() {}

}  // namespace plat
