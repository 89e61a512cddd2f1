// desktop_rules.cpp - which half of the desktop the environment names.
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


}  // namespace plat
