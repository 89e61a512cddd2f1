// save_queue.cpp - the save worker: one thread of the platform's own beside
// the frame loop, which encodes and writes the saves that the passes take.
//
// A pass copies the picture of that moment into one of a few fixed slots (a
// canvas still queued as its queue, which the worker draws first) and goes
// on; the worker carries the saves out one at a time, in the order they
// were taken, so of two saves of one name the later picture wins. When every
// slot is busy the pass waits for the oldest save to finish: a save is never
// dropped. The slots' buffers are made at the first save of a run and the
// worker is started then; finishSaves (endPlatform) waits for every save in
// flight, ends the worker and frees them. The worker blocks the quit signals,
// so they reach the main loop's thread as before, and runs at a lower
// priority: on a busy machine it takes the time the frame loop and the
// display leave, rather than a core they need (a software GL renderer's).
#include <pthread.h>       // Required for: pthread_sigmask
#include <signal.h>        // Required for: sigset_t
#include <sys/resource.h>  // Required for: setpriority
#include <unistd.h>        // Required for: gettid

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "internal.h"

namespace plat {
namespace {

constexpr int64_t saveSlotCount = 2;
constexpr int workerNice = 10;  // about a tenth of a core's share against a busy one

struct SaveSlot {
  SaveJob job;
  std::unique_ptr<Color[]> pixels;
  QueuedPicture* queued = nullptr;  // the source's deferred work, when the worker draws the picture
  bool drawOnWorker = false;        // the picture is `queued`, not yet in `pixels`
};

struct SaveQueue {
  std::mutex lock;
  std::condition_variable work;  // for the worker: a save was taken, or it is to end
  std::condition_variable done;  // for the pass: a save was carried out
  SaveSlot slots[saveSlotCount];
  int64_t slotPixels = 0;  // each slot's buffer; 0 before the first save
  int64_t taken = 0;       // saves handed to the worker so far
  int64_t finished = 0;    // of those, the saves carried out (always the oldest first)
  bool ending = false;
  bool workerTried = false;  // false until the first save starts the worker
  std::thread worker;        // not joinable when it could not start

  ~SaveQueue() { finishSaves(); }  // a process that ends without endPlatform
};

SaveQueue queue;

// The picture drawn into the slot's pixels, where the pass left it as the
// source's queue.
void drawIfQueued(SaveSlot& slot) {
  if (!slot.drawOnWorker) return;
  drawQueuedPicture(*slot.queued, slot.job.picture);
  slot.drawOnWorker = false;
}

void runWorker() {
  // On Linux a thread's nice value is its own. Should it fail, the saves are
  // written at the loop's priority, as well.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), workerNice) != 0) {
    std::perror("brisomel: the save thread keeps its priority");
  }
  std::unique_lock<std::mutex> hold(queue.lock);
  for (;;) {
    queue.work.wait(hold, [] { return queue.finished < queue.taken || queue.ending; });
    if (queue.finished == queue.taken) return;  // ending, and nothing is left
    SaveSlot& slot = queue.slots[queue.finished % saveSlotCount];
    hold.unlock();
    drawIfQueued(slot);
    carryOutSave(slot.job);
    hold.lock();
    ++queue.finished;
    queue.done.notify_all();
  }
}

// With the quit signals blocked, which the new thread inherits.
void startWorker() {
  const sigset_t quit = quitSignalSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &quit, &previous);
  try {
    queue.worker = std::thread(runWorker);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "brisomel: no thread for saving pictures (%s): they are written in the pass\n",
                 error.what());
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void freeSlots() {
  for (SaveSlot& slot : queue.slots) {
    slot.pixels.reset();
    freeQueuedPicture(slot.queued);
    slot.queued = nullptr;
  }
}

bool makeSlots(int64_t pixels, FailureRecord& f) {
  for (SaveSlot& slot : queue.slots) {
    slot.pixels.reset(new (std::nothrow) Color[static_cast<size_t>(pixels)]);
    slot.queued = makeQueuedPicture();
    if (slot.pixels && slot.queued) continue;
    freeSlots();
    noteFailure(f, SaveFailure::OutOfMemory, "out of memory for the picture's copy");
    return false;
  }
  queue.slotPixels = pixels;
  return true;
}

// The rectangle's rows, packed, into the slot's buffer; or, where the
// source's picture is its deferred work, that work, for the worker to draw
// (the pass then neither draws the picture nor copies its pixels).
void fillSlot(Surface& source, const SaveRect& r, SaveSlot& slot) {
  Surface& picture = slot.job.picture;
  picture = Surface{slot.pixels.get(), r.width(), r.height(), source.hasAlpha};
  slot.drawOnWorker = copyQueuedPicture(source, r.left, r.top, r.right, r.bottom, *slot.queued);
  if (slot.drawOnWorker) return;
  flushSurface(source);
  for (int32_t y = 0; y < r.height(); ++y) {
    const Color* from = rowStart(source, r.top + y) + r.left;
    std::copy(from, from + r.width(), rowStart(picture, y));
  }
}

}  // namespace

bool takeSave(Surface& source, const SaveRect& r, int64_t screenPixels, const SaveJob& how,
              FailureRecord& f) {
  if (queue.slotPixels == 0 && !makeSlots(screenPixels, f)) return false;
  BRISOMEL_ASSERT(static_cast<int64_t>(r.width()) * r.height() <= queue.slotPixels,
                  "a saved rectangle lies on the screen, which the slots hold");
  if (!queue.workerTried) {
    queue.workerTried = true;
    startWorker();
  }
  std::unique_lock<std::mutex> hold(queue.lock);
  queue.done.wait(hold, [] { return queue.taken - queue.finished < saveSlotCount; });
  SaveSlot& slot = queue.slots[queue.taken % saveSlotCount];
  hold.unlock();  // the worker never reads a slot that is not handed over yet
  fillSlot(source, r, slot);
  slot.job.order = how.order;
  slot.job.format = how.format;
  slot.job.quality = how.quality;
  std::snprintf(slot.job.name, sizeof slot.job.name, "%s", how.name);
  if (!queue.worker.joinable()) {
    drawIfQueued(slot);
    carryOutSave(slot.job);
    return true;
  }
  hold.lock();
  ++queue.taken;
  hold.unlock();
  queue.work.notify_one();
  return true;
}

void waitForSaves() {
  std::unique_lock<std::mutex> hold(queue.lock);
  queue.done.wait(hold, [] { return queue.finished == queue.taken; });
}

void finishSaves() {
  if (queue.worker.joinable()) {
    {
      std::lock_guard<std::mutex> hold(queue.lock);
      queue.ending = true;
    }
    queue.work.notify_one();
    queue.worker.join();  // it carries out every save taken before it ends
    queue.ending = false;
  }
  freeSlots();
  queue.slotPixels = 0;
  queue.workerTried = false;
}

}  // namespace plat
