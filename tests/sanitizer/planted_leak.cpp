// planted_leak.cpp - a program of the sanitizer build that loses memory of
// its own under the toy's sanitizer defaults (tools/sanitizer/): the
// suppressions for the libraries' kept memory must not hide it.
#include <fontconfig/fontconfig.h>  // Required for: FcInitLoadConfigAndFonts, one suppressed caller

#include <cstdio>
#include <cstdlib>

namespace {

void* volatile kept = nullptr;

// 64 bytes lost on purpose, from a function of ours named in the report.
__attribute__((noinline)) void plantLeak() {
  kept = std::malloc(64);
  kept = nullptr;
}

}  // namespace

int main() {
  FcConfig* config = FcInitLoadConfigAndFonts();  // kept: the suppressed kind
  if (!config) std::fprintf(stderr, "brisomel: no fontconfig configuration\n");
  plantLeak();
  return 0;
}
