// desktop_rules.cpp - which half of the desktop the environment names, and
// the scale the frame is drawn at.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "rules.h"

namespace plat {
namespace {

bool named(const char* s) { return s && *s; }

// The first name of a comma-separated list is the one SDL tries first.
bool firstNameIs(const char* list, const char* name) {
  const size_t length = std::strlen(name);
  return std::strncmp(list, name, length) == 0 && (list[length] == '\0' || list[length] == ',');
}

// A whole number from 1, nothing else: GDK_SCALE has no fractions.
bool wholeScale(const char* s, long& out) {
  if (!named(s)) return false;
  char* end = nullptr;
  out = std::strtol(s, &end, 10);
  return *end == '\0' && out >= 1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The value of one resource line "name: value" when its name is `name`.
bool resourceValue(const char* line, const char* lineEnd, const char* name, double& out) {
  while (line < lineEnd && isBlank(*line)) ++line;
  const size_t length = std::strlen(name);
  if (static_cast<size_t>(lineEnd - line) <= length || std::strncmp(line, name, length) != 0) return false;
  const char* p = line + length;
  while (p < lineEnd && isBlank(*p)) ++p;
  if (p == lineEnd || *p != ':') return false;
  ++p;
  while (p < lineEnd && isBlank(*p)) ++p;
  // Copied out: the text goes on past the line, and strtod would read into it.
  char number[32] = {};
  if (p == lineEnd || lineEnd - p >= static_cast<ptrdiff_t>(sizeof number)) return false;
  std::memcpy(number, p, static_cast<size_t>(lineEnd - p));
  char* end = nullptr;
  out = std::strtod(number, &end);
  while (isBlank(*end)) ++end;
  return end != number && *end == '\0' && std::isfinite(out) && out > 0.0;
}

// Xft.dpi of the resource database's text, 0 when it names none.
double xftDpi(const char* database) {
  double dpi = 0.0;
  for (const char* line = database; line && *line;) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    double value = 0.0;
    if (resourceValue(line, end, "Xft.dpi", value)) dpi = value;
    line = *end ? end + 1 : end;
  }
  return dpi;
}

}  // namespace

DesktopKind chooseDesktop(const char* videoDriver, const char* x11Display, const char* waylandDisplay) {
  if (named(videoDriver)) return firstNameIs(videoDriver, "wayland") ? DesktopKind::Wayland : DesktopKind::X11;
  if (named(x11Display)) return DesktopKind::X11;
  return named(waylandDisplay) ? DesktopKind::Wayland : DesktopKind::X11;
}

ScaleChoice chooseDevicePerLogical(const char* userSetting, double desktopDevicePerLogical) {
  ScaleChoice c;
  const double desktop = desktopDevicePerLogical;
  c.devicePerLogical = std::isfinite(desktop) && desktop > 0.0
                           ? std::clamp(desktop, smallestDevicePerPicture, largestDevicePerPicture)
                           : 1.0;
  if (!named(userSetting)) return c;
  char* end = nullptr;
  const double wanted = std::strtod(userSetting, &end);
  if (end == userSetting || *end != '\0' || !std::isfinite(wanted) || wanted <= 0.0) {
    c.unknownSetting = true;
    return c;
  }
  c.devicePerLogical = std::clamp(wanted, smallestDevicePerPicture, largestDevicePerPicture);
  c.fromUser = true;
  return c;
}

double x11DevicePerLogical(const char* gdkScale, const char* resourceDatabase) {
  long whole = 0;
  if (wholeScale(gdkScale, whole)) return static_cast<double>(whole);
  const double dpi = xftDpi(resourceDatabase);
  return dpi > 0.0 ? dpi / 96.0 : 1.0;
}

int32_t integerBufferScale(double devicePerLogical) {
  if (!std::isfinite(devicePerLogical)) return 1;
  return static_cast<int32_t>(std::clamp(std::floor(devicePerLogical + 0.5), 1.0, largestDevicePerPicture));
}

}  // namespace plat
