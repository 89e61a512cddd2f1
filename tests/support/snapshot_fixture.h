// snapshot_support.h - what the snapshot tests share: a started toy in a fresh
// working directory of its own, and readers that take the written files
// apart with libpng and libjpeg themselves.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/toy_fixture.h"

// --- Files ----------------------------------------------------------------------
std::vector<uint8_t> readBytes(const std::string& path);  // empty if it cannot be read
std::vector<std::string> listDirectory(const std::string& path);  // sorted, no "." or ".."
bool isRegularFile(const std::string& path);                      // lstat: links are not

// While it lives, files may grow to `bytes` and no further: a write beyond
// fails with EFBIG instead of the signal that would end the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    savedHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved;
    lower.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
  }
  ~FileSizeLimit() {
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, savedHandler);
  }

 private:
  rlimit saved{};
  sighandler_t savedHandler = SIG_DFL;
};

// --- PNG --------------------------------------------------------------------------
std::vector<std::string> pngChunkTypes(const std::vector<uint8_t>& file);  // empty if not a PNG

struct PngImage {
  bool ok = false;
  uint32_t width = 0, height = 0;
  int colorType = -1, bitDepth = 0, interlace = -1;
  int channels = 0;
  std::vector<uint8_t> samples;  // rows as stored, channels bytes a pixel
  Color pixel(int32_t x, int32_t y) const;  // alpha 255 when there is none
};
PngImage decodePng(const std::string& path);

// --- JPEG ---------------------------------------------------------------------------
struct JpegLayout {
  bool ok = false;
  std::vector<uint8_t> markers;   // second byte of each marker up to SOS, in order
  int precision = 0, width = 0, height = 0;
  std::vector<uint8_t> sampling;  // per component: h << 4 | v, from the SOF
  std::vector<int> quantEntries;  // every DQT entry of every table
  bool jfif = false;              // APP0 "JFIF\0"
};
JpegLayout readJpegLayout(const std::vector<uint8_t>& file);

struct JpegImage {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> samples;  // 3 bytes a pixel, RGB or YCbCr as asked
};
JpegImage decodeJpeg(const std::string& path, bool asYCbCr);

// Luma of an RGB colour as the JPEG encoder works it out, unrounded.
double lumaOf(Color c);

// --- The fixture ------------------------------------------------------------------
// A started toy whose working directory is a new empty directory for the test.
class SnapshotTest : public ToyTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Fills the pool (F7), then opens the debounce.
  void fillPool();
  // Opens the debounce, so a debounced key acts in the next pass.
  static void openDebounce() { frameCount = wrapAdd(lastCommandFrame, 100); }
  void emptyDirectory();  // removes everything in the working directory

  std::string dir;  // the test's working directory (absolute)

 private:
  std::string previousDir;
};
