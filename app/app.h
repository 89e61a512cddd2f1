// app.h - the application shell: start-up, the main loop and shutdown.
#pragma once

#include <cstdint>

// Call it first, before anything opens a file; false when a stream cannot be
// had. POSIX (standard_streams_posix.cpp): /dev/null onto whichever of
// descriptors 0, 1 and 2 is closed, so that no file or connection opened later
// takes one of those numbers. Windows (standard_streams_win32.cpp): the
// console the toy was started from, if any, for the streams not redirected.
bool openMissingStandardStreams();
// The program as its entry point runs it: --help and --version answered, an
// unknown option refused (exit code 2), else the toy (command_line.cpp).
int runCommandLine(int argc, const char* const* argv);
int32_t startUp();  // platform settings, window, canvas, colours: 0 or -1
// One pass: drawFrame, updateDots, then input's applyCommands once the dots
// have moved, frameCount + 1.
void runPass();
int runBrisomel();  // the whole program; its result is the exit code (0 or -1)
