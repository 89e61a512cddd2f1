// win32_window.cpp - the backend on Windows (backend.h's record win32Backend):
// a window of a fixed size at the monitor's scale, keys by their PC scan
// code, the mouse in picture pixels, the passes paced to the display
// (win32_present.cpp), and the waits while the window is in the background.
//
// IMPLEMENTS: every member of the contract; the icon resource settings name
// (the toy's icon drawn at start-up where the exe has none);
// per-monitor DPI (v2): the client area is the picture's size times the
// monitor's scale (or BRISOMEL_SCALE's), followed when the window moves to a
// monitor of another scale (WM_DPICHANGED); a window of another size (the
// picture fitted, the pointer mapped back); keys and buttons pressed and let
// go between two passes held for one pass (taps.cpp); the close box, Alt+F4,
// the system menu's Close and the session's end as an ordinary end, and the
// waits ended by a console's Ctrl+C or Ctrl+Break (quit_signals_win32.h).
// LACKS: a fallback (there is no other backend on Windows).
// READS: BRISOMEL_SCALE.
//
// Neither F10 nor a lone Alt puts the window into menu mode: those keys
// stay with the toy. Alt+Space and a click on the title bar's icon still
// open the system menu, and Alt+F4 still closes.
//
// The first frame is shown without waiting for focus. From then on the toy
// stands still while the window is inactive or minimised, asleep in
// WaitMessage. Activation and minimising come as sent messages, which
// WaitMessage handles without returning, so their handlers post a message of
// our own that ends the wait.
#include <windows.h>  // Required for: the window, its messages

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/signals/quit_signals_win32.h"
#include "win32.h"

namespace plat {
namespace {

constexpr wchar_t windowClassName[] = L"BrisomelWindow";
constexpr UINT wakeMessage = WM_APP + 1;  // ends a wait: the window came back
constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr UINT baseDpi = 96;

// The DPI functions of Windows 10 1607 and later, looked up at run time so
// the toy starts on older systems too (at 96 DPI there).
struct DpiFunctions {
  UINT(WINAPI* dpiForWindow)(HWND) = nullptr;
  BOOL(WINAPI* adjustForDpi)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;
};

struct WindowState {
  WindowSettings settings;
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  bool classRegistered = false;
  DpiFunctions dpi;
  const char* scaleSetting = nullptr;  // BRISOMEL_SCALE
  bool quit = false;
  bool active = false;           // WM_ACTIVATE's last word
  bool firstFrameShown = false;  // until then the toy does not wait for focus
  Surface* pumping = nullptr;    // the back buffer while a pump runs (painted from it)
  uint8_t held[keyCount] = {};   // by the toy's key codes
  int32_t buttons = 0;           // bit 1 left, 2 right, 4 middle
  Presses presses;               // keys and buttons pressed since the last pump (taps.cpp)
};

WindowState win;

// --- Keys --------------------------------------------------------------------------------

// The toy's code of a key message: the scan code in lParam's bits 16-23, plus
// 0x80 with the extended bit (24), which is the set-1 E0 prefix. Two keys
// break the rule: Windows gives Num Lock the extended bit and Pause none, the
// other way round from set 1. A message without a scan code (one made by a
// program) takes the one its virtual key has.
uint8_t keyCodeOf(WPARAM virtualKey, LPARAM lParam) {
  auto scan = static_cast<uint32_t>((static_cast<uint64_t>(lParam) >> 16) & 0xFF);
  bool extended = (static_cast<uint64_t>(lParam) >> 24) & 1;
  if (scan == 0) {
    const UINT mapped = MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC_EX);
    scan = mapped & 0xFF;
    extended = (mapped & 0xFF00) == 0xE000;
  }
  if (scan == keyNumLock) extended = !extended;
  return static_cast<uint8_t>(scan | (extended ? 0x80 : 0));
}

void noteKey(WPARAM virtualKey, LPARAM lParam, bool down) {
  const uint8_t code = keyCodeOf(virtualKey, lParam);
  if (code == 0) return;
  const bool repeat = (static_cast<uint64_t>(lParam) >> 30) & 1;
  if (down && !repeat) notePress(win.presses, code);
  win.held[code] = down ? 1 : 0;
}

// Keys and buttons let go while another window had the focus send nothing here.
void forgetHeld() {
  std::memset(win.held, 0, sizeof win.held);
  win.buttons = 0;
}

// --- The mouse ---------------------------------------------------------------------------

void noteButton(int32_t bit, bool down) {
  if (down) {
    if (win.buttons == 0) SetCapture(win.window);  // the let-go comes here, wherever it is
    win.buttons |= bit;
    noteButtonPress(win.presses, bit);
    return;
  }
  win.buttons &= ~bit;
  if (win.buttons == 0) ReleaseCapture();
}

// --- The window's size at a scale --------------------------------------------------------

UINT dpiOfWindow() {
  if (win.window && win.dpi.dpiForWindow) return win.dpi.dpiForWindow(win.window);
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : baseDpi;
}

// BRISOMEL_SCALE, else the monitor's.
double devicePerLogicalAt(UINT dpi) {
  return chooseDevicePerLogical(win.scaleSetting, static_cast<double>(dpi) / baseDpi).devicePerLogical;
}

SIZE clientSizeAt(double devicePerLogical) {
  const WindowSettings& ws = win.settings;
  return SIZE{static_cast<LONG>(deviceEdge(devicePerLogical, static_cast<int64_t>(ws.width * ws.xRate))),
              static_cast<LONG>(deviceEdge(devicePerLogical, static_cast<int64_t>(ws.height * ws.yRate)))};
}

// The outer size of a window whose client area is `client`, at `dpi`.
SIZE outerSizeOf(SIZE client, UINT dpi) {
  RECT r{0, 0, client.cx, client.cy};
  if (!win.dpi.adjustForDpi || !win.dpi.adjustForDpi(&r, windowStyle, FALSE, 0, dpi)) {
    AdjustWindowRectEx(&r, windowStyle, FALSE, 0);
  }
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Centred on the work area along an axis where it fits, else at its start,
// so that the title bar stays on the screen.
LONG placeAlong(LONG size, LONG start, LONG end) {
  return size <= end - start ? start + (end - start - size) / 2 : start;
}

RECT workAreaUnderPointer() {
  POINT at{0, 0};
  GetCursorPos(&at);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTOPRIMARY), &info)) {
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return info.rcWork;
}

