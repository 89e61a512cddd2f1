// saving.h - the saving floor, above drawing: saves taken in the pass and
// written by the save worker, a thread of the platform's own, which finds
// where the picture goes, encodes it and writes it. Everything the worker
// reads travels with the save: the pixels (or the queued picture it draws),
// their order, the name. What the saving files share among themselves is in
// save_steps.h. Calls surfaces, drawing and the quit signals, nothing above.
//
//   save_queue.cpp    the worker, its slots, and the waits for it
//   save_outcome.cpp  what a save came to: its failure's kind and line
//   save_path_posix.cpp, save_path_win32.cpp  where the picture goes (links
//                     followed, or not)
//   save_file.cpp     writing whole or not at all, over what the OS decides:
//   save_file_posix.cpp, save_file_win32.cpp  the temporary file, the flush
//                     to the disk, the replace, the picture written in place
//   encoders_posix.cpp  JPEG and PNG (libjpeg, libpng)
//   encoders_win32.cpp  PNG through WIC, JPEG through our own encoder
//   jpeg_encoder.cpp  JPEG through our own encoder, for the builds without libjpeg
#pragma once

#include <climits>  // Required for: PATH_MAX
#include <cstddef>
#include <cstdint>
#include <cstdio>   // Required for: FILE

#include "platform/surfaces/surfaces.h"

namespace plat {

constexpr size_t saveReasonCapacity = 256;

// Why a save failed: its kind, and the text of the one line on stderr (a
// Reason that lastSaveFailure can tell apart without reading the words).
struct FailureRecord {
  SaveFailure kind = SaveFailure::None;
  char reason[saveReasonCapacity] = "";
  int savedErrno = 0;  // errno when a library reported its error; 0 if none
};
void noteFailure(FailureRecord& f, SaveFailure kind, const char* text);
void noteSystemFailure(FailureRecord& f, int error);          // a failed call's errno
void noteLibraryFailure(FailureRecord& f, const char* message);  // with savedErrno's reason, if any

// A save taken in a pass: the picture of that moment (its own pixels, rows
// packed), the pixel order they were taken in, and where it goes.
struct SaveJob {
  Surface picture;
  PixelOrder order = PixelOrder::Rgba;
  ImageFormat format = ImageFormat::Png;
  int32_t quality = 100;
  int64_t sequence = 0;  // SaveDrawScreen's calls numbered in the order they were made
  char name[PATH_MAX] = "";
};

// --- The outcome (save_outcome.cpp) ------------------------------------------------------
// SaveDrawScreen's calls numbered as they are made, and the end of one:
// its line on stderr when it failed, then its kind for lastSaveFailure,
// unless a later call's end is known already. Any thread.
int64_t numberSaveCall();
void reportSave(const char* name, int64_t sequence, bool ok, const FailureRecord& f);

// --- The worker and its slots (save_queue.cpp) -------------------------------------------
// takeSave fills a slot (a plain Surface: job.picture) with rectangle r of
// source and hands it, with how's order, format, quality, sequence and name,
// to the worker; false with f filled when no slot could be made. A source
// whose picture is its deferred work (the canvas of a frame) is copied as
// that work and drawn by the worker (copyQueuedPicture); any other is flushed
// and its pixels copied. The slot is the one of a save of the same name not
// started yet (which is then never written), else a free one; it waits for
// the save being written only when saves of more names than the toy's two
// are waiting. The slots' buffers, screenPixels each, are made at the first
// save and kept until finishSaves, so a pass that saves allocates nothing
// after the first.
// A frame's source is the back buffer as a pass left it (FrameRecipe): a save
// of the whole frame is drawn by the worker at scale 1 from that recipe,
// whatever the scale the back buffer shows it at; a rectangle of it, or a
// recipe that cannot be copied, takes the back buffer's pixels (at another
// scale, each picture pixel the device pixel under its centre).
struct SaveRect {
  int32_t left, top, right, bottom;  // picture pixels
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
};
// The back buffer as a frame: cleared to backClear (opaque or not: what the
// surface keeps), the canvas laid over it at (0, 0) while the canvas is still
// its deferred clear of alpha 0 and its queue of opaque shapes and labels,
// then, when overlay is set, the help overlay's lines as they stand.
struct FrameRecipe {
  const Surface* canvas = nullptr;
  Color backClear = 0;
  bool overlay = false;
};
bool takeSave(Surface& source, const SaveRect& r, int64_t screenPixels, const SaveJob& how,
              FailureRecord& f, const FrameRecipe* frame = nullptr);
void waitForSaves();   // every save taken so far is written (or has failed)
void holdSaves(bool held);  // while held the worker starts no save (headlessHoldSaves)
// Waits, then ends the worker and frees the slots (endPlatform). A second
// quit signal, wherever it falls (or one during the wait, after a close),
// abandons the saves in flight and exits the process with 128 + its number.
void finishSaves();

// The encoders (encoders_posix.cpp): picture's rows as a baseline JPEG at quality,
// or as an 8-bit PNG (RGBA when picture.hasAlpha, else RGB), into file.
// Neither reads any platform state; only libjpeg and libpng allocate. Also
// the build's icon tool's (tools/make_icons.cpp).
bool encodePicture(FILE* file, const Surface& picture, PixelOrder order, ImageFormat format,
                   int32_t quality, FailureRecord& f);

// Where encodeJpeg's bytes go: write is handed them in order, a run at a time
// (8 KiB at most), and returns false when it could not take them all.
struct ByteSink {
  bool (*write)(void* context, const uint8_t* bytes, size_t count) = nullptr;
  void* context = nullptr;
};

// Our own encoder (jpeg_encoder.cpp), for the builds without libjpeg:
// width x height pixels (rows packed, bytes in order's order, alpha unused)
// as the baseline JPEG that encodePicture's libjpeg writes for them at
// quality (1..100): JFIF, YCbCr 4:2:0, the standard Huffman tables, every
// quantisation entry 1 at 100. Reads no platform state and allocates nothing
// (under 12 KiB of stack). False when the sink refused bytes (nothing more is
// handed to it) or a side is outside 1..65535 (nothing is written).
bool encodeJpeg(const Color* pixels, int32_t width, int32_t height, PixelOrder order, int32_t quality,
                const ByteSink& sink);

}  // namespace plat
