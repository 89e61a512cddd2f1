// app.h - the application shell: start-up, the main loop and shutdown.
#pragma once

#include <cstdint>

// Opens /dev/null onto whichever of descriptors 0, 1 and 2 is closed, so that
// no file or connection opened later takes one of those numbers; false when
// one stays closed. Call it first, before anything opens a file.
bool openMissingStandardStreams();
int32_t startUp();  // platform settings, window, canvas, colours: 0 or -1
// One pass: drawFrame, updateDots, then input's applyCommands once the dots
// have moved, frameCount + 1.
void runPass();
int runBrisomel();  // the whole program; its result is the exit code (0 or -1)
