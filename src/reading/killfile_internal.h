#pragma once

// The rooms of the kill files and what they share; only the killfile*.cpp files include this.
//
//   killfile.cpp        reading: the grammar of entries and includes, the included files'
//                       table, iterating, freeing
//   killfile_write.cpp  writing back, appending entries, storing an entry from a command

#include <sys/stat.h>

#include "reading/killfile.h"

namespace killfile {

const char* const CANNOT_OPEN = "Cannot open kill file `%s':\n\t%s.";

// The file's identity for telling whether someone else changed it.
void recordStamp(KillFile* file, const struct stat& st);
bool sameStamp(const KillFile* file, const struct stat& st);
// Frees the file; with `releaseIncludes` its includes give up their reference (the last one
// writes the included file back and frees it).
void freeFile(KillFile* file, bool releaseIncludes);

}  // namespace killfile
