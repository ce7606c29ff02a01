#pragma once

// The cache file (default ~/.zafcache) keeps named variables between runs, one per line:
// "&" name, one blank, value.  Lines beginning with "A" are cached active lines (activecache.h);
// every other line is kept unchanged by both writers.  Writes go through a temporary file
// beside the cache file and a rename, so a failed write leaves the old file intact.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// One variable.  A list is a malloc'ed array of entries ended by an entry whose name is none;
// a list of none means no variables.  Names and values are malloc'ed strings; a value may be
// none.
struct VarEntry {
  char* name;
  char* value;
  bool written;  // used while writing
};

// The expanded name of the cache file, set at start-up.
extern std::string cache_file;
// The variables read at start-up (and changed during the run), or none.
extern VarEntry* cache_variables;

// The variable file's list, or none when the file does not exist (silently) or cannot be
// opened (reported "Cannot open file `%s':\n\t%s.").  The caller frees it with var_free.
VarEntry* var_read_file(const char* file);
// Rewrites the file with the list: lines of listed variables take the new value (only the
// first line of a name is kept), all other lines stay, new variables are appended.  True on
// success, also for a list of none (nothing is written).  Failures are reported.
[[nodiscard]] bool var_write_file(VarEntry* list, const char* file);
// The common worker: with a list of none, reads the file and returns its list; otherwise
// rewrites the file and returns `list` on success, none on failure.
VarEntry* var_read_write_file(const char* file, VarEntry* list);
// A malloc'ed copy of the variable's value, or none (unknown name, or a value of none).
char* var_get_value(const VarEntry* list, const char* name);
// Replaces the value of an existing variable (with a copy of `value`, which may be none) or
// appends the variable, creating the list when *list is none.
void var_set_value(VarEntry** list, const char* name, const char* value);
// Frees the list (none is allowed).
void var_free(VarEntry* list);

// ---- Shared by the writers of the cache file ----

// Rewrites `file` through a temporary file beside it (utTempFile) and a rename: `copy` is
// called with the output and each line of the old file (without its newline; none when the
// file does not exist) and writes what it keeps; `finish` then appends.  On any failure the
// temporary file is removed, the old file stays as it was, the failure is reported and the
// result is false.  With `renameNotice` a failed rename is also noted on standard error.
[[nodiscard]] bool var_rewrite_file(const char* file,
                                    const std::function<void(FILE*, std::string_view)>& copy,
                                    const std::function<void(FILE*)>& finish, bool renameNotice);