// The window sized for the monitor it is on and centred on that monitor.
void sizeAndCentre() {
  const UINT dpi = dpiOfWindow();
  const SIZE outer = outerSizeOf(clientSizeAt(devicePerLogicalAt(dpi)), dpi);
  const RECT area = workAreaUnderPointer();
  SetWindowPos(win.window, nullptr, placeAlong(outer.cx, area.left, area.right),
               placeAlong(outer.cy, area.top, area.bottom), outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window moved to a monitor of another DPI: the client area at the new
// scale, its corner where Windows suggests.
void followDpi(UINT dpi, const RECT& suggested) {
  const SIZE outer = outerSizeOf(clientSizeAt(devicePerLogicalAt(dpi)), dpi);
  SetWindowPos(win.window, nullptr, suggested.left, suggested.top, outer.cx, outer.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE clientSize() {
  RECT r{};
  if (!win.window || !GetClientRect(win.window, &r)) return SIZE{0, 0};
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// --- Messages ----------------------------------------------------------------------------

void paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  if (win.pumping) {
    paintFrame(window, dc, handOverPixels(*win.pumping));
  } else {
    FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  EndPaint(window, &ps);
}

// F10 and a lone Alt ask for the menu bar (SC_KEYMENU without a letter):
// refused, so the keys stay with the toy. Alt+Space asks with ' ' and opens
// the system menu; Alt with another letter would only beep.
bool refusedSystemCommand(WPARAM command, LPARAM letter) {
  return (command & 0xFFF0) == SC_KEYMENU && letter != ' ';
}

LRESULT handleInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: noteKey(wParam, lParam, true); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: noteKey(wParam, lParam, false); break;
    case WM_LBUTTONDOWN: noteButton(1, true); return 0;
    case WM_LBUTTONUP: noteButton(1, false); return 0;
    case WM_RBUTTONDOWN: noteButton(2, true); return 0;
    case WM_RBUTTONUP: noteButton(2, false); return 0;
    case WM_MBUTTONDOWN: noteButton(4, true); return 0;
    case WM_MBUTTONUP: noteButton(4, false); return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != window) win.buttons = 0;
      return 0;
    default: break;
  }
  // Alt+F4 and Alt+Space are the system's (WM_SYSKEYDOWN, WM_SYSCHAR).
  return DefWindowProcW(window, message, wParam, lParam);
}

bool isInputMessage(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_CAPTURECHANGED;
}

// Windows may end the process once WM_ENDSESSION returns: the saves are
// written before it does.
void endForSession() {
  win.quit = true;
  finishSaves();
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (isInputMessage(message)) return handleInput(window, message, wParam, lParam);
  switch (message) {
    case WM_ACTIVATE:
      win.active = LOWORD(wParam) != WA_INACTIVE;
      if (!win.active) forgetHeld();
      PostMessageW(window, wakeMessage, 0, 0);
      return 0;
    case WM_SIZE: PostMessageW(window, wakeMessage, 0, 0); return 0;
    case WM_DPICHANGED: followDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return 0;
    case WM_SYSCOMMAND:
      if (refusedSystemCommand(wParam, lParam)) return 0;
      break;
    case WM_ERASEBKGND: return 1;  // painting covers every pixel
    case WM_PAINT: paint(window); return 0;
    case WM_CLOSE:
      win.quit = true;
      DestroyWindow(window);
      return 0;
    case WM_DESTROY: win.window = nullptr; return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wParam) endForSession();
      return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void dispatchPending() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) win.quit = true;
    TranslateMessage(&m);  // WM_SYSCHAR, through which Alt+Space opens the system menu
    DispatchMessageW(&m);
  }
}

