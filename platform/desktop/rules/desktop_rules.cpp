// desktop_rules.cpp - which half of the desktop the environment names, the
// scale the frame is drawn at and the cursor's at that scale, the seed a
// setting names, and whether the user leaves the frame loop's priority alone
// (BRISOMEL_PRIORITY).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "rules.h"

namespace plat {
namespace {

bool named(const char* s) { return s && *s; }

// The first name of a comma-separated list is the one SDL tries first.
bool firstNameIs(const char* list, const char* name) {
  const size_t length = std::strlen(name);
  return std::strncmp(list, name, length) == 0 && (list[length] == '\0' || list[length] == ',');
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The plain decimal begin .. end: an optional minus, digits with at most one
// point among or before them, at least one digit; false for anything else.
struct Decimal {
  bool negative = false;
  bool nonZero = false;   // a digit other than 0
  bool fraction = false;  // a digit other than 0 after the point
};
bool plainDecimal(const char* begin, const char* end, Decimal& d) {
  d.negative = begin < end && *begin == '-';
  bool digits = false, point = false;
  for (const char* p = d.negative ? begin + 1 : begin; p < end; ++p) {
    if (isDigit(*p)) {
      digits = true;
      d.nonZero = d.nonZero || *p != '0';
      d.fraction = d.fraction || (point && *p != '0');
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

// The value of a positive plain decimal of any length: whole digits past
// the first 30 each multiply it by ten (so a long one is infinite, and
// clamped), fraction digits past the copy's room are dropped (so a long
// tiny one may read as 0: the caller knows it is above zero).
double decimalValue(const char* begin, const char* end) {
  char copy[64] = {};
  size_t used = 0, wholeDigits = 0;
  double tens = 1.0;
  bool point = false;
  for (const char* p = begin; p < end; ++p) {
    point = point || *p == '.';
    if (!point && ++wholeDigits > 30) {
      tens *= 10.0;
    } else if (used + 1 < sizeof copy) {
      copy[used++] = *p;
    }
  }
  return std::strtod(copy, nullptr) * tens;
}

// The value of one resource line "name: value" when its name is `name`:
// where its value text lies.
bool resourceValue(const char* line, const char* lineEnd, const char* name, const char*& value) {
  while (line < lineEnd && isBlank(*line)) ++line;
  const size_t length = std::strlen(name);
  if (static_cast<size_t>(lineEnd - line) <= length || std::strncmp(line, name, length) != 0) return false;
  const char* p = line + length;
  while (p < lineEnd && (*p == ' ' || *p == '\t')) ++p;
  if (p == lineEnd || *p != ':') return false;
  value = p + 1;
  return true;
}

}  // namespace

DesktopChoice chooseDesktop(const char* desktopSetting, const char* videoDriver, const char* waylandDisplay) {
  DesktopChoice c;
  if (named(desktopSetting)) {
    if (std::strcmp(desktopSetting, "x11") == 0) return c;
    if (std::strcmp(desktopSetting, "wayland") == 0) return {DesktopKind::Wayland, false};
    c.unknownSetting = true;
  }
  if (named(videoDriver)) {
    c.kind = firstNameIs(videoDriver, "wayland") ? DesktopKind::Wayland : DesktopKind::X11;
  } else if (named(waylandDisplay)) {
    c.kind = DesktopKind::Wayland;
  }
  return c;
}

SettingRead readSetting(const SettingRule& rule, const char* begin, const char* end) {
  SettingRead r;
  if (!begin) return r;
  while (begin < end && isBlank(*begin)) ++begin;
  while (end > begin && isBlank(end[-1])) --end;
  if (begin == end) return r;  // empty or blank: as if unset
  Decimal d;
  if (!plainDecimal(begin, end, d)) {
    r.verdict = SettingVerdict::NoNumber;
  } else if (d.negative || !d.nonZero) {
    r.verdict = SettingVerdict::NotAboveZero;
  } else if (rule.whole && d.fraction) {
    r.verdict = SettingVerdict::NotWhole;
  } else {
    const double value = std::max(decimalValue(begin, end), std::numeric_limits<double>::min());
    r.value = std::clamp(value, rule.least, rule.most);
    r.verdict = r.value == value ? SettingVerdict::Taken : SettingVerdict::Clamped;
  }
  return r;
}

SettingRead readSetting(const SettingRule& rule, const char* text) {
  return text ? readSetting(rule, text, text + std::strlen(text)) : SettingRead{};
}

SettingEcho escapeSetting(const char* begin, const char* end) {
  SettingEcho echo;
  constexpr size_t cutRoom = settingEchoLength - 3;  // what a cut text keeps before its "..."
  size_t used = 0;
  size_t kept = 0;  // the longest start within cutRoom that ends on a whole escape and a whole UTF-8 character
  for (const char* p = begin; p && p < end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    char piece[5] = {*p, '\0'};
    if (byte < 0x20 || byte == 0x7F) std::snprintf(piece, sizeof piece, "\\x%02X", byte);
    const size_t length = std::strlen(piece);
    if (used + length > settingEchoLength) {
      std::memcpy(echo.text + kept, "...", 4);
      return echo;
    }
    std::memcpy(echo.text + used, piece, length);
    used += length;
    echo.text[used] = '\0';
    const bool wholeCharacter = p + 1 == end || (static_cast<unsigned char>(p[1]) & 0xC0) != 0x80;
    if (used <= cutRoom && wholeCharacter) kept = used;
  }
  return echo;
}

SettingEcho escapeSetting(const char* text) { return escapeSetting(text, text ? text + std::strlen(text) : nullptr); }

bool settingLine(const SettingRule& rule, const char* begin, const char* end, const SettingRead& read, char* out,
                 size_t size) {
  if (size > 0) out[0] = '\0';
  if (read.verdict == SettingVerdict::Unset || read.verdict == SettingVerdict::Taken) return false;
  const SettingEcho echo = escapeSetting(begin, end);
  switch (read.verdict) {
    case SettingVerdict::Clamped:
      std::snprintf(out, size, "%s='%s' is out of range (%g to %g): taken as %g", rule.name, echo.text, rule.least,
                    rule.most, read.value);
      break;
    case SettingVerdict::NotAboveZero:
      std::snprintf(out, size, "%s='%s' is not above zero: ignored", rule.name, echo.text);
      break;
    case SettingVerdict::NotWhole:
      std::snprintf(out, size, "%s='%s' is no whole number: ignored", rule.name, echo.text);
      break;
    default:
      std::snprintf(out, size, "%s='%s' is no number: ignored", rule.name, echo.text);
      break;
  }
  return true;
}

ScaleChoice chooseDevicePerLogical(const char* userSetting, double desktopDevicePerLogical) {
  ScaleChoice c;
  const double desktop = desktopDevicePerLogical;
  c.devicePerLogical = std::isfinite(desktop) && desktop > 0.0
                           ? std::clamp(desktop, smallestDevicePerPicture, largestDevicePerPicture)
                           : 1.0;
  c.setting = readSetting(brisomelScaleRule, userSetting);
  c.fromUser = c.setting.verdict == SettingVerdict::Taken || c.setting.verdict == SettingVerdict::Clamped;
  if (c.fromUser) c.devicePerLogical = c.setting.value;
  return c;
}

X11Scale x11DevicePerLogical(const char* gdkScale, const char* resourceDatabase) {
  X11Scale x;
  x.gdkScale = readSetting(gdkScaleRule, gdkScale);
  double dpi = 0.0;
  for (const char* line = resourceDatabase; line && *line;) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    const char* value = nullptr;
    if (resourceValue(line, end, xftDpiRule.name, value)) {
      x.xftDpi = readSetting(xftDpiRule, value, end);
      x.xftDpiText = value;
      x.xftDpiEnd = end;
      if (x.xftDpi.verdict == SettingVerdict::Taken || x.xftDpi.verdict == SettingVerdict::Clamped) dpi = x.xftDpi.value;
    }
    line = *end ? end + 1 : end;
  }
  const bool gdk = x.gdkScale.verdict == SettingVerdict::Taken || x.gdkScale.verdict == SettingVerdict::Clamped;
  x.devicePerLogical = gdk ? x.gdkScale.value : dpi > 0.0 ? dpi / 96.0 : 1.0;
  return x;
}

int32_t integerBufferScale(double devicePerLogical) {
  if (!std::isfinite(devicePerLogical)) return 1;
  return static_cast<int32_t>(std::clamp(std::floor(devicePerLogical + 0.5), 1.0, largestDevicePerPicture));
}

uint64_t seedFrom(const char* setting, uint64_t millisecondsNow) {
  if (!named(setting)) return millisecondsNow;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(setting, &end, 10);
  return *end == '\0' ? value : millisecondsNow;
}

bool priorityLeftAlone(const char* setting) { return setting && std::strcmp(setting, "normal") == 0; }

double fractionOfOutput(int32_t modeWidth, int32_t logicalWidth, int32_t integerScale) {
  if (modeWidth <= 0 || logicalWidth <= 0) return 0.0;
  const double fraction = static_cast<double>(modeWidth) / logicalWidth;
  const double margin = 0.01 * integerScale;
  return fraction > integerScale - 1 + margin && fraction < integerScale - margin ? fraction : 0.0;
}

WindowFit fitWindowToRoom(int32_t wantedWidth, int32_t wantedHeight, int32_t pictureWidth, int32_t pictureHeight,
                          int32_t roomWidth, int32_t roomHeight) {
  WindowFit fit{wantedWidth, wantedHeight, false};
  const bool known = roomWidth > 0 && roomHeight > 0 && pictureWidth > 0 && pictureHeight > 0;
  if (!known || (wantedWidth <= roomWidth && wantedHeight <= roomHeight)) return fit;
  // The width the room's height allows with the aspect kept, in 64 bits:
  // rooms and pictures of any size.
  const int64_t widthByHeight = int64_t{roomHeight} * pictureWidth / pictureHeight;
  fit.width = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(roomWidth, widthByHeight)));
  fit.height = static_cast<int32_t>(std::clamp<int64_t>(int64_t{fit.width} * pictureHeight / pictureWidth, 1, roomHeight));
  fit.fitted = true;
  return fit;
}

constexpr double themeCursorSize = 24;  // the themes' usual size, when XCURSOR_SIZE says none
constexpr SettingRule cursorSizeRule{"XCURSOR_SIZE", 8.0, 256.0, true};

// A cursor is never drawn smaller than its theme's size.
static double cursorScale(double devicePerLogical) {
  return std::isfinite(devicePerLogical) ? std::clamp(devicePerLogical, 1.0, largestDevicePerPicture) : 1.0;
}

int32_t cursorLoadSize(const char* sizeSetting, double devicePerLogical) {
  const SettingRead read = readSetting(cursorSizeRule, sizeSetting);
  const bool taken = read.verdict == SettingVerdict::Taken || read.verdict == SettingVerdict::Clamped;
  const double size = taken ? read.value : themeCursorSize;
  const double scale = cursorScale(devicePerLogical);
  return static_cast<int32_t>(std::lround(size * scale));
}

CursorMapping mapCursorImage(int32_t width, int32_t height, int32_t hotspotX, int32_t hotspotY,
                             double devicePerLogical, bool viewportOffered) {
  const double scale = cursorScale(devicePerLogical);
  const int32_t whole = static_cast<int32_t>(std::lround(scale));
  CursorMapping m;
  if (std::abs(scale - whole) < 1e-6 && width % whole == 0 && height % whole == 0) {
    m.bufferScale = whole;
    m.hotspotX = hotspotX / whole;
    m.hotspotY = hotspotY / whole;
    return m;
  }
  if (!viewportOffered) {
    m.shown = false;
    return m;
  }
  auto logical = [scale](int32_t device) { return static_cast<int32_t>(std::lround(device / scale)); };
  m.destinationWidth = std::max(1, logical(width));
  m.destinationHeight = std::max(1, logical(height));
  m.hotspotX = std::min(logical(hotspotX), m.destinationWidth - 1);
  m.hotspotY = std::min(logical(hotspotY), m.destinationHeight - 1);
  return m;
}

}  // namespace plat
