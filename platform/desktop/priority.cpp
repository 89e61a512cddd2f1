// priority.cpp - the frame loop's thread asks for a higher priority at
// start-up (desktop.h's raiseFrameLoopPriority; which nice is rules.h's):
// setpriority on its own thread where the process may, else rtkit's
// MakeThreadHighPriority through sd-bus, from a thread of its own.
//
// On a busy machine (a build on every core) the scheduler wakes the frame loop
// late: at nice 0 about one present in five came more than 20 ms after the one
// before; at nice -11 about one in thirteen. So the loop's thread lowers its
// own nice where the process may (CAP_SYS_NICE, or an RLIMIT_NICE that allows
// it), and asks the desktop's priority broker (rtkit, on the system bus) where
// it may not. The draw workers, which draw the frame's bands beside it, raise
// themselves the same way. Nothing else is raised: threads made afterwards
// start at nice 0 again (SCHED_RESET_ON_FORK), the save worker among them. Never real-time
// scheduling: a real-time thread that overruns RLIMIT_RTTIME is killed.
//
// No bus, no broker, or a refusal: the toy runs as it would have, without a
// word, since that is normal on many systems. BRISOMEL_PRIORITY=normal leaves
// the priority alone.
//
// The request to rtkit takes a round trip to the broker and one from it to
// polkit, a few milliseconds on an idle machine and more on a busy one, so it
// is made beside the start and the first frame never waits for it. The
// thread's nice is per thread on Linux (setpriority with a thread id), which
// is what rtkit sets too.
#include <errno.h>        // Required for: errno (getpriority may return -1)
#include <sched.h>         // Required for: sched_setscheduler, SCHED_RESET_ON_FORK
#include <sys/resource.h>  // Required for: getpriority, setpriority, getrlimit
#include <systemd/sd-bus.h>
#include <unistd.h>        // Required for: gettid

#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/desktop/desktop.h"
#include "platform/desktop/rules/rules.h"
#include "platform/signals/quit_signals.h"

namespace plat {
namespace {

constexpr const char* brokerName = "org.freedesktop.RealtimeKit1";
constexpr const char* brokerPath = "/org/freedesktop/RealtimeKit1";
// Nothing waits for the answer; the bound only ends a thread a stuck bus holds.
constexpr uint64_t brokerTimeoutUs = 5'000'000;

bool asked = false;
bool leftAlone = false;  // BRISOMEL_PRIORITY asked for no raise

bool setNice(pid_t tid, int32_t nice) { return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0; }

// Threads this one makes from now on start at nice 0 again (and without any
// policy it is given), whatever it gets: only the frame loop is raised. Only
// an ordinary thread is raised: a policy the user chose (chrt) stays.
bool keepRaiseToThisThread() {
  const int policy = sched_getscheduler(0);
  if (policy < 0 || (policy & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) return false;
  const sched_param none{};
  return sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &none) == 0;
}

// Where the process may lower its nice itself: CAP_SYS_NICE, or RLIMIT_NICE.
bool raiseOwn(pid_t tid, int32_t current) {
  if (raisedNice < current && setNice(tid, raisedNice)) return true;
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return false;
  const int32_t level = niceWithinLimit(raisedNice, current, limit.rlim_cur);
  return level < current && setNice(tid, level);
}

// Asks rtkit for thread tid of this process at the least nice it allows;
// whether it granted it. Every failure (no bus, no rtkit, a refusal) leaves
// the thread as it was, and is not reported.
bool askBroker(pid_t tid, int32_t current) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int32_t least = 0;
  bool granted = false;
  if (sd_bus_set_method_call_timeout(bus, brokerTimeoutUs) >= 0 &&
      sd_bus_get_property_trivial(bus, brokerName, brokerPath, brokerName, "MinNiceLevel", &error, 'i',
                                  &least) >= 0) {
    const int32_t level = niceToAskBroker(least, current);
    sd_bus_message* reply = nullptr;
    granted = level < current &&
              sd_bus_call_method(bus, brokerName, brokerPath, brokerName, "MakeThreadHighPriority", &error,
                                 &reply, "ti", static_cast<uint64_t>(tid), level) >= 0;
    sd_bus_message_unref(reply);
  }
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return granted;
}

// The asking thread, with the quit signals blocked (it inherits them), so
// they reach the frame loop. Detached: nothing waits for it, not even the end.
void askBrokerBeside(pid_t tid, int32_t current) {
  blockQuitSignalsForNewThreads();
  try {
    std::thread([tid, current] { askBroker(tid, current); }).detach();
  } catch (const std::system_error&) {
    // No thread: the loop runs at the nice it has, as it would without rtkit.
  }
  unblockQuitSignals();
}

// Raises the calling thread, itself or through the broker.
void raiseThisThread() {
  const pid_t tid = gettid();
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0 || !keepRaiseToThisThread()) return;
  if (!raiseOwn(tid, current)) askBrokerBeside(tid, current);
}

}  // namespace

void raiseFrameLoopPriority() {
  if (asked) return;
  asked = true;
  leftAlone = priorityLeftAlone(std::getenv("BRISOMEL_PRIORITY"));
  if (!leftAlone) raiseThisThread();
}

void raiseDrawWorkerPriority() {
  if (asked && !leftAlone) raiseThisThread();
}

}  // namespace plat
