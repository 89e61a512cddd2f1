// present_path.cpp - which way the desktop backend shows its frames: through
// the GPU renderer or straight from the window's framebuffer memory.
//
// On a real GPU the renderer is cheap and gives true vsync. Where OpenGL is a
// software rasteriser (virtual machines, remote desktops, Xvfb, no GL driver)
// the renderer draws the whole frame a second time on the CPU, several times
// what drawing it cost; there the framebuffer wins. The user may force either
// path with BRISOMEL_PRESENT; the other one is still tried when it cannot start.
#include <strings.h>  // Required for: strncasecmp

#include <cctype>
#include <initializer_list>
#include <cstring>

#include "internal.h"

namespace plat {
namespace {

bool sameWord(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

bool containsWord(const char* text, const char* word) {
  const size_t n = std::strlen(word);
  for (const char* at = text; *at; ++at) {
    if (strncasecmp(at, word, n) == 0) return true;
  }
  return false;
}

PresentChoice withFirst(PresentPath first) {
  PresentChoice c;
  c.first = first;
  c.second = first == PresentPath::Gpu ? PresentPath::Framebuffer : PresentPath::Gpu;
  return c;
}

}  // namespace

bool isSoftwareRenderer(const char* glRenderer) {
  // Mesa's llvmpipe, softpipe and swrast, and the generic names other
  // drivers give a renderer without hardware behind it.
  for (const char* word : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "software renderer"}) {
    if (containsWord(glRenderer, word)) return true;
  }
  return false;
}

PresentChoice choosePresentPaths(const char* setting, const char* glRenderer) {
  const bool asked = setting && *setting && !sameWord(setting, "auto");
  if (asked && sameWord(setting, "gpu")) {
    PresentChoice c = withFirst(PresentPath::Gpu);
    c.forced = true;
    return c;
  }
  if (asked && sameWord(setting, "framebuffer")) {
    PresentChoice c = withFirst(PresentPath::Framebuffer);
    c.forced = true;
    return c;
  }
  const bool hardware = glRenderer && !isSoftwareRenderer(glRenderer);
  PresentChoice c = withFirst(hardware ? PresentPath::Gpu : PresentPath::Framebuffer);
  c.unknownSetting = asked;
  return c;
}

}  // namespace plat
