// wayland_present.cpp - showing the back buffer on native Wayland from shared
// memory the compositor reads: two wl_shm frames (XRGB8888) on the window's
// own surface, only the rows that changed copied and damaged, paced by the
// compositor's frame callbacks.
//
// The back buffer stays in the platform's own memory; each show copies into
// the frame the compositor has released the rows that frame lacks (those
// changed at the last two shows), damages the rows that changed and commits.
// The back buffer is not drawn in shared memory itself: a compositor may read
// a committed buffer until it releases it, and wlroots' software renderer
// reads it in place at every repaint and releases it only once the next one
// is committed, so a frame drawn in the buffer shown would appear half-drawn.
// Rows the toy drew again the same (the help overlay, every pass) are
// compared with the frame shown and neither copied nor damaged.
//
// The frames are as big as the window in device pixels: its logical size
// times the output's scale, told to the compositor as the buffer scale, or
// for a fractional scale by a viewport whose destination is the logical
// size. The platform draws the frame at that scale times the one that fills
// the window (backend.h's devicePerPicture), and its rows are copied, centred,
// with a white border where the window's aspect differs; only a frame drawn
// before the window shrank is scaled down into it (nearest pixel), until the
// next pass. A pass drawn before the scale changed is not shown: the frames
// of the old scale stay until the next pass brings one drawn at the new.
#include <viewporter-client-protocol.h>  // Required for: wp_viewport_set_destination
#include <malloc.h>    // Required for: malloc_trim
#include <sys/mman.h>  // Required for: memfd_create, mmap
#include <unistd.h>    // Required for: ftruncate, close

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/signals/quit_signals.h"
#include "wayland.h"

