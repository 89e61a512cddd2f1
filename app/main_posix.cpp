// main_posix.cpp - the entry point on Linux.
#include "app.h"

int main(int argc, char** argv) {
  if (!openMissingStandardStreams()) return -1;
  return runCommandLine(argc, argv);
}
