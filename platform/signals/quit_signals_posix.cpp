// quit_signals_posix.cpp - SIGHUP, SIGINT and SIGTERM end the toy the way closing the
// window does: the handler only marks a quit, the pass under way finishes,
// and pumpMessages returns -1; endPlatform then waits for the saves in flight
// (the save thread blocks these signals, so they reach the main loop's
// thread), and a second signal abandons them, whether it came before that
// wait began or during it (save_queue.cpp). A signal that was ignored when
// the toy started (nohup, a background job) stays ignored.
#include <pthread.h>  // Required for: pthread_sigmask
#include <signal.h>   // Required for: sigaction

#include <iterator>

#include "quit_signals_posix.h"

namespace plat {
namespace {

constexpr int quitSignals[] = {SIGHUP, SIGINT, SIGTERM};
struct sigaction previousActions[std::size(quitSignals)];
struct sigaction previousFileSizeAction;
volatile sig_atomic_t quitSignalled = 0;
volatile sig_atomic_t quitSignalsCounted = 0;  // wraps only after 2^31 signals
volatile sig_atomic_t lastSignal = 0;
sigset_t maskBeforeBlock;  // the frame loop's mask, while new threads are made blocked

void onQuitSignal(int signalNumber) {
  quitSignalled = 1;
  lastSignal = signalNumber;
  quitSignalsCounted = quitSignalsCounted + 1;
}

}  // namespace

// Installed before the backend starts, so SDL, which takes only signals
// left at their default, leaves SIGINT and SIGTERM to this handler too.
void catchQuitSignals() {
  quitSignalled = 0;
  quitSignalsCounted = 0;
  lastSignal = 0;
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previousFileSizeAction);
  for (size_t i = 0; i < std::size(quitSignals); ++i) {
    sigaction(quitSignals[i], nullptr, &previousActions[i]);
    if (previousActions[i].sa_handler != SIG_DFL) continue;
    struct sigaction action{};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a write of the snapshot goes on
    sigaction(quitSignals[i], &action, nullptr);
  }
}

void restoreQuitSignals() {
  for (size_t i = 0; i < std::size(quitSignals); ++i) {
    sigaction(quitSignals[i], &previousActions[i], nullptr);
  }
  sigaction(SIGXFSZ, &previousFileSizeAction, nullptr);
}

bool quitRequestedBySignal() { return quitSignalled != 0; }

int quitSignalCount() { return quitSignalsCounted; }

int lastQuitSignal() { return lastSignal; }

const char* quitSignalName(int number) {
  switch (number) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
  }
}

void blockQuitSignalsForNewThreads() {
  const sigset_t quit = quitSignalSet();
  pthread_sigmask(SIG_BLOCK, &quit, &maskBeforeBlock);
}

void unblockQuitSignals() { pthread_sigmask(SIG_SETMASK, &maskBeforeBlock, nullptr); }

sigset_t quitSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : quitSignals) sigaddset(&set, s);
  return set;
}

}  // namespace plat