bool isShownActive() { return win.window && win.active && !IsIconic(win.window); }

// Inactive or minimised: asleep until a message comes or a quit is asked
// for (a console's Ctrl+C: quit_signals_win32.h's event), doing nothing
// else, until the window is active again, closed or a quit is asked for.
void waitWhileInactive() {
  bool waited = false;
  HANDLE quitRequest = quitRequestEvent();
  while (!win.quit && !quitRequestedBySignal() && !isShownActive()) {
    if (quitRequest) {
      MsgWaitForMultipleObjectsEx(1, &quitRequest, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    } else {
      WaitMessage();
    }
    dispatchPending();
    waited = true;
  }
  if (waited) restartPresentPacing();
}

// --- Opening and closing -----------------------------------------------------------------

void lookUpDpiFunctions() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (!user32) return;
  using SetAwareness = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  auto setAwareness =
      reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  win.dpi.dpiForWindow =
      reinterpret_cast<UINT(WINAPI*)(HWND)>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
  win.dpi.adjustForDpi = reinterpret_cast<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>(
      reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
  // The manifest says so too; this covers an exe started without it.
  if (!setAwareness || !setAwareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) SetProcessDPIAware();
}

// The toy's icon drawn by its own code (as the Linux builds draw theirs),
// for an exe without the icon resource; null if GDI cannot make it.
HICON drawnIcon(int size) {
  std::unique_ptr<Color[]> pixels(new (std::nothrow) Color[static_cast<size_t>(size) * static_cast<size_t>(size)]);
  if (!pixels) return nullptr;
  Surface icon{pixels.get(), size, size, true};
  drawIcon(icon);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  HICON made = nullptr;
  if (colour && mask && bits) {
    // The surfaces' order is not yet the window's: the icon's bytes to B, G, R, A.
    auto* to = static_cast<Color*>(bits);
    const bool rgba = surfaceOrder() == PixelOrder::Rgba;
    for (int i = 0; i < size * size; ++i) {
      const Color c = pixels[static_cast<size_t>(i)];
      to[i] = rgba ? (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16 : c;
    }
    ICONINFO parts{TRUE, 0, 0, mask, colour};
    made = CreateIconIndirect(&parts);
  }
  if (colour) DeleteObject(colour);
  if (mask) DeleteObject(mask);
  return made;
}

// The exe's icon resource settings name, else the toy's icon drawn now.
HICON loadIcon(int metricX, int metricY) {
  const int id = win.settings.iconId;
  if (id == 0) return LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  const int size = GetSystemMetrics(metricX);
  HANDLE icon = LoadImageW(win.instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, GetSystemMetrics(metricY),
                           LR_DEFAULTCOLOR);
  return icon ? static_cast<HICON>(icon) : drawnIcon(size);
}

bool registerWindowClass(Reason& why) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProcedure;
  wc.hInstance = win.instance;
  wc.hIcon = loadIcon(SM_CXICON, SM_CYICON);
  wc.hIconSm = loadIcon(SM_CXSMICON, SM_CYSMICON);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.lpszClassName = windowClassName;
  if (!RegisterClassExW(&wc)) return describeSystemError(GetLastError(), why, "cannot register the window class");
  win.classRegistered = true;
  return true;
}

// Hidden until it has its size at the monitor's scale and its back buffer.
bool createWindow(Reason& why) {
  wchar_t title[256] = L"";
  if (!MultiByteToWideChar(CP_UTF8, 0, win.settings.title, -1, title, 256)) title[0] = L'\0';
  const RECT area = workAreaUnderPointer();
  win.window = CreateWindowExW(0, windowClassName, title, windowStyle, area.left, area.top, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, nullptr, win.instance, nullptr);
  if (!win.window) return describeSystemError(GetLastError(), why, "cannot open the window");
  sizeAndCentre();
  return true;
}

void prepareWin32(const WindowSettings& settings) {
  win = WindowState{};
  win.settings = settings;
  win.instance = GetModuleHandleW(nullptr);
  win.scaleSetting = std::getenv("BRISOMEL_SCALE");
  lookUpDpiFunctions();
}

void closeWin32();

// The monitor's refresh rate, 60 Hz when it says none (0 or 1, as under Xvfb).
int32_t refreshRateOfWindow() {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  const bool known = GetMonitorInfoW(MonitorFromWindow(win.window, MONITOR_DEFAULTTOPRIMARY), &info) &&
                     EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1;
  return known ? static_cast<int32_t>(mode.dmDisplayFrequency) : 60;
}

bool openWin32(BackBufferMemory& backMemory) {
  Reason why;
  saySetting(brisomelScaleRule, win.scaleSetting, chooseDevicePerLogical(win.scaleSetting, 1.0).setting);
  if (!registerWindowClass(why) || !createWindow(why)) {
    std::fprintf(stderr, "brisomel: %s\n", why.text);
    closeWin32();
    return false;
  }
  const SIZE size = clientSize();
  const double devicePerPicture = logicalPerPictureToFit(win.settings.width, win.settings.height, size.cx, size.cy);
  const auto width = static_cast<int32_t>(deviceEdge(devicePerPicture, win.settings.width));
  const auto height = static_cast<int32_t>(deviceEdge(devicePerPicture, win.settings.height));
  if (!openPresenting(width, height, backMemory, why)) {
    std::fprintf(stderr, "brisomel: cannot show the window: %s\n", why.text);
    closeWin32();
    return false;
  }
  startPacing(refreshRateOfWindow());
  ShowWindow(win.window, SW_SHOWNORMAL);
  SetForegroundWindow(win.window);
  return true;
}

void closeWin32() {
  closePresenting();
  if (win.window) DestroyWindow(win.window);
  win.window = nullptr;
  if (win.classRegistered) UnregisterClassW(windowClassName, win.instance);
  win.classRegistered = false;
}

// --- Each pass ---------------------------------------------------------------------------

double devicePerPictureWin32() {
  const SIZE size = clientSize();
  return logicalPerPictureToFit(win.settings.width, win.settings.height, size.cx, size.cy);
}

int32_t pumpWin32(Surface& back) {
  releaseStartLines();  // the start went well
  win.pumping = &back;
  dispatchPending();
  if (win.firstFrameShown) waitWhileInactive();
  win.pumping = nullptr;
  latchPresses(win.presses);
  return win.quit ? -1 : 0;
}

void presentWin32(const Surface& back) {
  if (!win.window || win.quit) return;  // a window gone takes no more frames
  presentFrame(win.window, back);
  win.firstFrameShown = true;
}

void readKeysWin32(uint8_t* keys) {
  for (int32_t i = 0; i < keyCount; ++i) keys[i] = win.held[i];
  addTappedKeys(win.presses, keys);
}

int32_t mouseButtonsWin32() { return withTappedButtons(win.presses, win.buttons); }

// Client-area pixels, negative left of or above the window, then picture pixels.
void pointerWin32(int32_t* x, int32_t* y) {
  POINT at{0, 0};
  if (win.window) {
    GetCursorPos(&at);
    ScreenToClient(win.window, &at);
  }
  const SIZE size = clientSize();
  *x = at.x;
  *y = at.y;
  pointerToPicture(size.cx, size.cy, win.settings.width, win.settings.height, *x, *y);
}

}  // namespace

const Backend win32Backend = {
    .name = "Win32",
    .prepare = prepareWin32,
    .open = openWin32,
    .close = closeWin32,
    .pump = pumpWin32,
    .present = presentWin32,
    .readKeys = readKeysWin32,
    .mouseButtons = mouseButtonsWin32,
    .pointer = pointerWin32,
    .seed = desktopSeed,
    .canMakeSurface = desktopCanMakeSurface,
    .devicePerPicture = devicePerPictureWin32,
};

}  // namespace plat
