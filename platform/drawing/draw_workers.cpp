// draw_workers.cpp - the threads that draw a pass's bands beside the frame
// loop's thread: a few made at start-up, asleep on a condition variable
// between the passes that hand them bands.
//
// A pass hands out its bands through one counter: each thread, the frame
// loop's among them, takes the next band not yet taken and draws it from
// start to end, so a band's pixels are one thread's and no two threads ever
// write the same row. The frame loop's thread waits for the last band, and
// the workers go back to sleep: nothing runs between passes, or while the
// toy is paused or hidden (the frame loop then hands out nothing).
//
// Owned by the frame loop's thread: only it starts, stops and hands out
// work; the save worker draws its pictures alone, without the pool.
//
// NOTE: std::thread and std::condition_variable, which mingw-w64's posix
// threads provide too. Nothing here allocates after startDrawWorkers.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "drawing.h"

namespace plat {
namespace {

struct DrawWork {
  void (*drawBand)(void* context, int32_t band, int32_t slot) = nullptr;
  void* context = nullptr;
  int32_t bands = 0;
};

struct DrawPool {
  std::mutex lock;
  std::condition_variable wake;  // a worker: work was handed out, or the pool stops
  std::condition_variable done;  // the frame loop: the last worker has left the work
  uint64_t handedOut = 0;        // work handed out so far; a worker takes each once
  bool stopping = false;
  int32_t working = 0;           // workers still in the work handed out last
  DrawWork work;
  std::atomic<int32_t> nextBand{0};
  void (*task)() = nullptr;      // runOnEveryDrawWorker's, instead of bands
  int32_t workers = 0;
  std::thread threads[maxDrawThreads - 1];
  // A process that ends without endPlatform still joins its workers (a
  // joinable std::thread destroyed would end it with std::terminate).
  ~DrawPool() { stopDrawWorkers(); }
};

DrawPool pool;

// The bands of the work handed out, taken one at a time until none is left.
void drawTakenBands(const DrawWork& work, int32_t slot) {
  for (;;) {
    const int32_t b = pool.nextBand.fetch_add(1, std::memory_order_relaxed);
    if (b >= work.bands) return;
    work.drawBand(work.context, b, slot);
  }
}

// taken: the work handed out before the worker was made, which is not its.
void runWorker(int32_t slot, void (*onStart)(), uint64_t taken) {
  if (onStart) onStart();
  for (;;) {
    DrawWork work;
    void (*task)() = nullptr;
    {
      std::unique_lock<std::mutex> hold(pool.lock);
      pool.wake.wait(hold, [&] { return pool.stopping || pool.handedOut != taken; });
      if (pool.stopping) return;
      taken = pool.handedOut;
      work = pool.work;
      task = pool.task;
    }
    if (task) {
      task();
    } else {
      drawTakenBands(work, slot);
    }
    std::lock_guard<std::mutex> hold(pool.lock);
    if (--pool.working == 0) pool.done.notify_one();
  }
}

// Hands the work (or the task) to every worker, and waits for all of them
// after the calling thread has drawn its share.
void handOut(const DrawWork& work, void (*task)()) {
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.work = work;
    pool.task = task;
    pool.nextBand.store(0, std::memory_order_relaxed);
    pool.working = pool.workers;
    ++pool.handedOut;
  }
  pool.wake.notify_all();
  if (!task) drawTakenBands(work, 0);
  std::unique_lock<std::mutex> hold(pool.lock);
  pool.done.wait(hold, [] { return pool.working == 0; });
}

}  // namespace

int32_t drawThreadsWanted(const char* setting, int32_t cores) {
  if (setting && *setting) {
    char* end = nullptr;
    const long forced = std::strtol(setting, &end, 10);
    if (*end == '\0' && forced >= 1) return static_cast<int32_t>(std::min<long>(forced, maxDrawThreads));
  }
  return std::clamp(cores, 1, defaultDrawThreads);
}

bool startDrawWorkers(int32_t threads, void (*onStart)()) {
  stopDrawWorkers();
  threads = std::clamp(threads, 1, maxDrawThreads);
  bool made = true;
  for (int32_t slot = 1; slot < threads; ++slot) {
    try {
      pool.threads[slot - 1] = std::thread(runWorker, slot, onStart, pool.handedOut);
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "brisomel: %d of %d draw threads made (%s); drawing with those\n", slot, threads,
                   e.what());
      made = false;
      break;
    }
    pool.workers = slot;
  }
  return made;
}

void stopDrawWorkers() {
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.stopping = true;
  }
  pool.wake.notify_all();
  for (int32_t i = 0; i < pool.workers; ++i) pool.threads[i].join();
  std::lock_guard<std::mutex> hold(pool.lock);
  pool.workers = 0;
  pool.stopping = false;
}

int32_t drawThreadCount() { return pool.workers + 1; }

void runOnEveryDrawWorker(void (*task)()) {
  if (pool.workers > 0) handOut({}, task);
}

void drawBandsOnWorkers(int32_t bands, void (*drawBand)(void* context, int32_t band, int32_t slot),
                        void* context) {
  const DrawWork work{drawBand, context, bands};
  if (pool.workers == 0 || bands < 2) {
    for (int32_t b = 0; b < bands; ++b) drawBand(context, b, 0);
    return;
  }
  handOut(work, nullptr);
}

}  // namespace plat
