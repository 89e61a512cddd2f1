// say_setting.cpp - what became of a scale setting, in one line on stderr
// (desktop.h's saySetting), for every desktop: the X11 and Wayland halves
// and the Win32 backend.
#include <cstdio>
#include <cstring>

#include "platform/desktop/desktop.h"
#include "platform/desktop/rules/rules.h"

namespace plat {

void saySetting(const SettingRule& rule, const char* begin, const char* end, const SettingRead& read) {
  char line[160];
  if (settingLine(rule, begin, end, read, line, sizeof line)) std::fprintf(stderr, "brisomel: %s\n", line);
}

void saySetting(const SettingRule& rule, const char* text, const SettingRead& read) {
  saySetting(rule, text, text ? text + std::strlen(text) : nullptr, read);
}

}  // namespace plat
