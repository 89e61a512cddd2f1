// save_file_win32.cpp - what Windows decides in writing a picture's file
// (save_file.cpp): the temporary file made with CREATE_NEW, FlushFileBuffers,
// and MoveFileExW to replace the picture, write-through so the new name is on
// the disk when it returns. (The C runtime's rename refuses to replace a file:
// every save after the first would fail.)
//
// A replace fails while another process holds the picture open without
// delete sharing, as a picture viewer may: the previous picture then stays
// whole and the save is reported. Nothing is written in place: a failed
// rename never leaves a picture part-written. Runs on the save worker.
#include <windows.h>  // Required for: CreateFileW, FlushFileBuffers, MoveFileExW
#include <fcntl.h>    // Required for: _O_WRONLY, _O_BINARY
#include <io.h>       // Required for: _open_osfhandle, _get_osfhandle

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "save_steps.h"

namespace plat {
namespace {

constexpr DWORD diskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, which mingw's headers lack

// The errno value whose kind a Windows error is of; 0 for the others.
int errnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION:  // held open by another process
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EPERM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case diskQuotaExceeded: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    default: return 0;
  }
}

}  // namespace

void noteWindowsFailure(FailureRecord& f, unsigned long code) {
  wchar_t text[saveReasonCapacity];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                 static_cast<DWORD>(saveReasonCapacity), nullptr);
  char reason[saveReasonCapacity] = "";
  if (n == 0 || WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), reason, sizeof reason - 1, nullptr,
                                    nullptr) == 0) {
    std::snprintf(reason, sizeof reason, "Windows error %lu", code);
  }
  // FormatMessage ends the text with a full stop and a line break.
  for (char* end = reason + std::strlen(reason); end > reason && (end[-1] == '\n' || end[-1] == '\r' || end[-1] == '.');) {
    *--end = '\0';
  }
  const int error = errnoOf(code);
  noteFailure(f, error ? kindOfError(error) : SaveFailure::System, reason);
}

bool widePath(const char* path, wchar_t (&out)[PATH_MAX], FailureRecord& f) {
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, PATH_MAX) != 0) return true;
  noteWindowsFailure(f, GetLastError());
  return false;
}

FILE* createNewFile(const char* path, int& error, FailureRecord& f) {
  error = 0;
  wchar_t wide[PATH_MAX];
  if (!widePath(path, wide, f)) {
    error = EINVAL;
    return nullptr;
  }
  const HANDLE h = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = errnoOf(code) ? errnoOf(code) : EIO;
    if (error != EEXIST) noteWindowsFailure(f, code);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd == -1) {
    noteSystemFailure(f, errno);
    CloseHandle(h);
    return nullptr;
  }
  FILE* file = _fdopen(fd, "wb");
  if (!file) {
    noteSystemFailure(f, errno);
    _close(fd);
  }
  return file;
}

bool syncToDisk(FILE* file, FailureRecord& f) {
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (h != INVALID_HANDLE_VALUE && FlushFileBuffers(h)) return true;
  noteWindowsFailure(f, GetLastError());
  return false;
}

bool replaceFile(const char* from, const char* to, FailureRecord& f) {
  wchar_t wideFrom[PATH_MAX], wideTo[PATH_MAX];
  if (!widePath(from, wideFrom, f) || !widePath(to, wideTo, f)) return false;
  if (MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  noteWindowsFailure(f, GetLastError());
  return false;
}

// MOVEFILE_WRITE_THROUGH made the rename durable already.
bool syncDirectory(const char*, FailureRecord&) { return true; }

bool mayWriteInPlace(const char*, int) { return false; }

bool writeInPlace(const char*, const SaveJob&, FailureRecord& f) {
  noteFailure(f, SaveFailure::System, "no file can be made beside the picture");
  return false;
}

// Quota errors arrive as ERROR_DISK_QUOTA_EXCEEDED, taken as ENOSPC above.
bool isQuotaError(int) { return false; }

// The worker runs as an ordinary thread; the frame loop's own priority is
// the backend's (MMCSS).
void becomeSaveThread() {}

}  // namespace plat
