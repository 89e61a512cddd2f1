// cairo_frame.h - the labelled frame drawn with Cairo instead of the toy's own
// rasteriser, as a yardstick for BM_FrameLabels: the same pool, the same label
// strings and help lines, drawn with Cairo's own shapes and text.
#pragma once

struct CairoFrame;  // a 1280 x 960 Cairo image surface and its context

// Null with one line on stderr when Cairo cannot make the surface or the face.
CairoFrame* openCairoFrame();
void closeCairoFrame(CairoFrame* frame);
// One frame of the current pool as drawFrame draws it with the help shown:
// the white background, every live dot and its "slot,life " label, the 14
// help lines.
void drawCairoFrame(CairoFrame* frame);
