// bare_encoders.h - the yardstick of the snapshots (BM_EncodeJpegBare,
// BM_EncodePngBare): a surface written by libjpeg or libpng alone, with the
// libraries' defaults, as a save would cost without the toy's own work; and
// our own JPEG encoder alone the same way (BM_EncodeJpegOurs), beside libjpeg.
#pragma once

#include "platform/platform.h"  // Required for: SurfaceView

// Each writes view into the file `name`; false when the library or the file failed.
bool encodeJpegBare(const SurfaceView& view, const char* name);
bool encodePngBare(const SurfaceView& view, const char* name);
bool encodeJpegOurs(const SurfaceView& view, const char* name);  // the pixels in the surfaces' order
