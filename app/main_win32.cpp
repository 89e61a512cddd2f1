// main_win32.cpp - the entry point on Windows: a GUI program's wWinMain. Its
// four arguments are not read; the command line, as UTF-8, takes the same
// options as on Linux (a console it was started from shows the answers).
#include <windows.h>   // Required for: wWinMain, GetCommandLineW, WideCharToMultiByte
#include <shellapi.h>  // Required for: CommandLineToArgvW

#include <string>
#include <vector>

#include "app.h"

namespace {

std::string utf8Of(const wchar_t* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string text(static_cast<size_t>(bytes - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (!openMissingStandardStreams()) return -1;
  int argc = 0;
  wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; wideArgs && i < argc; ++i) args.push_back(utf8Of(wideArgs[i]));
  LocalFree(wideArgs);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return runCommandLine(static_cast<int>(args.size()), argv.data());
}
