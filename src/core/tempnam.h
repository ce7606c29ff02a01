#pragma once

#include <string>
#include <vector>

// Temporary files.  Every temporary file of the program is created here, exclusively
// (O_CREAT|O_EXCL, mode 0600, close-on-exec): a name that is already taken, by a file or a
// symbolic link someone planted, is never opened; the next name is tried instead.  Generated
// names hold only letters and digits (beside the caller's prefix and base name).
//
// At start-up the program makes a private directory (mode 0700) inside its temporary directory
// for its temporary and cache files; utTempnam puts its files there while it exists.  Every exit
// path removes it with its contents.

// Creates the private directory "<tmpDir>/zaf-<process number>-XXXXXX" (mkdtemp, mode 0700) and
// returns its name,
// valid until utPrivateTmpDirRemove; null when it could not be made (errno tells why; temporary
// files then go straight into the temporary directory, still created exclusively).  A null or
// empty tmpDir means "/tmp".  When a private directory exists already it is returned unchanged.
const char* utPrivateTmpDirCreate(const char* tmpDir);

// Removes the private directories in `tmpDir` (null or empty: "/tmp") that runs of this user
// left when they were killed: exactly the names utPrivateTmpDirCreate makes, of processes that
// no longer exist, directories (never followed links) owned by this user; with their contents.
// Their names go into *removed when given; the count is returned.
int utPrivateTmpDirRemoveStale(const char* tmpDir, std::vector<std::string>* removed);

// The private directory, or null when there is none.
const char* utPrivateTmpDir();

// Removes the private directory and everything in it (symbolic links are removed, never
// followed).  Only the process that created it removes it (a forked child leaves it alone); a
// second call does nothing.  Safe to call from every exit path.
void utPrivateTmpDirRemove();

// Makes a new, empty temporary file and returns its name, which the caller frees with free().
// The directory is the private directory when one exists; else the first of the environment
// variable TMPDIR and `directory` that names an existing directory this process may write and
// search; else "/tmp/" (never the working directory).  The name is
// "<dir>/<prefix><3 letters or digits>a<process number, at least 5 digits>"; the three
// characters count like an odometer (first use "BAA").
// With `fd` given, the open read-write descriptor (close-on-exec) is handed over; it is -1 when
// no file could be created, errno telling why, and the name returned is the last one tried (for
// the caller's message).  Without `fd` the file is closed again; the caller opens it by name.
// Null only when the name would exceed the path length limit.
char* utTempnam(const char* directory, const char* prefix, int* fd = nullptr);

// Makes a new, empty temporary file beside the existing file `name`, for writing a new version
// of it before renaming it into place: "<dir>/.<counter>-<process number>-<base name>", the
// counter starting at 0 and advancing on each name tried.  Result, `fd` and ownership as for
// utTempnam; null when the name would exceed the path length limit (errno ENAMETOOLONG).
char* utTempFile(const char* name, int* fd = nullptr);

// Removes what writers killed between writing and renaming left beside the file `name`: the
// regular files of this user whose names are exactly those utTempFile gives for it
// ("<dir>/.<counter>-<pid>-<base name>") and whose process no longer exists.  The names removed
// are added to `removed` when given; the result is their number.
int utTempFileRemoveStale(const char* name, std::vector<std::string>* removed = nullptr);

// Puts the utTempnam odometer and the utTempFile counter back to their start (for tests).
void utTempnamReset();
