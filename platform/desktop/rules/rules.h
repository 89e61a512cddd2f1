// rules.h - the desktop's rules, as pure functions the X11 half (x11/), the
// Wayland half (wayland/), the chooser and the unit tests share: which half
// the environment names, the scale the frame is drawn at, the key tables,
// taps between passes, which way of presenting, which rows changed, where the
// picture sits and where the pointer points in it, pacing, the frame loop's
// priority. No window, no display, no call into any OS library: only the
// surfaces floor below (Surface, Color, deviceEdge) and the key codes of
// platform.h.
//
//   desktop_rules.cpp   which half the environment names, the screen's scale, the seed
//   key_codes.cpp       the key tables of both halves (Linux builds: SDL's and evdev's numbering)
//   taps.cpp            presses between two passes, held for one pass
//   present_path.cpp    presenting's and pacing's rules, the pointer's map
//   present_rows.cpp    rows a presenter's own frames lack
//   priority_rules.cpp  which nice the frame loop sets or asks for (Linux builds)
//
// Three kinds of pixel, and one name for each ratio between them:
//   picture pixels  the toy's own 1280 x 960 (or the size it set up);
//   logical pixels  the window's size as the desktop counts it (on X11 the
//                   window's own pixels, which are device pixels);
//   device pixels   the screen's, which the frame is drawn in.
// devicePerLogical is the desktop's scale (a Wayland output's or its
// fraction, Xft.dpi / 96, BRISOMEL_SCALE); logicalPerPicture the fit of the
// picture in the window; devicePerPicture their product, the ratio every
// surface is drawn at (Surface::devicePerPicture).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/surfaces/surfaces.h"

