// alloc_counter.c - a preloaded library for the window suites' allocation
// cases: counts the allocations of the real toy's frame loop (its main
// thread; the save worker's are no part of a pass) by whose code asked for
// them. The owner of a call is the first frame of its stack outside the C
// library, the C++ library (operator new) and this library: the toy's own
// executable, or the library that called. C++'s new reaches malloc, so it
// is counted too.
//
// The file named by BRISOMEL_ALLOC_COUNTER (sizeof(struct Counts) bytes,
// made by the test) is mapped shared: while its `armed` word is non-zero,
// each allocation adds one to its owner's row (rows are added in the order
// owners first appear; the test zeroes the file, then arms it).
//
// Use: LD_PRELOAD=libbrisomel_alloc_counter.so BRISOMEL_ALLOC_COUNTER=FILE.
// Plain builds only (AddressSanitizer owns malloc). Without the variable it
// only passes calls on.
#define _GNU_SOURCE
#include <dlfcn.h>     // Required for: dladdr
#include <errno.h>
#include <execinfo.h>  // Required for: backtrace
#include <fcntl.h>     // Required for: open
#include <stdint.h>
#include <stdio.h>     // Required for: snprintf
#include <stdlib.h>    // Required for: getenv
#include <string.h>
#include <sys/mman.h>  // Required for: mmap
#include <sys/syscall.h>  // Required for: SYS_gettid
#include <unistd.h>    // Required for: readlink, syscall, getpid

#include "alloc_counts.h"

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

static struct Counts* counts;
static char toyName[256];     // the executable's file name, as dladdr names it
static __thread int inside;   // an allocation of the counting itself (backtrace's first call)

static const char* baseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

static int startsWith(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// Frames of these are no owner: they pass a request on.
static int passesOn(const char* name) {
  return startsWith(name, "libc.so") || startsWith(name, "libstdc++") || startsWith(name, "ld-linux") ||
         startsWith(name, "libbrisomel_alloc_counter");
}

__attribute__((constructor)) static void openCounts(void) {
  const char* path = getenv("BRISOMEL_ALLOC_COUNTER");
  if (!path) return;
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  const char* base = baseName(exe);
  const size_t length = strnlen(base, sizeof toyName - 1);
  memcpy(toyName, base, length);
  toyName[length] = '\0';
  void* warm[4];
  inside = 1;
  backtrace(warm, 4);  // its first call loads the unwinder, which allocates
  inside = 0;
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  void* p = mmap(NULL, sizeof *counts, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p != MAP_FAILED) counts = (struct Counts*)p;
}

static void countOne(void) {
  if (!counts || !__atomic_load_n(&counts->armed, __ATOMIC_ACQUIRE) || inside) return;
  if (syscall(SYS_gettid) != getpid()) return;  // not the frame loop's thread
  inside = 1;
  void* frames[32];
  const int depth = backtrace(frames, 32);
  const char* owner = "(unknown)";
  for (int i = 1; i < depth; ++i) {
    Dl_info info;
    if (!dladdr(frames[i], &info) || !info.dli_fname) continue;
    const char* name = baseName(info.dli_fname);
    if (passesOn(name)) continue;
    owner = strcmp(name, toyName) == 0 ? toyOwner : name;
    break;
  }
  uint32_t row = 0;
  while (row < counts->owners && strncmp(counts->rows[row].name, owner, sizeof counts->rows[row].name) != 0) ++row;
  if (row == counts->owners && row < countRows) {
    snprintf(counts->rows[row].name, sizeof counts->rows[row].name, "%s", owner);
    counts->owners = row + 1;
  }
  if (row < countRows) ++counts->rows[row].count;
  inside = 0;
}

void* malloc(size_t size) {
  countOne();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  countOne();
  return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) {
  countOne();
  return __libc_realloc(old, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  countOne();
  return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
  countOne();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  countOne();
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
