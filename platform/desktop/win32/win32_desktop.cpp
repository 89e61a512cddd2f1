// win32_desktop.cpp - the desktop library's side of the backend contract on
// Windows (backend.h): the one backend, the clock and its high-resolution
// wait, the seed (BRISOMEL_SEED, else the time), and the lines of the start
// where the user sees them.
//
// A GUI program started from the desktop has no console and no stderr: its
// lines would go nowhere, and a failed start would leave the user with
// nothing. So those lines are kept in a temporary file, and a start that
// fails shows them in a message box as the process exits. Started from a console, they
// go to the console (the entry point attaches it) or wherever stderr was sent.
#include <windows.h>  // Required for: the clock, the timer, the console, the message box
#include <io.h>       // Required for: _get_osfhandle

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/desktop/rules/rules.h"
#include "win32.h"

namespace plat {
namespace {

struct DesktopState {
  int64_t counterHz = 0;     // QueryPerformanceFrequency
  HANDLE timer = nullptr;    // a high-resolution waitable timer, where the system has one
  wchar_t startLinesFile[MAX_PATH] = L"";  // where stderr goes while the start's lines are kept
  bool keepingStartLines = false;  // stderr is that file
  bool boxAtExit = false;          // a start that fails says so in a box (with the lines, if kept)
  bool startLinesShownAtExit = false;
};

DesktopState desk;

// Windows 10 1803's timer of sub-millisecond resolution (mingw's headers lack the name).
constexpr DWORD highResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr size_t startLinesCapacity = 4096;  // a start says a few lines at most

// From now on stderr goes nowhere, as it did, and the kept lines' file goes.
void stopKeepingStartLines() {
  desk.boxAtExit = false;
  if (!desk.keepingStartLines) return;
  std::fflush(stderr);
  if (!_wfreopen(L"NUL", L"wb", stderr)) std::fclose(stderr);
  DeleteFileW(desk.startLinesFile);
  desk.keepingStartLines = false;
}

// The kept lines, if the start failed (they were never released), in a box.
void showStartLines() {
  if (!desk.boxAtExit) return;
  char text[startLinesCapacity] = "";
  size_t length = 0;
  if (desk.keepingStartLines) {
    std::fflush(stderr);
    if (std::fseek(stderr, 0, SEEK_SET) == 0) length = std::fread(text, 1, sizeof text - 1, stderr);
  }
  text[length] = '\0';
  stopKeepingStartLines();
  wchar_t wide[startLinesCapacity] = L"";
  const char* shown = length > 0 ? text
                                 : "Brisomel could not start. Started from a console (cmd), it says why there.";
  if (!MultiByteToWideChar(CP_UTF8, 0, shown, -1, wide, static_cast<int>(startLinesCapacity))) wide[0] = L'\0';
  MessageBoxW(nullptr, wide, L"Brisomel", MB_OK | MB_ICONERROR);
}

// A GUI program started from the desktop has no stderr at all (the stream's
// descriptor is -2).
bool stderrGoesSomewhere() { return _get_osfhandle(_fileno(stderr)) >= 0; }

}  // namespace

// The stream itself is reopened onto a temporary file (a descriptor of its
// own cannot be given to a stream that has none), read back at exit. Where
// the C runtime will not reopen a stream that never had a handle (msvcrt
// under wine will not), the box says only that the start failed.
void keepStartLines() {
  // A console's (the entry point attached the one the toy was started
  // from), or a pipe or file the parent gave.
  if (stderrGoesSomewhere()) return;
  desk.boxAtExit = true;
  if (!desk.startLinesShownAtExit) std::atexit(showStartLines);
  desk.startLinesShownAtExit = true;
  wchar_t folder[MAX_PATH] = L"";
  const DWORD length = GetTempPathW(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH || !GetTempFileNameW(folder, L"bri", 0, desk.startLinesFile)) return;
  if (!_wfreopen(desk.startLinesFile, L"w+b", stderr)) {
    DeleteFileW(desk.startLinesFile);
    return;
  }
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  desk.keepingStartLines = true;
}

void releaseStartLines() {
  if (desk.boxAtExit) stopKeepingStartLines();
}

bool describeSystemError(unsigned long error, Reason& why, const char* what) {
  char text[200] = "";
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      text, static_cast<DWORD>(sizeof text), nullptr);
  DWORD end = length;
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ')) --end;
  text[end] = '\0';
  if (end == 0) return failBecause(why, "%s: error %lu", what, error);
  return failBecause(why, "%s: %s", what, text);
}

// Also the desktop's start: the frame loop's thread joins the multimedia
// class first (desktop.h), and the lines of the start go where they are seen.
const Backend& firstBackend() {
  keepStartLines();
  raiseFrameLoopPriority();
  return win32Backend;
}

const Backend* fallbackBackend(const Backend&) { return nullptr; }

void raiseDrawWorker() { raiseDrawWorkerPriority(); }

uint64_t desktopSeed() {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return seedFrom(std::getenv("BRISOMEL_SEED"), static_cast<uint64_t>(now));
}

bool desktopCanMakeSurface() { return true; }

int64_t nowNs() {
  if (desk.counterHz == 0) {
    LARGE_INTEGER hz;
    QueryPerformanceFrequency(&hz);
    desk.counterHz = hz.QuadPart;
  }
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  const int64_t c = count.QuadPart, hz = desk.counterHz;
  return c / hz * 1000000000 + c % hz * 1000000000 / hz;  // no overflow for centuries of uptime
}

// The slot is absolute on our clock; the timer is set to the time left to it.
void sleepUntil(int64_t ns) {
  const int64_t left = ns - nowNs();
  if (left <= 0) return;
  if (!desk.timer) {
    desk.timer = CreateWaitableTimerExW(nullptr, nullptr, highResolutionTimer, TIMER_ALL_ACCESS);
    if (!desk.timer) desk.timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  LARGE_INTEGER due;
  due.QuadPart = -(left / 100);  // relative, in 100 ns
  if (!desk.timer || !SetWaitableTimer(desk.timer, &due, 0, nullptr, nullptr, FALSE)) {
    Sleep(static_cast<DWORD>(left / 1000000));
    return;
  }
  WaitForSingleObject(desk.timer, INFINITE);
}

}  // namespace plat
