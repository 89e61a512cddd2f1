// desktop_rules.cpp - which half of the desktop the environment names, and
// the scale the frame is drawn at.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "desktop.h"

namespace plat {
namespace {

bool named(const char* s) { return s && *s; }

// The first name of a comma-separated list is the one SDL tries first.
bool firstNameIs(const char* list, const char* name) {
  const size_t length = std::strlen(name);
  return std::strncmp(list, name, length) == 0 && (list[length] == '\0' || list[length] == ',');
}

}  // namespace

DesktopKind chooseDesktop(const char* videoDriver, const char* x11Display, const char* waylandDisplay) {
  if (named(videoDriver)) return firstNameIs(videoDriver, "wayland") ? DesktopKind::Wayland : DesktopKind::X11;
  if (named(x11Display)) return DesktopKind::X11;
  return named(waylandDisplay) ? DesktopKind::Wayland : DesktopKind::X11;
}

ScaleChoice chooseScale(const char* userSetting, double desktopScale) {
  ScaleChoice c;
  c.scale = std::isfinite(desktopScale) && desktopScale > 0.0 ? std::clamp(desktopScale, smallestScale, largestScale)
                                                              : 1.0;
  if (!named(userSetting)) return c;
  char* end = nullptr;
  const double wanted = std::strtod(userSetting, &end);
  if (end == userSetting || *end != '\0' || !std::isfinite(wanted) || wanted <= 0.0) {
    c.unknownSetting = true;
    return c;
  }
  c.scale = std::clamp(wanted, smallestScale, largestScale);
  c.fromUser = true;
  return c;
}

int32_t integerBufferScale(double scale) {
  if (!std::isfinite(scale)) return 1;
  return static_cast<int32_t>(std::clamp(std::floor(scale + 0.5), 1.0, largestScale));
}


}  // namespace plat