namespace plat {
namespace {

constexpr Color borderColor = 0xFFFFFFFFu;  // white in either byte order

void onRelease(void* data, wl_buffer*) { static_cast<ShmFrame*>(data)->held = false; }

const wl_buffer_listener bufferListener = {.release = onRelease};

void forgetCallback(int32_t i) {
  WaylandFrames& frames = way.frames;
  wl_callback_destroy(frames.frameCallbacks[i]);
  std::copy(frames.frameCallbacks + i + 1, frames.frameCallbacks + frames.frameCallbackCount,
            frames.frameCallbacks + i);
  frames.frameCallbacks[--frames.frameCallbackCount] = nullptr;
}

void onFrameDone(void*, wl_callback* callback, uint32_t) {
  WaylandFrames& frames = way.frames;
  const int32_t count = frames.frameCallbackCount;
  for (int32_t i = 0; i < count; ++i) {
    if (frames.frameCallbacks[i] != callback) continue;
    if (i == count - 1) frames.lastFrameDone = true;
    forgetCallback(i);
    return;
  }
}

const wl_callback_listener frameListener = {.done = onFrameDone};

void destroySet(FrameSet& set) {
  for (ShmFrame& f : set.frames) {
    if (f.buffer) wl_buffer_destroy(f.buffer);
  }
  if (set.pool) wl_shm_pool_destroy(set.pool);
  if (set.mapping) munmap(set.mapping, set.bytes);
  if (set.fd >= 0) close(set.fd);
  // Frames replaced at a new size: the heap's free pages go back to the
  // system too (what libwayland and the caches of the old size freed), so
  // a storm of resizes leaves the toy's memory where it was.
  if (set.mapping) malloc_trim(0);
  set = FrameSet{};
}

bool isFitted(const Surface& back) {
  return way.frames.set.width != back.width || way.frames.set.height != back.height;
}

// Brings frame f up to the back buffer in picture rows `rows` (all of them
// when it lacks everything).
void copyRows(ShmFrame& f, const Surface& back, const RowRange* rows, int32_t count) {
  WaylandFrames& frames = way.frames;
  const bool fitted = isFitted(back);
  if (f.lacksAll) {
    if (fitted) {
      drawFittedRows(back, f.pixels, frames.set.width, frames.at, 0, frames.set.height, borderColor);
    } else {
      std::copy(back.pixels, back.pixels + static_cast<int64_t>(back.width) * back.height, f.pixels);
    }
    f.lacksAll = false;
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (fitted) {
      const RowRange shown = windowRowsShowing(rows[i], frames.at, back.height);
      drawFittedRows(back, f.pixels, frames.set.width, frames.at, shown.top, shown.top + shown.rows, borderColor);
    } else {
      const int64_t from = static_cast<int64_t>(rows[i].top) * back.width;
      const int64_t length = static_cast<int64_t>(rows[i].rows) * back.width;
      std::copy(back.pixels + from, back.pixels + from + length, f.pixels + from);
    }
  }
}

void damageRows(int32_t top, int32_t rows) {
  if (rows > 0) wl_surface_damage_buffer(way.window.surface, 0, top, way.frames.set.width, rows);
}

// A show that did not reach the screen: what it changed is not known to be
// anywhere, so every frame takes the whole picture next time.
void forgetFrames() {
  for (ShmFrame& f : way.frames.set.frames) f.lacksAll = true;
  way.frames.damageAll = true;
}

// Where back goes in the frames; when that moved (a new size of either),
// every frame lacks the whole picture.
void placeBack(const Surface& back) {
  WaylandFrames& frames = way.frames;
  const PictureRect at = placePicture(back.width, back.height, frames.set.width, frames.set.height);
  if (at.x == frames.at.x && at.y == frames.at.y && at.width == frames.at.width && at.height == frames.at.height)
    return;
  frames.at = at;
  forgetFrames();
}

bool nextFrameFree() { return !way.frames.set.frames[way.frames.next].held; }

// The next frame is free and the compositor asked for the next one (or a
// configure waits for its answer, or the passes are late: neither waits for
// the display); or the scale changed, which new frames answer, even while
// the window is hidden and asks for no frame.
bool readyToShow(bool late) {
  return (mappingChanged() && !way.frames.framesFailed) ||
         (nextFrameFree() && (way.frames.lastFrameDone || way.window.unanswered || late));
}

// Waits in slices until readyToShow; false when a quit came first or the
// display failed. While the window is hidden the compositor asks for no
// frame: then this waits, waking ten times a second.
bool waitUntilReady(bool late) {
  if (!dispatchDisplay(0)) return false;
  while (!readyToShow(late)) {
    if (way.window.quit || quitRequestedBySignal()) return false;
    if (!dispatchDisplay(waitSliceMs)) return false;
  }
  return !way.window.quit;
}

// Every commit asks for its frame callback: the next pass waits for the
// last one. Past a few, the oldest are not waited for.
void askForFrameCallback() {
  WaylandFrames& frames = way.frames;
  constexpr int32_t capacity = sizeof frames.frameCallbacks / sizeof frames.frameCallbacks[0];
  if (frames.frameCallbackCount == capacity) forgetCallback(0);
  wl_callback* callback = wl_surface_frame(way.window.surface);
  wl_callback_add_listener(callback, &frameListener, nullptr);
  frames.frameCallbacks[frames.frameCallbackCount++] = callback;
  frames.lastFrameDone = false;
}

// Of the rows that may have changed, those that did (the frame shown has the
// picture as last shown); every one when the frames cannot tell.
int32_t differingRows(const Surface& back, const RowRange* changed, int32_t changedCount,
                      RowRange (&out)[bandCapacity]) {
  const ShmFrame& shown = way.frames.set.frames[(way.frames.next + waylandFrameCount - 1) % waylandFrameCount];
  if (way.frames.damageAll || shown.lacksAll || isFitted(back)) {
    std::copy(changed, changed + changedCount, out);
    return changedCount;
  }
  return keepDifferingRows(back.pixels, shown.pixels, back.width, changed, changedCount, out);
}

// The frames' scale to the surface, with their first attach: a buffer
// scale the buffer's size is no multiple of is a protocol error.
void sendFrameScale() {
  WaylandFrames& frames = way.frames;
  if (frames.set.bufferMappingSent) return;
  frames.set.bufferMappingSent = true;
  const BufferMapping& s = frames.set.bufferMapping;
  wl_surface_set_buffer_scale(way.window.surface, s.viewported ? 1 : static_cast<int32_t>(s.devicePerLogical));
  if (!way.scale.viewport) return;
  if (s.viewported) {
    wp_viewport_set_destination(way.scale.viewport, frames.set.logicalWidth, frames.set.logicalHeight);
  } else {
    wp_viewport_set_destination(way.scale.viewport, -1, -1);
  }
}

// Copies what the next frame lacks, attaches it and damages what changed
// (the commit is the caller's).
void attachNextFrame(const Surface& back, const RowRange* differing, int32_t differingCount) {
  WaylandFrames& frames = way.frames;
  ShmFrame& f = frames.set.frames[frames.next];
  RowRange lacking[2 * bandCapacity];
  copyRows(f, back, lacking, uniteRows(frames.nextLacks, frames.nextLacksCount, differing, differingCount, lacking));
  sendFrameScale();
  wl_surface_attach(way.window.surface, f.buffer, 0, 0);
  if (frames.damageAll) {
    damageRows(0, frames.set.height);
  } else {
    for (int32_t i = 0; i < differingCount; ++i) {
      const RowRange rows = isFitted(back) ? windowRowsShowing(differing[i], frames.at, back.height) : differing[i];
      damageRows(rows.top, rows.rows);
    }
  }
  f.held = true;
  frames.next = (frames.next + 1) % waylandFrameCount;
  // The frame shown until now had the picture as last shown.
  std::copy(differing, differing + differingCount, frames.nextLacks);
  frames.nextLacksCount = differingCount;
  frames.damageAll = false;
}

void flushDisplay() {
  if (wl_display_flush(way.connection.display) < 0 && errno != EAGAIN) noteDisplayBroken();
}

bool sizeChanged() {
  return way.window.width != way.frames.set.logicalWidth || way.window.height != way.frames.set.logicalHeight;
}

// New frames of the configured size at the window's scale, with the picture
// placed in them; false (and one line, once) when they could not be made:
// the old ones stay.
bool followWindow(const Surface& back) {
  WaylandFrames& frames = way.frames;
  Reason why;
  const BufferMapping mapping = wantedBufferMapping();
  if (!makeFrames(way.window.width, way.window.height, mapping, why)) {
    if (!frames.framesFailed) {
      std::fprintf(stderr,
                   "brisomel: the window's new size or scale (%g) cannot be shown (%s); the picture "
                   "stays as it was\n",
                   mapping.devicePerLogical, why.text);
    }
    frames.framesFailed = true;
    return false;
  }
  frames.framesFailed = false;
  frames.at = placePicture(back.width, back.height, frames.set.width, frames.set.height);
  return true;
}

// The pass was drawn at the picture scale the window has now; else (the
// scale changed while it waited to be shown) the next pass is.
bool drawnAtWindowScale() { return way.scale.answeredDevicePerPicture == devicePerPictureNow(); }

}  // namespace

bool makeFrames(int32_t logicalWidth, int32_t logicalHeight, const BufferMapping& wanted, Reason& why) {
  const auto width = static_cast<int32_t>(std::max<int64_t>(1, deviceEdge(wanted.devicePerLogical, logicalWidth)));
  const auto height = static_cast<int32_t>(std::max<int64_t>(1, deviceEdge(wanted.devicePerLogical, logicalHeight)));
  FrameSet set;
  const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(Color);
  set.bytes = frameBytes * waylandFrameCount;
  if (set.bytes > static_cast<size_t>(INT32_MAX)) {  // a pool's size is an int32 in the protocol
    return failBecause(why, "frames of %dx%d are too large to share", width, height);
  }
  set.fd = memfd_create("brisomel-frames", MFD_CLOEXEC);
  if (set.fd < 0 || ftruncate(set.fd, static_cast<off_t>(set.bytes)) != 0) {
    failBecause(why, "no shared memory for the frames: %s", std::strerror(errno));
    destroySet(set);
    return false;
  }
  void* mapping = mmap(nullptr, set.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, set.fd, 0);
  if (mapping == MAP_FAILED) {
    failBecause(why, "cannot map the frames' shared memory: %s", std::strerror(errno));
    destroySet(set);
    return false;
  }
  set.mapping = mapping;
  set.pool = wl_shm_create_pool(way.connection.shm, set.fd, static_cast<int32_t>(set.bytes));
  set.width = width;
  set.height = height;
  set.logicalWidth = logicalWidth;
  set.logicalHeight = logicalHeight;
  set.bufferMapping = wanted;
  // The compositor may go on reading the old frames it holds: only our side
  // of their memory goes, and nothing writes it again.
  destroySet(way.frames.set);
  way.frames.set = set;
  for (int32_t i = 0; i < waylandFrameCount; ++i) {
    ShmFrame& f = way.frames.set.frames[i];  // where the release listener finds it
    f.pixels = static_cast<Color*>(mapping) + static_cast<size_t>(i) * (frameBytes / sizeof(Color));
    f.buffer = wl_shm_pool_create_buffer(set.pool, static_cast<int32_t>(static_cast<size_t>(i) * frameBytes),
                                         width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(f.buffer, &bufferListener, &f);
  }
  wl_region* opaque = wl_compositor_create_region(way.connection.compositor);
  wl_region_add(opaque, 0, 0, logicalWidth, logicalHeight);  // surface (logical) pixels
  wl_surface_set_opaque_region(way.window.surface, opaque);
  wl_region_destroy(opaque);
  way.frames.next = 0;
  way.frames.nextLacksCount = 0;
  way.frames.damageAll = true;
  return true;
}

void destroyFrames() {
  WaylandFrames& frames = way.frames;
  while (frames.frameCallbackCount > 0) forgetCallback(0);
  frames.lastFrameDone = true;
  destroySet(frames.set);
}

void showPicture(const Surface& back, const RowRange* changed, int32_t changedCount, bool late) {
  if (way.connection.broken || !way.frames.set.pool) return;
  if (!waitUntilReady(late)) {
    forgetFrames();
    return;
  }
  // A pass drawn at the old scale: nothing of it is shown (a configure it
  // would answer is answered by the next pump).
  if (!drawnAtWindowScale()) return;
  if ((way.window.unanswered && sizeChanged()) || mappingChanged()) followWindow(back);  // new frames lack everything
  way.window.unanswered = false;
  placeBack(back);
  RowRange differing[bandCapacity];
  const int32_t differingCount = differingRows(back, changed, changedCount, differing);
  // Nothing changed: the commit only asks for the next frame callback, so
  // the passes keep the display's pace, and the frames lack what they lacked.
  if (differingCount > 0 || way.frames.damageAll) attachNextFrame(back, differing, differingCount);
  askForFrameCallback();
  wl_surface_commit(way.window.surface);
  flushDisplay();
  way.frames.lastBack = &back;
}

void answerConfigure() {
  WaylandFrames& frames = way.frames;
  if (!way.window.unanswered || way.connection.broken) return;
  // Before the first picture there is nothing to show: the first show answers.
  if (!frames.lastBack) return;
  way.window.unanswered = false;
  // At the size it has already, the window shows the picture: the commit
  // alone answers. So it does when the scale changed too: the last picture
  // is of the old scale, and the next pass draws one of the new.
  if (sizeChanged() && !mappingChanged() && followWindow(*frames.lastBack) && nextFrameFree()) {
    attachNextFrame(*frames.lastBack, nullptr, 0);
  }
  askForFrameCallback();
  wl_surface_commit(way.window.surface);
  flushDisplay();
}

}  // namespace plat
