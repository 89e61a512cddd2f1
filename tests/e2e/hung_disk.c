/* hung_disk.c - preloaded into the toy by the end-to-end tests: the sync of
 * a snapshot's temporary file (".x.png.*") never returns, as on a hung
 * network file system, so that the save under way never ends. With
 * BRISOMEL_HUNG_UNLINK set, removing such a file (unlink, or C's remove,
 * which the toy calls) never returns either. Every other fsync, unlink and
 * remove is the C library's. */
#define _GNU_SOURCE
#include <dlfcn.h>   /* Required for: dlsym, RTLD_NEXT */
#include <stdio.h>   /* Required for: snprintf */
#include <stdlib.h>  /* Required for: getenv */
#include <string.h>  /* Required for: strrchr, strncmp */
#include <unistd.h>  /* Required for: readlink, pause */

static int isSnapshotTemporaryName(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  return strncmp(name, ".x.png.", 7) == 0;
}

static int isSnapshotTemporaryFile(int fd) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  return isSnapshotTemporaryName(path);
}

static void hang(void) {
  for (;;) pause();
}

int fsync(int fd) {
  if (isSnapshotTemporaryFile(fd)) hang();
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}

int unlink(const char* path) {
  if (getenv("BRISOMEL_HUNG_UNLINK") && isSnapshotTemporaryName(path)) hang();
  int (*real)(const char*) = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  return real(path);
}

int remove(const char* path) {
  if (getenv("BRISOMEL_HUNG_UNLINK") && isSnapshotTemporaryName(path)) hang();
  int (*real)(const char*) = (int (*)(const char*))dlsym(RTLD_NEXT, "remove");
  return real(path);
}
