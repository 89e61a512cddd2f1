// app.h - the application shell: start-up, the main loop and shutdown.
#pragma once

#include <cstdint>

int32_t startUp();  // platform settings, window, canvas, colours: 0 or -1
void runPass();     // one pass: drawFrame, updateDots, frameCount + 1
int runBrisomel();  // the whole program; its result is the exit code (0 or -1)
