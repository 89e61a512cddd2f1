// save_steps.h - what the saving files share, and nothing outside saving/
// includes: the worker's steps for one save, from its name to its file.
#pragma once

#include "saving.h"

namespace plat {

// What the worker does with a save (save_outcome.cpp): writes it, and on a
// failure prints its line; records its kind for lastSaveFailure.
void carryOutSave(const SaveJob& job);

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

// The worker's temporary file (save_queue.cpp), for the end to remove should
// it abandon the save: `making` while it is being created under that name,
// then false; "" once it is renamed or removed.
void noteTempFile(const char* path, bool making);

}  // namespace plat
