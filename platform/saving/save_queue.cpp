// save_queue.cpp - the save worker: one thread of the platform's own beside
// the frame loop, which encodes and writes the saves that the passes take.
//
// A pass copies the picture of that moment into one of a few fixed slots (a
// canvas still queued as its queue, which the worker draws first) and goes
// on; the worker carries the saves out one at a time, in the order they
// were taken. A save of a name taken while an earlier save of that name waits
// unstarted takes the earlier one's slot and its place at the end of the
// line: only the newest picture of a name could stay in its file, so the
// older one is never written. A save being written finishes. With a slot for
// the save being written and one waiting for each of the toy's two names, the
// toy's passes never wait; only a caller with more names waiting than slots
// waits for the save being written. The slots' buffers are made at the first
// save of a run and the worker is started then.
//
// The worker runs at the ordinary priority even where the frame loop was
// raised (desktop/priority.cpp), and on POSIX as a batch thread
// (becomeSaveThread): it gets its fair share of a busy machine, while the
// frame loop's wake-ups pre-empt it at once. The toy's passes never wait for
// it (only a caller with more names waiting than slots would).
//
// finishSaves (endPlatform) waits for every save in flight, ends the worker
// and frees the slots. A second quit signal (counted from the first, wherever
// it falls), or any quit signal during the wait when a close ended the loop,
// abandons them: one line names each save abandoned, and the process
// exits at once with 128 + the signal's number. The disk the saves hang on
// may be hung itself, so nothing on that way out waits on it: the temporary
// file of the save being written is removed by a thread of its own, waited
// for only a moment. The worker blocks the quit signals, so they reach the
// main loop's thread.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/drawing/drawing.h"
#include "platform/text/text.h"
#include "platform/signals/quit_signals.h"
#include "save_steps.h"

namespace plat {
namespace {

// The save being written, and one waiting for each of x.jpg and x.png.
constexpr int saveSlotCount = 3;
// How often the end's wait for the saves looks for a second quit signal.
constexpr auto signalLookPeriod = std::chrono::milliseconds(10);
// How long an abandoning end gives the temporary file's removal: long enough
// for a disk that answers, short enough to leave at once when it does not.
constexpr auto removalWait = std::chrono::milliseconds(200);

enum class SlotState { Free, Filling, Waiting, Writing };

struct SaveSlot {
  SaveJob job;
  FrameMemory pixels;  // its pages returned after each save
  QueuedPicture* queued = nullptr;  // the source's deferred work, when the worker draws the picture
  DebugTextCopy* overlay = nullptr;  // a frame's help overlay, drawn over `queued`
  bool drawOnWorker = false;        // the picture is `queued`, not yet in `pixels`
  bool drawAsFrame = false;         // `queued` is a canvas laid over frameClear, then `overlay`
  Color frameClear = 0;
  bool frameOverlay = false;
  SlotState state = SlotState::Free;
};

struct SaveQueue {
  std::mutex lock;
  std::condition_variable work;  // for the worker: a save was taken, or it is to end
  std::condition_variable done;  // for the pass: a save was carried out, or a file made
  SaveSlot slots[saveSlotCount];
  int waiting[saveSlotCount] = {};  // slots of the saves not started, oldest first
  int waitingCount = 0;
  int writing = -1;                 // the slot being written, -1 none
  char tempPath[PATH_MAX] = "";     // its temporary file, "" while it has none
  bool makingTemp = false;          // the worker is creating the file named tempPath
  int64_t slotPixels = 0;           // each slot's buffer; 0 before the first save
  bool ending = false;
  bool held = false;         // the tests' hold: no save is started
  bool workerTried = false;  // false until the first save starts the worker
  std::thread worker;        // not joinable when it could not start

