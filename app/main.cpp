// main.cpp - the entry point. The command line is not read.
#include "app.h"

int main() {
  if (!openMissingStandardStreams()) return -1;
  return runBrisomel();
}
