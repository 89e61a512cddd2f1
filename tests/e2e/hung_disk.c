/* hung_disk.c - preloaded into the toy by the end-to-end tests: the sync of
 * a snapshot's temporary file (".x.png.*") never returns, as on a hung
 * network file system, so that the save under way never ends. Every other
 * fsync is the C library's. */
#define _GNU_SOURCE
#include <dlfcn.h>   /* Required for: dlsym, RTLD_NEXT */
#include <stdio.h>   /* Required for: snprintf */
#include <string.h>  /* Required for: strrchr, strncmp */
#include <unistd.h>  /* Required for: readlink, pause */

static int isSnapshotTemporaryFile(int fd) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  const char* name = strrchr(path, '/');
  return name && strncmp(name + 1, ".x.png.", 7) == 0;
}

int fsync(int fd) {
  if (isSnapshotTemporaryFile(fd)) {
    for (;;) pause();
  }
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}
