// format_ints.cpp - "%d" conversions into a caller's buffer, for labels and
// the help overlay's lines: no allocation, no locale.
#include "text.h"

namespace plat {

int32_t formatInts(char* out, int32_t capacity, const char* format, const int32_t* args,
                   int32_t argCount) {
  int32_t n = 0, next = 0;
  auto put = [&](char c) {
    if (n < capacity - 1) out[n++] = c;
  };
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 'd') {
      int32_t v = next < argCount ? args[next] : 0;
      ++next;
      ++p;
      char digits[12];
      int32_t d = 0;
      uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
      do { digits[d++] = static_cast<char>('0' + u % 10); u /= 10; } while (u);
      if (v < 0) put('-');
      while (d) put(digits[--d]);
    } else if (p[0] == '%' && p[1] == '%') {
      put('%');
      ++p;
    } else {
      put(*p);
    }
  }
  out[n] = '\0';
  return n;
}

}  // namespace plat
