// platform.h - the one layer through which the toy reaches the outside world.
//
// Window, frame presenting, drawing, text, input, random numbers and image
// files all go through the functions below. They run on one contract with a
// backend (backend/backend.h), of which the linked library gives one: the
// desktop library (an SDL2 window on X11, or our own client on native
// Wayland, picked from the environment) or the headless one (in-memory
// surfaces, scripted input, seeded random; see headless/headless.h). The
// docs/ARCHITECTURE.md ("The platform's floors") shows how the layer is built.
//
// Handles are signed 32-bit ints; -1 means failure, backBuffer (-2) names the
// window's back buffer. Surfaces are arrays of 32-bit pixels in memory, in the
// byte order of the display's framebuffer (see PixelOrder), so the window can
// show the back buffer without converting it. Every shape and letter replaces
// the pixels it covers at alpha 255 (no blending) and is clipped to the target
// surface.
//
// Call everything from the main loop's thread. The platform has one thread of
// its own, the save worker, which writes the saved pictures beside the frame
// loop; it reads nothing but the copies SaveDrawScreen hands it.
#pragma once

#include <cstdint>

// A pixel as the surfaces hold it: red, green and blue in the bytes that the
// pixel order gives them, alpha always in the top byte. Make colours with
// makeColor, which follows the order that initPlatform chose.
using Color = uint32_t;
enum class PixelOrder {
  Rgba,  // R | G << 8 | B << 16 | A << 24: bytes R, G, B, A in memory
  Bgra,  // B | G << 8 | R << 16 | A << 24: bytes B, G, R, A (X11's usual framebuffer)
};

constexpr int32_t backBuffer = -2;     // target code of the window's back buffer
constexpr int32_t invalidHandle = -1;  // a failed handle

// --- Start-up settings (recorded before initPlatform) ------------------------------------
int32_t setWindowIcon(int32_t iconId);                         // 0 = default icon
int32_t ChangeWindowMode(int32_t windowed);                    // 1 = a window
int32_t setWindowScale(double xRate, double yRate);            // yRate <= 0: same as x
int32_t setWindowTitle(const char* text);                      // caption, UTF-8
int32_t setScreenMode(int32_t width, int32_t height, int32_t colorBits, int32_t refreshRate);

// --- Life cycle --------------------------------------------------------------------------
int32_t initPlatform();   // 0 ready, -1 failed (one line on stderr says why)
int32_t pumpMessages();   // 0 go on, -1 closed; blocks while inactive or minimised
                          // (SIGHUP, SIGINT, SIGTERM: -1 as if closed)
int32_t endPlatform();    // frees every surface and the window

// --- Surfaces and colours ----------------------------------------------------------------
int32_t makeSurface(int32_t width, int32_t height, int32_t withAlpha);  // handle or -1
int32_t setClearColor(int32_t red, int32_t green, int32_t blue);
Color makeColor(int32_t red, int32_t green, int32_t blue);   // low 8 bits of each count, opaque
PixelOrder pixelOrder();   // the surfaces' byte order (Rgba until initPlatform picks one)
int32_t randomInt(int32_t n);                                 // 0..n inclusive, even spread

// --- Drawing (onto the current draw target) ----------------------------------------------
int32_t setDrawTarget(int32_t target);   // backBuffer or a surface handle; -1 if unknown
int32_t clearDrawTarget();               // whole target = clear colour at alpha 0
int32_t drawCircle(int32_t x, int32_t y, int32_t radius, Color color, int32_t fill);
int32_t drawRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, Color color,
                      int32_t fill);     // right and bottom exclusive
int32_t drawTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                     Color color, int32_t fill);
// Label text: printf-style "%d" conversions take a then b; top-left at (x, y).
int32_t drawFormattedText(int32_t x, int32_t y, Color color, const char* format, int32_t a,
                          int32_t b);
// Lays a surface over the target at (x, y), blended by the surface's alpha.
int32_t drawSurface(int32_t x, int32_t y, int32_t surface, int32_t transparent);
// Draws the debug text added since the last clear onto the target, then presents the back buffer.
// Paced to one frame per display refresh. The back buffer keeps its pixels.
int32_t flipScreen();

// --- Debug text (the help overlay) -------------------------------------------------------
int32_t clearDebugText();
int32_t addDebugText(const char* format, int32_t value);  // UTF-8, one "%d" at most