namespace plat {

// --- The seed (desktop_rules.cpp) --------------------------------------------------------
// BRISOMEL_SEED's value (a decimal number) gives the same dots again, run
// after run; unset, empty or no number, the time of day in milliseconds.
uint64_t seedFrom(const char* setting, uint64_t millisecondsNow);

// --- Which half (desktop_rules.cpp) ------------------------------------------------------
// Which half of the desktop backend the environment chooses, as GTK and Qt
// programs do: the user's BRISOMEL_DESKTOP ("x11" or "wayland"), else
// SDL_VIDEODRIVER (its first name: "wayland" is ours, any other SDL's), else
// native Wayland wherever WAYLAND_DISPLAY names a compositor, DISPLAY or not
// (a Wayland desktop names its XWayland too), else X11 (SDL says so when
// DISPLAY is unset as well). Unset and empty are the same; a BRISOMEL_DESKTOP
// naming neither half is ignored (unknownSetting: the caller says so).
enum class DesktopKind { X11, Wayland };
struct DesktopChoice {
  DesktopKind kind = DesktopKind::X11;
  bool unknownSetting = false;
};
DesktopChoice chooseDesktop(const char* desktopSetting, const char* videoDriver, const char* waylandDisplay);

// --- Reading the scale settings (desktop_rules.cpp) -------------------------------------
// Every scale setting (BRISOMEL_SCALE, GDK_SCALE, Xft.dpi) is read one way:
// optional blanks (spaces, tabs, a line's \r and \n) either side of a plain
// decimal, "2", "1.25", ".5", "-1" (no plus, exponent, hex, infinity or NaN;
// GDK_SCALE whole). A number out of the setting's range is clamped to it, and
// said; zero, a negative number or no number is ignored, and said. Whatever
// of a setting is echoed is escaped and cut (escapeSetting).
enum class SettingVerdict { Unset, Taken, Clamped, NotAboveZero, NoNumber, NotWhole };
struct SettingRead {
  SettingVerdict verdict = SettingVerdict::Unset;
  double value = 0.0;  // when Taken or Clamped: the number, clamped
};
struct SettingRule {
  const char* name;
  double least, most;  // the range it is clamped to
  bool whole;          // whole numbers only
};
inline constexpr SettingRule brisomelScaleRule{"BRISOMEL_SCALE", 0.5, 4.0, false};
inline constexpr SettingRule gdkScaleRule{"GDK_SCALE", 1.0, 4.0, true};
inline constexpr SettingRule xftDpiRule{"Xft.dpi", 48.0, 384.0, false};  // 0.5 .. 4 times 96
SettingRead readSetting(const SettingRule& rule, const char* begin, const char* end);
SettingRead readSetting(const SettingRule& rule, const char* text);  // null: unset
// A setting's text as a message echoes it: control characters as \xNN, at
// most settingEchoLength characters (the last three "..." where it was cut).
constexpr size_t settingEchoLength = 40;
struct SettingEcho {
  char text[settingEchoLength + 1] = "";
};
SettingEcho escapeSetting(const char* begin, const char* end);
SettingEcho escapeSetting(const char* text);  // NUL-terminated, or null
// The line (no "brisomel: ", no newline) that says what became of a setting
// read as `read` from text begin .. end; false (and "") when it was taken as
// it stands or not set.
bool settingLine(const SettingRule& rule, const char* begin, const char* end, const SettingRead& read, char* out,
                 size_t size);
// --- The screen's scale (desktop_rules.cpp) ---------------------------------------------
// The scale the frame is drawn at on the desktop's screen: the user's
// BRISOMEL_SCALE where it is taken (clamped to 0.5 .. 4), else the
// desktop's own (a Wayland output's, an X11 desktop's Xft.dpi / 96 or
// GDK_SCALE). What became of the setting is in `setting` (the caller says it).
struct ScaleChoice {
  double devicePerLogical = 1.0;
  bool fromUser = false;
  SettingRead setting;
};
ScaleChoice chooseDevicePerLogical(const char* userSetting, double desktopDevicePerLogical);
// An X11 desktop's own scale, as GTK and Qt programs read it: GDK_SCALE where
// it is taken, else the resource database's Xft.dpi / 96 (the root window's
// RESOURCE_MANAGER text, "Xft.dpi:\t192" as xrdb puts it; the last such line
// that gives a number), else 1. What became of each is kept for the caller to
// say: Xft.dpi's of its last line, whose value text is xftDpiText .. xftDpiEnd.
struct X11Scale {
  double devicePerLogical = 1.0;
  SettingRead gdkScale;
  SettingRead xftDpi;
  const char* xftDpiText = nullptr;
  const char* xftDpiEnd = nullptr;
};
X11Scale x11DevicePerLogical(const char* gdkScale, const char* resourceDatabase);

// A Wayland surface without a viewport takes an integer buffer scale: the
// scale chosen to the nearest integer, halves rounded up, at least 1 (1.5
// is 2, 1.25 is 1, 0.5 is 1).
int32_t integerBufferScale(double devicePerLogical);

// An output's own fraction where the compositor offers no fractional-scale
// protocol: its mode's width over its logical width (xdg-output), where that
// lies between its integer scale and the one below, as a compositor that
// rounds its fraction up for clients says it (sway at 1.5: 2400 over 1600,
// scale 2). 0 elsewhere (within 1 %): at the integer scale itself, where the
// logical size is the mode's (mutter's layout in device pixels), or where a
// width is not known.
double fractionOfOutput(int32_t modeWidth, int32_t logicalWidth, int32_t integerScale);

// --- The window within its screen (desktop_rules.cpp) ----------------------------------
// The window's size where it would not fit the room the screen has for it
// (the work area of its monitor less the manager's frame; 0: unknown): the
// largest size within the room with the picture's aspect. Where it fits it
// keeps the size it wants (fitted false).
struct WindowFit {
  int32_t width = 0;
  int32_t height = 0;
  bool fitted = false;  // made smaller than it wanted
};
WindowFit fitWindowToRoom(int32_t wantedWidth, int32_t wantedHeight, int32_t pictureWidth, int32_t pictureHeight,
                          int32_t roomWidth, int32_t roomHeight);

// --- The cursor at the screen's scale (desktop_rules.cpp) -------------------------------
// The theme's cursor is loaded at its size (XCURSOR_SIZE, read as the scale
// settings are, whole, clamped to 8 .. 256; else 24) times the scale, to the
// nearest pixel, and shown 1 : 1 on the screen's pixels.
int32_t cursorLoadSize(const char* sizeSetting, double devicePerLogical);
// How an image of the theme (the size it gave, perhaps not the one asked
// for) goes on the cursor's surface: at an integer scale that divides it,
// through its buffer scale; else, where a viewport is offered, through it
// (the destination the image's size over the scale); else it cannot be shown
// at that scale (shown false: the caller loads the scale-1 cursor).
struct CursorMapping {
  int32_t bufferScale = 1;
  int32_t destinationWidth = -1;  // the viewport's, logical pixels; -1: no viewport
  int32_t destinationHeight = -1;
  int32_t hotspotX = 0;  // surface-local (logical) pixels
  int32_t hotspotY = 0;
  bool shown = true;
};
CursorMapping mapCursorImage(int32_t width, int32_t height, int32_t hotspotX, int32_t hotspotY,
                             double devicePerLogical, bool viewportOffered);

// --- Key codes (key_codes.cpp) -----------------------------------------------------------
// The PC set-1 scan code (platform.h's ScanCode) of a key as each half hears
// it: an SDL scancode (X11) or a Linux evdev key code (a Wayland keyboard);
// 0 for a key the toy has no code for. Both tables list the same keys.
uint8_t scanCodeOfSdl(int32_t sdlScancode);
uint8_t scanCodeOfEvdev(uint32_t evdevCode);

// --- Taps (taps.cpp) ---------------------------------------------------------------------
// A key or button pressed and let go between two passes counts as held for
// exactly one pass; one held across passes reads as it always did. Each half
// notes presses as its events arrive, latches them at the end of each pump,
// and adds the latched ones to what is held when the pass reads its input.
struct Presses {
  uint8_t pendingKeys[keyCount] = {};  // pressed since the last pump ended
  uint8_t tappedKeys[keyCount] = {};   // pressed before this pass's pump ended: held for this pass
  int32_t pendingButtons = 0;          // bit 1 left, 2 right, 4 middle
  int32_t tappedButtons = 0;
};
void notePress(Presses& p, uint8_t code);         // code: the PC set-1 code, 0 = none
void noteButtonPress(Presses& p, int32_t bit);
void latchPresses(Presses& p);                    // last in each pump
void addTappedKeys(const Presses& p, uint8_t* keys);  // keys[code] |= tapped
int32_t withTappedButtons(const Presses& p, int32_t held);

// --- Choosing how the window presents (present_path.cpp) ---------------------------------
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

// --- What every way of presenting follows (present_path.cpp) -----------------------------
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

// A window of another size than the picture shows the frame drawn at the
// scale that fills it with the picture's aspect kept (the platform draws it
// at the backend's devicePerPicture), centred, the rest of the window its white
// border. A window of no size yet has scale 1.
double logicalPerPictureToFit(int32_t pictureWidth, int32_t pictureHeight, int32_t windowWidth, int32_t windowHeight);
// Where a frame of frameWidth x frameHeight device pixels goes in the window:
// centred as it is where it fits; scaled down to fit, aspect kept, where it
// does not (a frame drawn before the window shrank, until the next pass).
struct PictureRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};
PictureRect placePicture(int32_t frameWidth, int32_t frameHeight, int32_t windowWidth, int32_t windowHeight);
// The picture pixel whose device pixels (at `devicePerPicture`: deviceEdge) hold device
// pixel d, counted from the picture's left or top edge; beyond the picture it
// goes on past its edges.
int32_t pictureOfDevice(double devicePerPicture, int64_t d);
// Window pixel (x, y) as the picture pixel under it, for a picture drawn at
// `devicePerPicture` and placed at `at`.
void windowToPicture(const PictureRect& at, double devicePerPicture, int32_t& x, int32_t& y);
// The pointer at window pixel (x, y), in a window windowWidth x windowHeight
// that shows the picture at its fit (logicalPerPictureToFit, centred), as the picture pixel
// under it; both halves map it so.
void pointerToPicture(int32_t windowWidth, int32_t windowHeight, int32_t pictureWidth, int32_t pictureHeight,
                      int32_t& x, int32_t& y);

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

// --- Frames of a presenter's own (present_rows.cpp) --------------------------------------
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

// --- The frame loop's priority (priority_rules.cpp) -------------------------------------
// The nice the loop sets itself when it may: what the broker grants by
// default, and where the measurements in priority.cpp were taken.
constexpr int32_t raisedNice = -11;
// BRISOMEL_PRIORITY: "normal" leaves the priority alone; unset or anything
// else asks for the raise.
bool priorityLeftAlone(const char* setting);
// The least nice at or above `wanted` that RLIMIT_NICE's soft limit `limit`
// lets an unprivileged thread set (the limit allows down to 20 - limit);
// `current` when that is no lower than current.
int32_t niceWithinLimit(int32_t wanted, int32_t current, uint64_t limit);
// The nice to ask the broker for: its least (MinNiceLevel), when that is
// lower than current; current (ask nothing) otherwise.
int32_t niceToAskBroker(int32_t minNiceLevel, int32_t current);

}  // namespace plat
