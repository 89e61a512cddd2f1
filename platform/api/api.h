// api.h - the platform's top floor: the operations of platform.h, on top of
// every floor below and the backend the contract (backend.h) names. What its
// own files share, and what tests reach through a handle, is here; the toy's
// layers include platform.h only.
//
//   platform_api.cpp  settings, life cycle, surfaces by handle, drawing,
//                     text, input
//   save_api.cpp      SaveDrawScreen: what it judges in the pass
#pragma once

#include <cstdint>

#include "platform/backend/backend.h"
#include "platform/drawing/drawing.h"
#include "platform/saving/saving.h"

namespace plat {

// The surface of a handle (backBuffer or a made surface), its pixels handed
// over (handOverPixels); null if unknown or not running.
Surface* findSurface(int32_t handle);
Surface* drawTarget();  // the current target, handed over; null before initPlatform
// The current target with its deferred work as it stands (not flushed, its
// marks kept), for a save, which copies that work or flushes it itself.
Surface* drawTargetAsIs();
const WindowSettings& windowSettings();  // as the toy set them
// The recipe of the frame that s holds, when s is the back buffer as a pass
// left it (saving.h's FrameRecipe); null otherwise.
const FrameRecipe* frameRecipeOf(const Surface* s);

}  // namespace plat