  ~SaveQueue() { finishSaves(); }  // a process that ends without endPlatform
};

SaveQueue queue;

// The picture drawn into the slot's pixels, where the pass left it as the
// source's queue.
void drawIfQueued(SaveSlot& slot) {
  if (!slot.drawOnWorker) return;
  if (slot.drawAsFrame) {
    drawQueuedPictureOver(*slot.queued, slot.job.picture, slot.frameClear);
    if (slot.frameOverlay) drawDebugTextCopy(*slot.overlay, slot.job.picture);
  } else {
    drawQueuedPicture(*slot.queued, slot.job.picture);
  }
  slot.drawOnWorker = false;
}

// The slot's picture drawn where it waits as a queue, and written. Its
// memory then goes back to the system until the slot's next save touches it
// again, with no call in that pass.
void writeSlot(SaveSlot& slot) {
  drawIfQueued(slot);
  carryOutSave(slot.job);
  slot.pixels.returnPages();
}

bool idle() { return queue.waitingCount == 0 && queue.writing == -1; }

void runWorker() {
  becomeSaveThread();
  std::unique_lock<std::mutex> hold(queue.lock);
  for (;;) {
    queue.work.wait(hold, [] { return (queue.waitingCount > 0 && !queue.held) || queue.ending; });
    if (queue.waitingCount == 0) return;  // ending, and nothing is left
    const int s = queue.waiting[0];
    std::copy(queue.waiting + 1, queue.waiting + queue.waitingCount, queue.waiting);
    --queue.waitingCount;
    queue.slots[s].state = SlotState::Writing;
    queue.writing = s;
    hold.unlock();
    writeSlot(queue.slots[s]);
    hold.lock();
    queue.slots[s].state = SlotState::Free;
    queue.writing = -1;
    queue.tempPath[0] = '\0';
    queue.done.notify_all();
  }
}

// With the quit signals blocked, which the new thread inherits.
void startWorker() {
  blockQuitSignalsForNewThreads();
  try {
    queue.worker = std::thread(runWorker);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "brisomel: no thread for saving pictures (%s): they are written in the pass\n",
                 error.what());
  }
  unblockQuitSignals();
}

void freeSlots() {
  for (SaveSlot& slot : queue.slots) {
    slot.pixels.reset();
    freeQueuedPicture(slot.queued);
    slot.queued = nullptr;
    freeDebugTextCopy(slot.overlay);
    slot.overlay = nullptr;
  }
}

bool makeSlots(int64_t pixels, FailureRecord& f) {
  for (SaveSlot& slot : queue.slots) {
    slot.pixels = FrameMemory(static_cast<size_t>(pixels) * sizeof(Color));
    slot.queued = makeQueuedPicture();
    slot.overlay = makeDebugTextCopy();
    if (slot.pixels && slot.queued && slot.overlay) continue;
    freeSlots();
    noteFailure(f, SaveFailure::OutOfMemory, "out of memory for the picture's copy");
    return false;
  }
  queue.slotPixels = pixels;
  return true;
}

// The whole frame's recipe copied for the worker to draw at scale 1: its
// canvas's queue and the help overlay's lines.
bool copyFrame(const FrameRecipe& frame, const SaveRect& r, SaveSlot& slot) {
  const Surface& canvas = *frame.canvas;
  if (r.left != 0 || r.top != 0 || r.right != pictureWidthOf(canvas) || r.bottom != pictureHeightOf(canvas)) {
    return false;
  }
  if (!copyQueuedPicture(canvas, r.left, r.top, r.right, r.bottom, *slot.queued)) return false;
  if (frame.overlay && !copyDebugText(*slot.overlay)) return false;
  slot.frameOverlay = frame.overlay;
  slot.frameClear = frame.backClear;
  return true;
}

// The rectangle's picture pixels, each the device pixel under its centre, of
// a source drawn at another scale than 1 that is no frame (the toy's back
// buffer always is one).
void copyAcrossScale(const Surface& source, const SaveRect& r, Surface& picture) {
  for (int32_t y = 0; y < r.height(); ++y) {
    const int64_t deviceRow =
        std::min<int64_t>(static_cast<int64_t>((r.top + y + 0.5) * source.devicePerPicture), source.height - 1);
    Color* to = rowStart(picture, y);
    for (int32_t x = 0; x < r.width(); ++x) {
      const int64_t deviceColumn =
          std::min<int64_t>(static_cast<int64_t>((r.left + x + 0.5) * source.devicePerPicture), source.width - 1);
      to[x] = rowStart(source, deviceRow)[deviceColumn];
    }
  }
}

// The rectangle's rows, packed, into the slot's buffer; or, where the
// source's picture is its deferred work (a canvas still queued, the frame of
// a pass), that work, for the worker to draw (the pass then neither draws the
// picture nor copies its pixels).
void fillSlot(Surface& source, const SaveRect& r, const FrameRecipe* frame, SaveSlot& slot) {
  Surface& picture = slot.job.picture;
  picture = Surface{slot.pixels.pixels(), r.width(), r.height(), source.hasAlpha};
  slot.drawAsFrame = frame && copyFrame(*frame, r, slot);
  slot.drawOnWorker = slot.drawAsFrame || copyQueuedPicture(source, r.left, r.top, r.right, r.bottom, *slot.queued);
  if (slot.drawOnWorker) return;
  flushSurface(source);
  if (source.devicePerPicture != 1.0) {
    copyAcrossScale(source, r, picture);
    return;
  }
  for (int32_t y = 0; y < r.height(); ++y) {
    const Color* from = rowStart(source, r.top + y) + r.left;
    std::copy(from, from + r.width(), rowStart(picture, y));
  }
}

// The slot of a save of `name` not started yet, taken out of the line; -1 if none.
int takeWaitingSave(const char* name) {
  for (int i = 0; i < queue.waitingCount; ++i) {
    const int s = queue.waiting[i];
    if (std::strcmp(queue.slots[s].job.name, name) != 0) continue;
    std::copy(queue.waiting + i + 1, queue.waiting + queue.waitingCount, queue.waiting + i);
    --queue.waitingCount;
    return s;
  }
  return -1;
}

int freeSlot() {
  for (int s = 0; s < saveSlotCount; ++s) {
    if (queue.slots[s].state == SlotState::Free) return s;
  }
  return -1;
}

// The slot the new save of `name` goes to: the one of a waiting save of that
// name, else a free one, else (more names waiting than slots) the one the
// save being written frees.
int slotFor(const char* name, std::unique_lock<std::mutex>& hold) {
  int s = takeWaitingSave(name);
  if (s == -1) queue.done.wait(hold, [&] { return (s = freeSlot()) != -1; });
  queue.slots[s].state = SlotState::Filling;
  return s;
}

// The removal of an abandoned save's temporary file, on a thread of its own:
// on a hung disk the removal never returns, and the process leaves without it.
struct Removal {
  std::mutex lock;
  std::condition_variable done;
  char path[PATH_MAX] = "";
  bool removed = false;
};

Removal removal;

void removeTemp() {
  std::remove(removal.path);
  std::lock_guard<std::mutex> hold(removal.lock);
  removal.removed = true;
  removal.done.notify_all();
}

// Whether the file was removed within removalWait; the thread that removes
// it is never joined (the process exits with it still waiting, if need be).
bool removeTempWithin(const char* path) {
  std::snprintf(removal.path, sizeof removal.path, "%s", path);
  try {
    std::thread(removeTemp).detach();
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_lock<std::mutex> hold(removal.lock);
  return removal.done.wait_for(hold, removalWait, [] { return removal.removed; });
}

// One line for each save left unwritten; the temporary file removed, or a
// line saying it may stay.
[[noreturn]] void abandonSaves(int signalNumber) {
  std::unique_lock<std::mutex> hold(queue.lock);
  queue.held = true;  // the worker starts no other save meanwhile
  // A file being made is waited for a moment, so that its name is the one removed.
  queue.done.wait_for(hold, std::chrono::milliseconds(100), [] { return !queue.makingTemp; });
  char temp[PATH_MAX];
  std::memcpy(temp, queue.tempPath, sizeof temp);
  auto say = [&](const SaveSlot& slot) {
    std::fprintf(stderr, "brisomel: the save of %s is abandoned (%s came while the toy waited for it)\n",
                 slot.job.name, quitSignalName(signalNumber));
  };
  if (queue.writing != -1) say(queue.slots[queue.writing]);
  for (int i = 0; i < queue.waitingCount; ++i) say(queue.slots[queue.waiting[i]]);
  hold.unlock();
  if (temp[0] != '\0' && !removeTempWithin(temp)) {
    std::fprintf(stderr, "brisomel: the disk did not answer: the temporary file %s may stay\n", temp);
  }
  // Only stderr is flushed: fflush(nullptr) would wait for the lock of the
  // temporary file's stream, which a write hung on the disk holds.
  std::fflush(stderr);
  std::_Exit(128 + signalNumber);  // the worker may be stuck: nothing may wait for it any more
}

// Every save taken is carried out, unless a second quit signal comes: one
// beyond the first (which ended the loop, or came as it ended), wherever it
// falls, before the wait or during it. When none came before the wait (a
// close ended the loop), the first one during it abandons the saves.
void waitForSavesOrSignal() {
  const int signalsAllowed = std::min(quitSignalCount(), 1);
  std::unique_lock<std::mutex> hold(queue.lock);
  while (!idle()) {
    if (quitSignalCount() > signalsAllowed) {
      hold.unlock();
      abandonSaves(lastQuitSignal());
    }
    queue.done.wait_for(hold, signalLookPeriod);
  }
}

}  // namespace

bool takeSave(Surface& source, const SaveRect& r, int64_t screenPixels, const SaveJob& how,
              FailureRecord& f, const FrameRecipe* frame) {
  if (queue.slotPixels == 0 && !makeSlots(screenPixels, f)) return false;
  BRISOMEL_ASSERT(static_cast<int64_t>(r.width()) * r.height() <= queue.slotPixels,
                  "a saved rectangle lies on the screen, which the slots hold");
  if (!queue.workerTried) {
    queue.workerTried = true;
    startWorker();
  }
  std::unique_lock<std::mutex> hold(queue.lock);
  const int s = slotFor(how.name, hold);
  hold.unlock();  // the worker never reads a slot that is filling
  SaveSlot& slot = queue.slots[s];
  fillSlot(source, r, frame, slot);
  slot.job.order = how.order;
  slot.job.format = how.format;
  slot.job.quality = how.quality;
  slot.job.sequence = how.sequence;
  std::snprintf(slot.job.name, sizeof slot.job.name, "%s", how.name);
  if (!queue.worker.joinable()) {
    writeSlot(slot);
    slot.state = SlotState::Free;
    return true;
  }
  hold.lock();
  slot.state = SlotState::Waiting;
  queue.waiting[queue.waitingCount++] = s;
  hold.unlock();
  queue.work.notify_one();
  return true;
}

void noteTempFile(const char* path, bool making) {
  std::lock_guard<std::mutex> hold(queue.lock);
  std::snprintf(queue.tempPath, sizeof queue.tempPath, "%s", path);
  queue.makingTemp = making;
  if (!making) queue.done.notify_all();
}

void holdSaves(bool held) {
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.held = held;
  }
  queue.work.notify_one();
}

void waitForSaves() {
  std::unique_lock<std::mutex> hold(queue.lock);
  queue.done.wait(hold, [] { return idle(); });
}

void finishSaves() {
  if (queue.worker.joinable()) {
    holdSaves(false);
    waitForSavesOrSignal();
    {
      std::lock_guard<std::mutex> hold(queue.lock);
      queue.ending = true;
    }
    queue.work.notify_one();
    queue.worker.join();
    queue.ending = false;
  }
  freeSlots();
  queue.slotPixels = 0;
  queue.workerTried = false;
}

}  // namespace plat
