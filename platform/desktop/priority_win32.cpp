// priority_win32.cpp - the frame loop's thread on Windows (desktop.h): it
// joins the multimedia class scheduler's "Games" task, through avrt.dll,
// loaded at run time (not every edition of Windows has it). The task is the
// thread's own: the draw workers join it too, each on its own thread; the
// save worker, made later, runs at the normal priority.
// Refused or missing, the toy runs as it would have, without a word.
// BRISOMEL_PRIORITY=normal leaves the priority alone.
#include <windows.h>  // Required for: LoadLibraryW, GetProcAddress

#include <cstdlib>

#include "desktop.h"
#include "rules/rules.h"

namespace plat {
namespace {

bool asked = false;
bool leftAlone = false;  // BRISOMEL_PRIORITY asked for no raise

// The calling thread joins the "Games" task.
void joinGamesTask() {
  HMODULE avrt = LoadLibraryW(L"avrt.dll");  // kept for the run: the task lasts as long
  if (!avrt) return;
  using JoinTask = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
  auto join = reinterpret_cast<JoinTask>(reinterpret_cast<void*>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW")));
  DWORD taskIndex = 0;
  if (join) join(L"Games", &taskIndex);
}

}  // namespace

void raiseFrameLoopPriority() {
  if (asked) return;
  asked = true;
  leftAlone = priorityLeftAlone(std::getenv("BRISOMEL_PRIORITY"));
  if (!leftAlone) joinGamesTask();
}

void raiseDrawWorkerPriority() {
  if (asked && !leftAlone) joinGamesTask();
}

}  // namespace plat
