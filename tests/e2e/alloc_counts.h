// alloc_counts.h - the file the preloaded allocation counter (alloc_counter.c)
// and the window suites share: one row per owner of allocations, in the
// order owners first appeared. C and C++.
#pragma once

#include <stdint.h>

enum { countRows = 32 };
#define toyOwner "(the toy's own code)"

struct OwnerCount {
  char name[56];
  uint64_t count;
};

struct Counts {
  uint64_t armed;   // non-zero: counting
  uint32_t owners;  // rows in use
  uint32_t unused;
  struct OwnerCount rows[countRows];
};
