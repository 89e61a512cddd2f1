// quit_signals_posix.h - the quit signals as a set, for the POSIX backends'
// waits that must end when one comes (ppoll with them unblocked).
#pragma once

#include <signal.h>  // Required for: sigset_t

#include "quit_signals.h"

namespace plat {

sigset_t quitSignalSet();  // SIGHUP, SIGINT and SIGTERM (quit_signals_posix.cpp)

}  // namespace plat
