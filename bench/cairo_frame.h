// cairo_frame.h - the labelled frame drawn with Cairo instead of the toy's own
// rasteriser, as a yardstick for BM_FrameLabels: the same pool, the same label
// strings and help lines, drawn with Cairo's own shapes and text.
#pragma once

struct CairoFrame;  // a Cairo image surface of the picture at a scale, and its context

// The picture drawn at `devicePerPicture` (cairo_scale) on
// round(1280 * devicePerPicture) x round(960 * devicePerPicture) pixels. Null with one line on stderr when Cairo cannot
// make the surface or the face.
CairoFrame* openCairoFrame(double devicePerPicture = 1.0);
void closeCairoFrame(CairoFrame* frame);
// One frame of the current pool as drawFrame draws it with the help shown:
// the white background, every live dot and its "slot,life " label, the 14
// help lines.
void drawCairoFrame(CairoFrame* frame);
