// save_steps.h - what the saving files share, and nothing outside saving/
// includes: the worker's steps for one save, from its name to its file.
#pragma once

#include "saving.h"

namespace plat {

// What the worker does with a save (save_outcome.cpp): writes it, and on a
// failure prints its line; records its kind for lastSaveFailure.
void carryOutSave(const SaveJob& job);

// The kind of a failure the system reported with `error`, an errno value
// (save_outcome.cpp).
SaveFailure kindOfError(int error);

// The destination (save_path_posix.cpp, save_path_win32.cpp): the name with
// its links followed where the OS's rules let them be (POSIX: only our own
// user's and root's, another user's link is itself the file to replace;
// Windows: none), and whether the file found there may be replaced.
struct SaveDestination {
  char path[PATH_MAX] = "";
};
bool findDestination(const char* name, SaveDestination& d, FailureRecord& f);
bool mayReplace(const char* path, FailureRecord& f);
int directoryLength(const char* path);  // characters up to and including the last separator

// Writing (save_file.cpp): into a temporary file beside path, synced and
// renamed over it, the rename made durable; where the directory allows no
// new file, written in place where the OS's file can.
bool writePicture(const char* path, const SaveJob& job, FailureRecord& f);

// --- What the OS decides in writing (save_file_posix.cpp, save_file_win32.cpp) ---------
// A new file at path, open for writing ("wb"); null when it cannot be made,
// with `error` its errno value (EEXIST: the name is taken; f noted for any
// other), or 0 when it was made but could not be opened (f noted).
FILE* createNewFile(const char* path, int& error, FailureRecord& f);
bool syncToDisk(FILE* file, FailureRecord& f);   // written data on the disk (flushed first)
// from renamed over to, replacing it, the new name durable once it returns
// (or once syncDirectory has).
bool replaceFile(const char* from, const char* to, FailureRecord& f);
bool syncDirectory(const char* path, FailureRecord& f);  // the directory of path
// No temporary file could be made (createErrno, why) and the picture's own
// file may be written over in place; writeInPlace does so, whole or not at all.
bool mayWriteInPlace(const char* path, int createErrno);
bool writeInPlace(const char* path, const SaveJob& job, FailureRecord& f);
bool isQuotaError(int error);  // errno's value for a full disk quota, where there is one
void becomeSaveThread();       // the worker's scheduling, first on its thread

// What Windows' two files share (save_file_win32.cpp): a Windows error (a
// GetLastError code) noted with its kind and Windows' own words, and a UTF-8
// path as the UTF-16 that Windows' calls take.
void noteWindowsFailure(FailureRecord& f, unsigned long code);
bool widePath(const char* path, wchar_t (&out)[PATH_MAX], FailureRecord& f);

// The worker's temporary file (save_queue.cpp), for the end to remove should
// it abandon the save: `making` while it is being created under that name,
// then false; "" once it is renamed or removed.
void noteTempFile(const char* path, bool making);

}  // namespace plat
