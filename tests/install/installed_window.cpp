// installed_window BINARY DESKTOP_FILE ICON_32_PNG - starts an installed toy as
// a menu would: on a virtual display with a window manager, in a fresh working
// directory that is also its home. Checks that the window appears with the
// class the desktop entry names (StartupWMClass) and the installed 32 px icon,
// that a close ends the toy with status 0, and that it left nothing behind in
// its working directory. Prints each failure; exit 0 when all pass.
#include <stdlib.h>  // Required for: mkdtemp

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/xsession.h"

namespace fs = std::filesystem;

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what.c_str());
    ++failures;
  }
}

std::string desktopKey(const std::string& desktopText, const std::string& key) {
  std::istringstream lines(desktopText);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

// The window's icon as xprop lists it: width, height, then ARGB per pixel.
std::vector<unsigned long> windowIcon(const std::string& window) {
  e2e::CommandResult r = e2e::runCommand(
      {"xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", " $0+", "_NET_WM_ICON"});
  std::vector<unsigned long> values;
  std::istringstream words(r.out.substr(r.out.find(' ') + 1));
  try {
    for (std::string word; std::getline(words, word, ',');) values.push_back(std::stoul(word));
  } catch (const std::exception&) {
    std::printf("FAIL: the window has no icon that xprop can read: %s\n", r.out.c_str());
    ++failures;
  }
  return values;
}

// The 32 px icon file as the window's ARGB values, behind width and height.
std::vector<unsigned long> iconFileAsArgb(const std::string& path) {
  e2e::Image png;
  std::string error;
  if (!e2e::readPngFile(path, png, error)) {
    std::printf("FAIL: %s\n", error.c_str());
    ++failures;
    return {};
  }
  std::vector<unsigned long> values{static_cast<unsigned long>(png.width),
                                    static_cast<unsigned long>(png.height)};
  for (int y = 0; y < png.height; ++y) {
    for (int x = 0; x < png.width; ++x) {
      const e2e::Rgba p = png.at(x, y);
      values.push_back(static_cast<unsigned long>(p.a) << 24 | p.r << 16 | p.g << 8 | p.b);
    }
  }
  return values;
}

void checkRunningToy(e2e::Toy& toy, const std::string& desktopText, const std::string& iconPath) {
  const std::string wmClass = desktopKey(desktopText, "StartupWMClass");
  check(!wmClass.empty(), "the desktop entry names a StartupWMClass");
  const std::string seenClass = e2e::windowProperty(toy.window(), "WM_CLASS");
  check(seenClass.find("\"" + wmClass + "\"\n") != std::string::npos,
        "window class " + wmClass + " as the desktop entry says; xprop: " + seenClass);
  check(windowIcon(toy.window()) == iconFileAsArgb(iconPath),
        "the window shows the installed 32 px icon " + iconPath);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: installed_window BINARY DESKTOP_FILE ICON_32_PNG\n");
    return 2;
  }
  std::string desktopText;
  if (!e2e::readFile(argv[2], desktopText)) {
    std::printf("FAIL: cannot read %s\n", argv[2]);
    return 1;
  }
  char dirTemplate[] = "/tmp/brisomel_installed.XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  const fs::path root = dirTemplate, home = root / "home";
  fs::create_directory(home);

  e2e::VirtualDisplay display;
  std::string error;
  if (!display.start(error)) {
    std::printf("FAIL: no virtual display: %s\n", error.c_str());
    fs::remove_all(root);
    return 1;
  }
  e2e::Toy toy;
  e2e::ToyOptions options;
  options.workDir = home;
  options.stderrPath = root / "stderr";
  options.setEnv = {{"HOME", home}};
  if (!toy.start(argv[1], options, error) || !toy.findWindow(20.0, error)) {
    check(false, "the window of " + std::string(argv[1]) + " appears: " + error);
  } else {
    checkRunningToy(toy, desktopText, argv[3]);
    e2e::closeWindow(toy.window());
    const int status = toy.waitExit(10.0);
    check(status == 0, "a close ends the toy with status 0, not " + std::to_string(status));
  }
  toy.kill();
  check(fs::is_empty(home), "nothing left in the working directory " + home.string());
  if (failures > 0) std::printf("the toy's stderr:\n%s\n", toy.stderrText().c_str());
  fs::remove_all(root);
  return failures == 0 ? 0 : 1;
}
