// standard_streams_win32.cpp - stdout and stderr where the user can read them.
//
// The toy is a GUI program: Windows gives it no console. Started from a
// console (cmd, PowerShell) it attaches to that console, so its lines appear
// there; started with its output redirected (a pipe, a file) it keeps what it
// was given. Started from the desktop there is nowhere to write: the lines go
// nowhere, and a failed start says why in a message box instead (the backend).
#include <windows.h>  // Required for: GetStdHandle, AttachConsole

#include <cstdio>

#include "app.h"

namespace {

bool hasHandle(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

bool openMissingStandardStreams() {
  const bool out = hasHandle(STD_OUTPUT_HANDLE), err = hasHandle(STD_ERROR_HANDLE);
  if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return true;
  // The console's own streams, for those the parent did not redirect.
  if (!out && !std::freopen("CONOUT$", "w", stdout)) return false;
  if (!err && !std::freopen("CONOUT$", "w", stderr)) return false;
  return true;
}
