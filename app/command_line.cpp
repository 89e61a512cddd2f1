// command_line.cpp - the few options a desktop program answers without a
// display, then the toy: what either OS's entry point runs (main_posix.cpp,
// main_win32.cpp), once the standard streams are made sure of.
#include <cstdio>
#include <cstring>

#include "app.h"

namespace {

constexpr int usageError = 2;  // the usual exit code for a command line not understood

const char usage[] =
    "Usage: brisomel [OPTION]\n"
    "A generative picture toy: coloured dots that spawn, travel, bounce and fade.\n"
    "The keys are listed in the window (F1) and in the manual page, brisomel(1).\n"
    "F11 saves the window's picture as x.jpg and A the dots alone as x.png, both in\n"
    "the current working directory, each replacing the last.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  BRISOMEL_DESKTOP=x11|wayland   the desktop to open the window on; by default\n"
    "                                 native Wayland where WAYLAND_DISPLAY is set,\n"
    "                                 else X11 on DISPLAY (SDL_VIDEODRIVER is heeded too)\n"
    "  BRISOMEL_SCALE=s               draw the picture at scale s (0.5 to 4) instead\n"
    "                                 of the screen's own\n"
    "  BRISOMEL_PRESENT=gpu|framebuffer|auto  how the window is shown on X11\n"
    "  BRISOMEL_PRIORITY=normal       leave the frame loop's priority alone\n"
    "  BRISOMEL_SEED=n                start the random dots from seed n\n";

bool isOption(const char* arg, const char* shortName, const char* longName) {
  return std::strcmp(arg, shortName) == 0 || std::strcmp(arg, longName) == 0;
}

}  // namespace

int runCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (isOption(argv[i], "-h", "--help")) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (isOption(argv[i], "-V", "--version")) {
      std::printf("brisomel %s\n", BRISOMEL_VERSION);
      return 0;
    }
    std::fprintf(stderr, "brisomel: unknown option '%s' (brisomel --help lists the options)\n", argv[i]);
    return usageError;
  }
  return runBrisomel();
}