// --- Input -------------------------------------------------------------------------------
constexpr int keyCount = 256;
// Key codes: a key's PC scan code (set 1), one byte. A key whose set-1 code
// has the E0 prefix takes its second byte plus 0x80 (Right Ctrl, E0 1D, is
// 0x9D). The toy's commands use a few; the desktop backend maps every key
// it knows to these names.
enum ScanCode : uint8_t {
  keyEscape = 0x01, key1 = 0x02, key2 = 0x03, key3 = 0x04, key4 = 0x05, key5 = 0x06, key6 = 0x07,
  key7 = 0x08, key8 = 0x09, key9 = 0x0A, key0 = 0x0B, keyMinus = 0x0C, keyEquals = 0x0D,
  keyBackspace = 0x0E, keyTab = 0x0F, keyQ = 0x10, keyW = 0x11, keyE = 0x12, keyR = 0x13,
  keyT = 0x14, keyY = 0x15, keyU = 0x16, keyI = 0x17, keyO = 0x18, keyP = 0x19,
  keyLeftBracket = 0x1A, keyRightBracket = 0x1B, keyReturn = 0x1C, keyLeftCtrl = 0x1D, keyA = 0x1E,
  keyS = 0x1F, keyD = 0x20, keyF = 0x21, keyG = 0x22, keyH = 0x23, keyJ = 0x24, keyK = 0x25,
  keyL = 0x26, keySemicolon = 0x27, keyApostrophe = 0x28, keyGrave = 0x29, keyLeftShift = 0x2A,
  keyBackslash = 0x2B, keyZ = 0x2C, keyX = 0x2D, keyC = 0x2E, keyV = 0x2F, keyB = 0x30,
  keyN = 0x31, keyM = 0x32, keyComma = 0x33, keyPeriod = 0x34, keySlash = 0x35,
  keyRightShift = 0x36, keyPadMultiply = 0x37, keyLeftAlt = 0x38, keySpace = 0x39,
  keyCapsLock = 0x3A, keyF1 = 0x3B, keyF2 = 0x3C, keyF3 = 0x3D, keyF4 = 0x3E, keyF5 = 0x3F,
  keyF6 = 0x40, keyF7 = 0x41, keyF8 = 0x42, keyF9 = 0x43, keyF10 = 0x44, keyNumLock = 0x45,
  keyScrollLock = 0x46, keyPad7 = 0x47, keyPad8 = 0x48, keyPad9 = 0x49, keyPadMinus = 0x4A,
  keyPad4 = 0x4B, keyPad5 = 0x4C, keyPad6 = 0x4D, keyPadPlus = 0x4E, keyPad1 = 0x4F,
  keyPad2 = 0x50, keyPad3 = 0x51, keyPad0 = 0x52, keyPadPeriod = 0x53, keyNonUsBackslash = 0x56,
  keyF11 = 0x57, keyF12 = 0x58, keyF13 = 0x64, keyF14 = 0x65, keyF15 = 0x66, keyKatakana = 0x70,
  keyRo = 0x73, keyHenkan = 0x79, keyMuhenkan = 0x7B, keyYen = 0x7D, keyPadEquals = 0x8D,
  keyPreviousTrack = 0x90, keyNextTrack = 0x99, keyPadEnter = 0x9C, keyRightCtrl = 0x9D,
  keyMute = 0xA0, keyCalculator = 0xA1, keyPlayPause = 0xA2, keyMediaStop = 0xA4,
  keyVolumeDown = 0xAE, keyVolumeUp = 0xB0, keyBrowserHome = 0xB2, keyPadComma = 0xB3,
  keyPadDivide = 0xB5, keyPrintScreen = 0xB7, keyRightAlt = 0xB8, keyPause = 0xC5, keyHome = 0xC7,
  keyUp = 0xC8, keyPageUp = 0xC9, keyLeft = 0xCB, keyRight = 0xCD, keyEnd = 0xCF, keyDown = 0xD0,
  keyPageDown = 0xD1, keyInsert = 0xD2, keyDelete = 0xD3, keyLeftSuper = 0xDB,
  keyRightSuper = 0xDC, keyMenu = 0xDD, keyPower = 0xDE, keySleep = 0xDF,
};
// buffer[code] = 1 while the key with that ScanCode is held.
int32_t readKeyStates(uint8_t* buffer);
int32_t readMouseButtons();                  // bit 1 left, 2 right, 4 middle
int32_t readPointer(int32_t* x, int32_t* y);  // client-area pixels, may be outside

// --- Image files -------------------------------------------------------------------------
enum class ImageFormat { Jpeg, Png };
// Saves the rectangle [left, right) x [top, bottom) of the current draw target.
// The pixels are copied at once (later drawing does not change the picture)
// and encoded and written by the platform's save worker, in the order the
// saves were taken. A save of a name still waiting, unstarted, when the name
// is saved again is replaced by the newer picture (its file would be
// overwritten at once): then it is never written and nothing reports on
// it. A save being written finishes. The call never waits for the worker
// while saves of at most two names are waiting; with more it waits for the
// save being written. endPlatform waits for them all (a quit signal during
// that wait abandons them and exits with 128 + its number). The file is
// written beside its final name and renamed over it only when complete, so a
// failed save leaves the previous file untouched. -1 when refused at once
// (not running, no file name, the rectangle off the screen), else 0: the
// save is taken. A failure, at once or in the background, prints one line on
// stderr: "brisomel: cannot save NAME: REASON".
int32_t SaveDrawScreen(int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char* fileName, ImageFormat format, int32_t jpegQuality = 100);
// What stopped a save, whatever words the system has for it.
enum class SaveFailure {
  None,          // the save succeeded
  NotRunning,    // no draw target: the platform is not running
  NoFileName,    // the name is empty or ends in '/'
  OffScreen,     // the rectangle is not on the screen
  NameTooLong,   // the name, a link's target or the temporary file's name
  TooManyLinks,  // more symbolic links in a row than the kernel follows
  NotFound,      // a directory on the way is missing
  IsDirectory,   // a directory has the picture's name
  NoPermission,  // a mode forbids it
  Locked,        // forbidden whatever the mode (an immutable file or directory)
  FileTooLarge,  // the file size limit was reached part-way
  DiskFull,      // the disk or the quota filled part-way
  OutOfMemory,
  Encoder,       // libjpeg or libpng failed with no reason from the system
  System,        // the system refused for another reason
};
// What became of the latest SaveDrawScreen call whose end is known, the
// calls taken in the order they were made: a refused call's kind is known
// at once, a taken save's once it is written (None if it succeeded). A save
// that ends after a later call was refused does not change the value, and a
// save replaced by a newer one of its name never ends. None before the
// first call. So once the saves in flight are waited for (headlessWaitForSaves,
// endPlatform) it is the outcome of the last call made.
SaveFailure lastSaveFailure();

// --- Reading surfaces back (tests, benchmarks) -------------------------------------------
struct SurfaceView {
  const Color* pixels = nullptr;  // row-major, width * height
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
  PixelOrder order = PixelOrder::Rgba;
};
SurfaceView viewSurface(int32_t handle);  // backBuffer or a surface; pixels null if unknown
