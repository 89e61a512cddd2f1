// priority_win32.cpp - the frame loop's thread on Windows (desktop.h): it
// joins the multimedia class scheduler's "Games" task, through avrt.dll,
// loaded at run time (not every edition of Windows has it). The task is the
// thread's own: the save worker, made later, runs at the normal priority.
// Refused or missing, the toy runs as it would have, without a word.
// BRISOMEL_PRIORITY=normal leaves the priority alone.
#include <windows.h>  // Required for: LoadLibraryW, GetProcAddress

#include <cstdlib>

#include "desktop.h"
#include "rules/rules.h"

namespace plat {
namespace {

bool asked = false;

}  // namespace

void raiseFrameLoopPriority() {
  if (asked) return;
  asked = true;
  if (priorityLeftAlone(std::getenv("BRISOMEL_PRIORITY"))) return;
  HMODULE avrt = LoadLibraryW(L"avrt.dll");  // kept for the run: the task lasts as long
  if (!avrt) return;
  using JoinTask = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
  auto join = reinterpret_cast<JoinTask>(reinterpret_cast<void*>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW")));
  DWORD taskIndex = 0;
  if (join) join(L"Games", &taskIndex);
}

}  // namespace plat
