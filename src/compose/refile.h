#pragma once

// Two save targets that are folders of mail programs: an MH folder, into which the MH refile
// program files the article, and an RMAIL file in the Babyl format, written here.  Both ask
// (screenConfirmationBox) before creating a folder that does not exist.

#include <string>

// The first lines of a new RMAIL file, up to and including the 037 that ends them.
extern const char RMAIL_FILE_HEADER[];

// The value of `key` (compared without regard to case) in the MH profile: the file named by the
// environment variable MH, or $HOME/.mh_profile.  A profile line is "key: value"; the value is
// the text after the colon without leading blanks and tabs, up to the next blank, tab or line
// end.  None when there is no profile (or no HOME while MH is not set) or no such key.  Static:
// valid until the next call.
const char* m_find(const char* key);

// The directories where MH installations keep their programs when they are not in PATH
// (Debian's nmh: /usr/bin/mh), in the order they are tried; null-terminated.
extern const char* const MH_PROGRAM_DIRS[];

// The MH program `name` to run: "mhPath/name" when `mhPath` is set (whether or not it is
// there); else the first regular executable file `name` in the absolute directories of
// `searchPath` (a PATH value; empty and relative entries are skipped), then in `fallbackDirs`;
// else `name` alone (it then fails to start, which the caller reports).
std::string mhProgram(const char* name, const char* mhPath, const char* searchPath,
                      const char* const* fallbackDirs);

// Files the article file into the MH folder of the save string `folder` ("+name", a name of
// "/"-separated folders below the mail directory: the profile's Path, taken relative to HOME
// unless it begins with "/", or HOME itself).  A missing folder is created, component by
// component, after the user agreed.  The refile program (mhProgram with the mhPath resource,
// PATH and MH_PROGRAM_DIRS) runs directly, with the arguments "-f", the file and the folder.
// 1 when it exited with status 0; 0 otherwise, reported (declined questions and a missing
// article file silently).
int MHrefile(const char* folder, const char* articleFile);

// Appends the article file to the RMAIL file `fileName` (expanded; `folderName` is the name as
// typed): a form feed, a line break and "1,,\n", the article's first `headerLength` bytes (its
// header), "\n*** EOOH ***\n", the whole article, and 037.  A missing (or empty) file is given
// the Babyl file header first; a missing one only after the user agreed.  The message is
// appended whole or not at all.  1 on success, 0 otherwise (reported, except a declined
// question).
int RMAILrefile(const char* fileName, const char* folderName, const char* articleFile,
                long headerLength);
