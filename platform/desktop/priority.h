// priority.h - the frame loop's thread asks for a higher priority at start-up.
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
#pragma once

#include <cstdint>

namespace plat {

// The nice the loop sets itself when it may: what the broker grants by
// default, and where the measurements above were taken.
constexpr int32_t raisedNice = -11;

// BRISOMEL_PRIORITY: "normal" leaves the priority alone; unset or anything
// else asks for the raise.
bool priorityLeftAlone(const char* setting);

// The least nice at or above `wanted` that RLIMIT_NICE's soft limit `limit`
// lets an unprivileged thread set (the limit allows down to 20 - limit);
// `current` when that is no lower than current.
int32_t niceWithinLimit(int32_t wanted, int32_t current, uint64_t limit);

// The nice to ask the broker for: its least (MinNiceLevel), when that is
// lower than current; current (ask nothing) otherwise.
int32_t niceToAskBroker(int32_t minNiceLevel, int32_t current);

// On the frame loop's thread, at start-up: raises it at once where the
// process may, else starts a short-lived thread that asks the broker, so
// the first frame never waits for the bus. Once a process; the first call
// decides.
void raiseFrameLoopPriority();
// On a draw worker's own thread, as it starts: raises it as the frame loop's
// was, unless the frame loop's priority was left alone (BRISOMEL_PRIORITY).
void raiseDrawWorkerPriority();

}  // namespace plat
