// internal.h - what the platform's own files share: surfaces, the rasteriser,
// the text engine and the hooks every backend implements. The toy's own
// layers never include this file; the platform's tests and benchmarks do.
#pragma once

#include <signal.h>  // Required for: sigset_t

#include <climits>  // Required for: PATH_MAX
#include <cstddef>
#include <cstdint>
#include <cstdio>   // Required for: FILE

#include "platform.h"

// Checks of our own invariants: a failed one is a bug in the toy, never a
// runtime condition. On in Debug and sanitizer builds (BRISOMEL_CHECKS);
// compiled out of the Release build, where some sit in hot loops.
#if BRISOMEL_CHECKS
#define BRISOMEL_ASSERT(condition, message) \
  ((condition) ? void(0) : ::plat::assertFailed(#condition, message, __FILE__, __LINE__))
#else
#define BRISOMEL_ASSERT(condition, message) void(sizeof(condition))
#endif

namespace plat {

// Prints the failed check and its message on stderr and aborts.
[[noreturn]] void assertFailed(const char* condition, const char* message, const char* file, int line);

// --- Surfaces and their deferred work ----------------------------------------------
// A surface's pixels may lag behind what the toy asked of them, in one of two
// ways (its deferred work), and what is known about them is kept in a third:
//  - a deferred clear (clearDeferred): clearDrawTarget only notes the colour,
//    so a clear that is painted over or blended onto never costs a pass;
//  - queued commands: shapes and labels wait in the draw queue (one surface
//    at a time), to be drawn after the deferred clear, band by band;
//  - clean bands (cleanBands, cleanColor): bands of rows known to hold nothing
//    but cleanColor, so a clear skips them and the window does not send them
//    again; every other band is dirty (may hold anything).
// Flushing a surface carries out its deferred work: the clear, then the queue.
// THE RULE: pixels are read or written only through findSurface or
// drawTarget, which flush the surface and then mark every band dirty
// (whoever holds the pixels may change any of them); or by the code that
// keeps the marks itself: draw_queue.cpp, which owns them, and flipScreen's
// debug text, which marks its own rows dirty.
//
// A copy of a Surface is a view of the same pixels, made to clip drawing to
// some of its rows (clipTop, clipBottom): the deferred work and the clean-band
// marks stay the original's, and a copy's changes to them are lost.
constexpr int32_t bandCapacity = 64;  // bands a surface has at most: the bits of Surface::cleanBands

struct Surface {
  Color* pixels = nullptr;  // width * height, row-major; owned by the surface table
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
  // Drawing touches only rows clipTop .. clipBottom - 1 (and never past the
  // last row): the draw queue renders a surface one band of rows at a time.
  int32_t clipTop = 0;
  int32_t clipBottom = INT32_MAX;
  // Deferred work and what is known (see above).
  bool clearDeferred = false;
  Color deferredClearColor = 0;
  uint64_t cleanBands = 0;  // bit b: band b (bandRowsOf rows) is clean
  Color cleanColor = 0;
};

// The first pixel of row y of s.
inline Color* rowStart(const Surface& s, int64_t y) { return s.pixels + y * static_cast<int64_t>(s.width); }

inline int32_t firstDrawRow(const Surface& s) { return s.clipTop; }
inline int32_t endDrawRow(const Surface& s) { return s.clipBottom < s.height ? s.clipBottom : s.height; }

// Memory for what every pass walks through (surfaces, the draw queue, the
// glyph caches), starting on a cache line as a window's framebuffer does, so
// rows and records never straddle one more line than they must. (Asking for
// huge pages as well showed no steadier pass and cost 5 MB of resident
// memory, and faulted in 2 MiB at a time at start-up.) free() frees it; null
// when out of memory.
constexpr size_t cacheLineBytes = 64;
void* allocateLarge(size_t bytes);

// The surface flushed, with every band marked dirty.
Surface* findSurface(int32_t handle);  // backBuffer or a made surface; null if unknown
Surface* drawTarget();                 // the current target; null before initPlatform
// The current target with its deferred work as it stands (not flushed, its
// marks kept), for a save, which copies that work or flushes it itself.
Surface* drawTargetAsIs();

// Settings recorded before initPlatform and read by the backends.
struct WindowSettings {
  const char* title = "";
  int32_t width = 640;
  int32_t height = 480;
  int32_t iconId = 0;
  double xRate = 1.0;
  double yRate = 1.0;
};
const WindowSettings& windowSettings();

// --- Quit signals (signals.cpp) -------------------------------------------------------
// SIGHUP, SIGINT and SIGTERM, where they were left at their default, only
// mark a quit while the platform runs: the toy ends as if its window were closed.
// SIGXFSZ is ignored meanwhile: a file size limit fails a save's write instead.
void catchQuitSignals();      // initPlatform, before the backend starts
void restoreQuitSignals();    // endPlatform, or a start that failed
bool quitRequestedBySignal();  // one came since catchQuitSignals
int quitSignalCount();         // how many came since catchQuitSignals
int lastQuitSignal();          // the number of the latest, 0 before the first
sigset_t quitSignalSet();      // the three, for a thread or a wait that blocks them

// --- Rasteriser (drawing/raster.cpp): clipped to the surface, no blending -------------
void rasterCircle(Surface& s, int32_t cx, int32_t cy, int32_t r, Color c, bool fill);
void rasterRectangle(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     Color c, bool fill);
void rasterTriangle(Surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                    int32_t y3, Color c, bool fill);
// What the filled shapes above fill on one row, for working out which shapes
// hide others: the disc's half-width on the row dy from its centre (-1 off
// it), and the columns left..right of the triangle's row y (left > right when
// the row misses it).
int64_t discHalfWidth(int64_t r, int64_t dy);
void triangleRowSpan(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                     int64_t y, int64_t& left, int64_t& right);
void rasterLine(Surface& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color c);
void clearSurface(Surface& s, Color c);
void fillRows(Surface& s, int64_t rowFrom, int64_t rowTo, Color c);  // those of rowFrom .. rowTo - 1 it has
void blendSurface(Surface& dst, const Surface& src, int32_t x, int32_t y);
// clearSurface(dst, clear) then blendSurface(dst, src, x, y), in one pass that
// does not read dst; on dst's rows rowFrom .. rowTo - 1 only, when given.
void blendOverClear(Surface& dst, const Surface& src, int32_t x, int32_t y, Color clear,
                    int64_t rowFrom = 0, int64_t rowTo = INT64_MAX);

// --- The toy's icon (drawing/icon.cpp) ------------------------------------------------
// Draws the icon over the whole of s, which must be square: the window's 32 px
// icon and the installed menu icons at 16 .. 256 px.
void drawIcon(Surface& s);

// --- Deferred work: deferred clears, the draw queue, clean bands (drawing/draw_queue.cpp) ---
// Shapes and labels for one surface wait in the draw queue until its pixels
// are needed (findSurface and drawTarget flush it), then are drawn band by
// band in the order they came. They are drawn opaque, whatever alpha their
// colour has.
void queueCircle(Surface& s, int32_t cx, int32_t cy, int32_t r, Color c, bool fill);
void queueRectangle(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    Color c, bool fill);
void queueTriangle(Surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                   int32_t y3, Color c, bool fill);
void queueLabel(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length, Color c);
void deferClear(Surface& s, Color c);  // discards what s has queued; s is cleared when flushed
bool hasQueued(const Surface& s);       // shapes or labels wait for s
int32_t bandRowsOf(const Surface& s);   // rows in each band of s (cleanBands' unit)
void markRowsDirty(Surface& s, int64_t top, int64_t bottom);  // rows top..bottom were drawn on
void discardQueue(const Surface& s);    // forgets what s has queued, drawing none of it
// Carries out s's deferred work: its deferred clear, then what it has queued,
// keeping the clean marks true. For code that reads s, or keeps the marks itself.
void flushSurface(Surface& s);
// Lays src at (x, y) over dst, whose clear is deferred (and nothing queued),
// clearing and blending in one pass that never reads dst's old pixels. At
// (0, 0), when src is a deferred clear and opaque shapes of dst's size, its
// queued shapes are drawn straight onto dst and stay queued for src.
void blendOverDeferredClear(Surface& dst, Surface& src, int32_t x, int32_t y);
// A surface's picture as its deferred work describes it, copied so that the
// save worker draws it instead of the pass: a deferred clear, then shapes and
// labels of number letters (the canvas of a frame).
struct QueuedPicture;
QueuedPicture* makeQueuedPicture();  // null when out of memory
void freeQueuedPicture(QueuedPicture* p);
// Copies s's picture into p when it is all deferred work of that kind and r
// is the whole of s; false (p unchanged) otherwise.
bool copyQueuedPicture(const Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       QueuedPicture& p);
// Draws p onto `onto`, which is as large as the surface it was copied from.
// Any one thread at a time; reads nothing the pass changes.
void drawQueuedPicture(QueuedPicture& p, Surface& onto);

// --- Text (text/: fonts.cpp, letters.cpp, glyph_blits.cpp, debug_text.cpp) ------------
// Text drawn at y touches rows y - 1 .. y - 2 + textCellRows (its black edge included).
constexpr int32_t textCellRows = 18;
// A letter drawn with its pen at x touches columns x - 1 .. x + letterColumnsPastPen
// (its edge included; its fill keeps to x .. x + letterColumnsPastPen - 1).
constexpr int32_t letterColumns = 32;
constexpr int32_t letterColumnsPastPen = letterColumns - 2;
enum class TextStyle { Label, Debug };  // Label: bold black; Debug: white with black edge
// The face is checked to draw each letter of lettersDrawn (UTF-8): false with
// one line on stderr when no Japanese face is found, or when the face found
// cannot be read or draws one of them empty (the line names its file).
bool openFonts();
extern const char lettersDrawn[];
void closeFonts();
// Another library in the process uses fontconfig too (libdecor's title-bar
// plugin, through pango): closeFonts leaves fontconfig running from then on,
// since finishing it under that library's caches aborts the process.
void shareFontconfig();
// How glyph bits are blitted to pixels: with AVX-512 or AVX2 masked stores,
// or bit by bit in portable code. openFonts picks the fastest the CPU has;
// tests force each one it has to compare their pixels (false when the CPU or
// this build lacks it).
enum class GlyphBlit { Portable, Avx2, Avx512 };
bool forceGlyphBlit(GlyphBlit blit);
// Draws UTF-8 text with its top-left corner at (x, y); returns the pen advance.
int32_t drawText(Surface& s, int32_t x, int32_t y, const char* utf8, int32_t length,
                 TextStyle style, Color color);
// Every letter of the label is a number letter (numberLetters): their glyphs
// are made at start-up and never change, so another thread may draw it.
bool labelOfNumberLetters(const char* utf8, int32_t length);
// The least and greatest pen offsets (from x) at which drawText would put a
// letter of the text; its pixels lie within columns
// x + least - 1 .. x + greatest + letterColumnsPastPen.
void textPenRange(const char* utf8, int32_t length, TextStyle style, int64_t& least, int64_t& greatest);
void resetDebugText();             // drops every line and the "text added" mark
void appendDebugText(const char* utf8, int32_t length, int32_t screenWidth, int32_t maxLines);
void drawDebugText(Surface& s);    // when text was added since the last reset
int32_t debugLineCount();          // lines in the list, the current one included
// Copies line k's characters into out (at most capacity); returns their number.
int32_t debugLineText(int32_t k, uint32_t* out, int32_t capacity);

// printf-like formatting of "%d" (and "%%") into out; never allocates (common.cpp).
int32_t formatInts(char* out, int32_t capacity, const char* format, const int32_t* args,
                   int32_t argCount);

// --- Choosing how the window presents (desktop/present_path.cpp) ----------------------
// Gpu: an SDL renderer shows the back buffer through a streaming texture,
// locked to vsync. Framebuffer: the back buffer lives in the window's own
// framebuffer memory and one call presents it. A GPU that is really a
// software rasteriser costs several times the drawing itself, so it loses.
enum class PresentPath { Gpu, Framebuffer };
struct PresentChoice {
  PresentPath first = PresentPath::Framebuffer;  // tried first
  PresentPath second = PresentPath::Gpu;         // tried when the first does not start
  bool forced = false;                           // the user's setting decided
  bool unknownSetting = false;                   // a setting that names no path (ignored)
};
// The OpenGL renderer string names a software rasteriser (llvmpipe, softpipe, swrast...).
bool isSoftwareRenderer(const char* glRenderer);
// setting: BRISOMEL_PRESENT ("gpu", "framebuffer"; null or "auto": guess);
// glRenderer: the display's OpenGL renderer string, null when it has no OpenGL.
PresentChoice choosePresentPaths(const char* setting, const char* glRenderer);

// --- What every way of presenting follows (desktop/present_path.cpp) ------------------
// Rows top .. top + rows - 1 of a picture, whole width.
struct RowRange {
  int32_t top = 0;
  int32_t rows = 0;
};
// The back buffer's clean-band marks when it was last shown: a band clean
// then and now, in the same colour, is on the screen already.
struct ShownBands {
  uint64_t cleanBands = 0;
  Color cleanColor = 0;
};
// The rows of back that may differ from what the window shows, merged into
// as few ranges as touch; remembers back's marks in shown. Returns the count.
int32_t changedRows(const Surface& back, ShownBands& shown, RowRange (&out)[bandCapacity]);

// Where a picture goes in a window of another size: whole, scaled to fit with
// its aspect kept, centred (the border is the window's background).
struct PictureRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};
PictureRect fitPicture(int32_t pictureWidth, int32_t pictureHeight, int32_t windowWidth, int32_t windowHeight);
// Window pixel (x, y) as a picture pixel, for a picture of pictureWidth x
// pictureHeight placed at `at`; beyond the picture it goes on past its edges.
void windowToPicture(const PictureRect& at, int32_t pictureWidth, int32_t pictureHeight, int32_t& x,
                     int32_t& y);

// Pacing the passes to the display's refresh when presenting does not wait.
struct Pacer {
  int64_t periodNs = 1000000000 / 60;
  int64_t deadlineNs = 0;     // the slot of the last present; 0: none yet
  int64_t lastPresentNs = 0;  // when the last present returned; 0: none yet
  int32_t quickPresents = 0;  // presents that came back far sooner than a refresh
  bool selfPaced = false;
};
constexpr int64_t catchUpRefreshes = 6;  // 0.1 s at 60 Hz
// When the next present is due, given the time now. A pass that came late
// (the machine was busy) is made up by the next ones, which are then due at
// once, so the dots, which move by the pass, keep their speed; after a stall
// of more than catchUpRefreshes the slots start again from now.
int64_t nextPresentSlot(Pacer& pacer, int64_t nowNs);
// After a present returned at nowNs: presents that keep coming back far
// sooner than a refresh do not wait for the display, and the passes pace
// themselves from then on.
void notePresent(Pacer& pacer, int64_t nowNs);
// The passes stood still (the window was in the background): slots start anew.
void restartPacing(Pacer& pacer);

// --- Frames of a presenter's own (desktop/present_rows.cpp) ---------------------------
// A presenter that shows copies of the back buffer (frames the display reads)
// copies into each frame only the rows it lacks.
// The union of two lists of row ranges, each sorted and disjoint: sorted,
// merged where ranges overlap or touch, empty ranges dropped. Writes at most
// aCount + bCount ranges to out; returns their count.
int32_t uniteRows(const RowRange* a, int32_t aCount, const RowRange* b, int32_t bCount, RowRange* out);
// Of the rows `rows` (sorted, disjoint) of two pictures `width` pixels wide,
// those that differ, merged where they touch; past bandCapacity ranges the
// last one grows to take the rest. Returns the count.
int32_t keepDifferingRows(const Color* a, const Color* b, int32_t width, const RowRange* rows, int32_t count,
                          RowRange (&out)[bandCapacity]);
// The window rows that show picture rows `rows`, for a picture pictureHeight
// rows tall placed at `at` (the row mapping of windowToPicture).
RowRange windowRowsShowing(const RowRange& rows, const PictureRect& at, int32_t pictureHeight);
// Writes rows rowFrom .. rowTo - 1 of a window windowWidth pixels wide (rows
// packed, no padding): inside `at` the picture scaled to it, each window
// pixel the picture pixel windowToPicture names; border elsewhere.
void drawFittedRows(const Surface& picture, Color* window, int32_t windowWidth, const PictureRect& at,
                    int32_t rowFrom, int32_t rowTo, Color border);

// --- Saving pictures (saving/) --------------------------------------------------------
// SaveDrawScreen copies the rectangle in the pass and hands the copy to the
// save worker (save_queue.cpp), a thread of the platform's own, which finds
// where the picture goes, encodes it and writes it. Everything the worker
// reads travels with the save: the pixels, their order, the name.
constexpr size_t saveReasonCapacity = 256;

// Why a save failed: its kind, and the text of the one line on stderr.
struct FailureRecord {
  SaveFailure kind = SaveFailure::None;
  char reason[saveReasonCapacity] = "";
  int savedErrno = 0;  // errno when a library reported its error; 0 if none
};
void noteFailure(FailureRecord& f, SaveFailure kind, const char* text);
void noteSystemFailure(FailureRecord& f, int error);          // a failed call's errno
void noteLibraryFailure(FailureRecord& f, const char* message);  // with savedErrno's reason, if any

// A save taken in a pass: the picture of that moment (its own pixels, rows
// packed), the pixel order they were taken in, and where it goes.
struct SaveJob {
  Surface picture;
  PixelOrder order = PixelOrder::Rgba;
  ImageFormat format = ImageFormat::Png;
  int32_t quality = 100;
  int64_t sequence = 0;  // SaveDrawScreen's calls numbered in the order they were made
  char name[PATH_MAX] = "";
};

// The destination (save_path.cpp): the name with its symbolic links followed
// (only our own user's and root's: another user's link is itself the file to
// replace), and whether the file found there may be replaced.
struct SaveDestination {
  char path[PATH_MAX] = "";
};
bool findDestination(const char* name, SaveDestination& d, FailureRecord& f);
bool mayReplace(const char* path, FailureRecord& f);
int directoryLength(const char* path);  // characters up to and including the last '/'

// Writing (save_file.cpp): into a temporary file beside path, synced and
// renamed over it, the directory synced; where the directory allows no new
// file, encoded into memory and written in place once the file has room.
bool writePicture(const char* path, const SaveJob& job, FailureRecord& f);

// The encoders (encoders.cpp): picture's rows as a baseline JPEG at quality,
// or as an 8-bit PNG (RGBA when picture.hasAlpha, else RGB), into file.
// Neither reads any platform state; only libjpeg and libpng allocate.
bool encodePicture(FILE* file, const Surface& picture, PixelOrder order, ImageFormat format,
                   int32_t quality, FailureRecord& f);

// The worker and its slots (save_queue.cpp). takeSave fills a slot (a plain
// Surface: job.picture) with rectangle r of source and hands it, with how's
// order, format, quality, sequence and name, to the worker; false with f
// filled when no slot could be made. A source whose picture is its deferred
// work (the canvas of a frame) is copied as that work and drawn by the worker
// (copyQueuedPicture); any other is flushed and its pixels copied. The slot is
// the one of a save of the same name not started yet (which is then never
// written), else a free one; it waits for the save being written only when
// saves of more names than the toy's two are waiting. The slots' buffers,
// screenPixels each, are made at the first save and kept until finishSaves,
// so a pass that saves allocates nothing after the first.
struct SaveRect {
  int32_t left, top, right, bottom;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
};
bool takeSave(Surface& source, const SaveRect& r, int64_t screenPixels, const SaveJob& how,
              FailureRecord& f);
void waitForSaves();   // every save taken so far is written (or has failed)
void holdSaves(bool held);  // while held the worker starts no save (headlessHoldSaves)
// Waits, then ends the worker and frees the slots (endPlatform). A second
// quit signal, wherever it falls (or one during the wait, after a close),
// abandons the saves in flight and exits the process with 128 + its number.
void finishSaves();
// The worker's temporary file (save_file.cpp), for the end to remove should
// it abandon the save: `making` while it is being created under that name,
// then false; "" once it is renamed or removed.
void noteTempFile(const char* path, bool making);
// What the worker does with a save (image_file.cpp): writes it, and on a
// failure prints its line; records its kind for lastSaveFailure.
void carryOutSave(const SaveJob& job);

// --- Backend hooks (desktop/desktop_backend.cpp or headless/headless_backend.cpp) -----
// The order common.cpp calls them in: backendPrepare, then backendOpen (and
// backendSeed once it succeeded); while running, once a pass backendPump and
// backendPresent, and the input hooks whenever the toy reads input;
// backendCanMakeSurface at each makeSurface; backendClose last (also after a
// failed start, by backendOpen itself).
// Where the back buffer lives: memory the backend gives (the window's own
// framebuffer: width * height pixels, no row padding, valid until backendClose
// or moveBackBuffer), or null for memory of the platform's own; and the byte
// order its pixels take, which every surface and colour then follows.
struct BackBufferMemory {
  Color* pixels = nullptr;
  PixelOrder order = PixelOrder::Rgba;
};
void backendPrepare();                    // first of all: starts what can run while the fonts load
bool backendOpen(BackBufferMemory& backMemory);  // false with one line on stderr
// For the backend, when the memory it gave is about to go away (the window's
// framebuffer is remade): copies the back buffer's pixels to `pixels` (the
// backend's, width * height) and draws there from then on.
void moveBackBuffer(Color* pixels);
void backendClose();
int32_t backendPump();              // 0 go on, -1 quit
void backendPresent(const Surface& back);
void backendReadKeys(uint8_t* keys);  // keyCount entries
int32_t backendMouseButtons();
void backendPointer(int32_t* x, int32_t* y);
uint64_t backendSeed();             // the random generator's seed at start-up
bool backendCanMakeSurface();       // false makes makeSurface fail (headless switch)

// --- The desktop's rules (desktop/desktop_rules.cpp) ----------------------------------
// Which half of the desktop backend the environment chooses: SDL_VIDEODRIVER
// (its first name: "wayland" is ours, any other SDL's), else DISPLAY (X11
// through SDL) before WAYLAND_DISPLAY (native); X11 when neither is set (SDL
// then says there is no display). Unset and empty are the same.
enum class DesktopKind { X11, Wayland };
DesktopKind chooseDesktop(const char* videoDriver, const char* x11Display, const char* waylandDisplay);
// The PC set-1 scan code (platform.h's ScanCode) of a Linux evdev key code,
// as a Wayland keyboard sends them; 0 for a key the toy has no code for.
uint8_t scanCodeOfEvdev(uint32_t evdevCode);

}  // namespace plat
