// standard_streams_posix.cpp - descriptors 0, 1 and 2 made sure of before
// anything opens a file.
//
// A launcher may start the toy with stderr closed: the X connection would then
// be descriptor 2, and the line of a failed save would go into the X protocol
// stream and hang the toy.
#include <fcntl.h>  // Required for: open, fcntl

#include "app.h"

bool openMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free number is fd itself: the ones below it are open by now.
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}
