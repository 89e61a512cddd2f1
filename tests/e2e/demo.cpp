// demo.cpp - the short session that `make run` plays when there is no display:
// the real toy on a virtual X display (Xvfb + openbox), driven from outside
// with the same helpers as the end-to-end tests. It fills the field, lets it
// move, bursts dots at the centre, saves both snapshots into the current
// directory, closes the window and says what the two pictures show.
//
// Usage: brisomel_demo PATH/TO/brisomel
#include <unistd.h>  // Required for: getpid

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "drivers/xsession.h"

namespace fs = std::filesystem;

namespace {

constexpr int burstX = 640;
constexpr int burstY = 480;

fs::path toyErrors;  // the toy's stderr, a temporary file

// Time of the last change of a file, or the epoch's minimum when it is absent.
fs::file_time_type changedAt(const fs::path& file) {
  std::error_code ec;
  auto t = fs::last_write_time(file, ec);
  return ec ? fs::file_time_type::min() : t;
}

// Presses a debounced key until the file it saves has changed: a press within
// 14 passes of the one before is ignored by the toy.
bool saveWith(const std::string& key, const fs::path& file) {
  const auto before = changedAt(file);
  for (int attempt = 0; attempt < 3; ++attempt) {
    e2e::holdKey(key, 0.1);
    for (double waited = 0; waited < 1.5; waited += 0.05) {
      if (changedAt(file) != before) return true;
      e2e::sleepSeconds(0.05);
    }
  }
  return false;
}

double percent(long part, long whole) { return whole > 0 ? 100.0 * double(part) / double(whole) : 0.0; }

void describeJpeg(const fs::path& file) {
  e2e::Image img;
  std::string error;
  if (!e2e::readJpegFile(file.string(), img, error)) {
    std::printf("  x.jpg  %s: cannot be read (%s)\n", file.c_str(), error.c_str());
    return;
  }
  long coloured = 0;
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    coloured += (img.rgba[i] < 240 || img.rgba[i + 1] < 240 || img.rgba[i + 2] < 240) ? 1 : 0;
  }
  std::printf("  x.jpg  %s\n         %d x %d JPEG of the window as it was shown: moving dots over white\n"
              "         (%.0f%% of it covered), the burst spreading from (%d, %d), and the Japanese\n"
              "         help overlay at the top left.\n",
              file.c_str(), img.width, img.height, percent(coloured, long(img.width) * img.height), burstX,
              burstY);
}

void describePng(const fs::path& file) {
  e2e::Image img;
  std::string error;
  if (!e2e::readPngFile(file.string(), img, error)) {
    std::printf("  x.png  %s: cannot be read (%s)\n", file.c_str(), error.c_str());
    return;
  }
  long opaque = 0;
  for (size_t i = 3; i < img.rgba.size(); i += 4) opaque += img.rgba[i] != 0 ? 1 : 0;
  std::printf("  x.png  %s\n         %d x %d PNG of the dots and their \"slot,life\" labels alone, a moment\n"
              "         later: no help overlay, and the background transparent (%.0f%% of it).\n",
              file.c_str(), img.width, img.height, 100.0 - percent(opaque, long(img.width) * img.height));
}

int fail(const std::string& what, const e2e::Toy& toy) {
  std::fprintf(stderr, "run-toy: %s\n", what.c_str());
  const std::string err = toy.stderrText();
  if (!err.empty()) std::fprintf(stderr, "run-toy: the toy said:\n%s", err.c_str());
  std::error_code ignored;
  fs::remove(toyErrors, ignored);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH/TO/brisomel\n", argv[0]);
    return 2;
  }
  const std::string binary = fs::absolute(argv[1]).string();
  const fs::path here = fs::current_path();
  e2e::VirtualDisplay display;
  std::string error;
  if (!display.start(error)) {
    std::fprintf(stderr, "run-toy: %s\n", error.c_str());
    return 1;
  }
  std::printf("run-toy: on virtual display %s: filling the field, letting it move for a few seconds,\n"
              "         bursting dots at (%d, %d), saving x.jpg and x.png, closing the window\n",
              display.name().c_str(), burstX, burstY);
  std::fflush(stdout);

  e2e::Toy toy;
  e2e::ToyOptions options;
  options.workDir = here.string();
  toyErrors = fs::temp_directory_path() / ("brisomel-demo-" + std::to_string(getpid()) + ".err");
  options.stderrPath = toyErrors.string();
  if (!toy.start(binary, options, error) || !toy.findWindow(15.0, error)) return fail(error, toy);
  e2e::sleepSeconds(0.6);  // no command acts in the first 14 passes

  e2e::holdKey("F7", 0.3);
  e2e::sleepSeconds(3.0);
  e2e::holdButtonAt(toy.window(), burstX, burstY, 3, 0.1);
  e2e::sleepSeconds(0.6);
  const fs::path jpg = here / "x.jpg", png = here / "x.png";
  if (!saveWith("F11", jpg)) return fail("F11 did not save x.jpg", toy);
  e2e::sleepSeconds(0.5);
  if (!saveWith("a", png)) return fail("A did not save x.png", toy);

  e2e::closeWindow(toy.window());
  const int status = toy.waitExit(5.0);
  if (status != 0) return fail("the toy ended with status " + std::to_string(status), toy);
  const std::string err = toy.stderrText();
  fs::remove(toyErrors);
  if (!err.empty()) std::printf("run-toy: the toy said:\n%s", err.c_str());
  std::printf("run-toy: the window closed (exit status 0). The two pictures are in %s:\n", here.c_str());
  describeJpeg(jpg);
  describePng(png);
  return 0;
}
