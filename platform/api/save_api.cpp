// save_api.cpp - SaveDrawScreen: a rectangle of the draw target saved as a
// JPEG or a PNG, without stopping the picture.
//
// In the pass it judges only what needs no file system (the platform
// running, a file name, the rectangle on the screen), then copies the
// rectangle as it is at that moment and hands the copy to the save worker
// (saving.h): what is saved no longer changes, whatever the pass draws or
// clears next. A refusal here is reported as the worker reports a failure:
// one line on stderr and its kind for lastSaveFailure.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "api.h"

namespace plat {
namespace {

// Inside the screen (the back buffer's size) and inside the target itself.
bool rectangleFits(const Surface& target, const WindowSettings& screen, const SaveRect& r) {
  const int32_t w = std::min(pictureWidthOf(target), screen.width);
  const int32_t h = std::min(pictureHeightOf(target), screen.height);
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= w &&
         r.bottom <= h;
}

}  // namespace
}  // namespace plat

using namespace plat;

int32_t SaveDrawScreen(int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char* fileName, ImageFormat format, int32_t jpegQuality) {
  const char* name = fileName ? fileName : "";
  const size_t nameLength = std::strlen(name);
  Surface* target = drawTargetAsIs();  // takeSave flushes it, or copies its queue for the worker
  const WindowSettings& screen = windowSettings();  // the back buffer's size, read without flushing it
  const SaveRect r{left, top, right, bottom};
  const int64_t sequence = numberSaveCall();
  FailureRecord f;
  bool taken = false;
  if (!target) {
    noteFailure(f, SaveFailure::NotRunning, "the platform is not running");
  } else if (nameLength == 0 || name[nameLength - 1] == '/') {
    noteFailure(f, SaveFailure::NoFileName, "no file name");
  } else if (nameLength >= PATH_MAX) {
    noteSystemFailure(f, ENAMETOOLONG);
  } else if (!rectangleFits(*target, screen, r)) {
    f.kind = SaveFailure::OffScreen;
    std::snprintf(f.reason, saveReasonCapacity, "the rectangle (%d, %d)-(%d, %d) is not on the screen",
                  left, top, right, bottom);
  } else {
    SaveJob how;
    how.order = pixelOrder();
    how.format = format;
    how.quality = jpegQuality;
    how.sequence = sequence;
    std::memcpy(how.name, name, nameLength + 1);
    const int64_t screenPixels = static_cast<int64_t>(screen.width) * screen.height;
    taken = takeSave(*target, r, screenPixels, how, f, frameRecipeOf(target));
  }
  if (taken) return 0;
  reportSave(name, sequence, false, f);
  return -1;
}
