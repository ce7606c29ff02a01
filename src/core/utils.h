#pragma once

// Small shared helpers: file-name expansion (home directories, the dot-file directory,
// per-server file names), the choice of the news server, string trimming, case folding,
// substring tests, subject comparison, a date re-formatter and the 7-bit Swedish character
// translation.  None of them reports errors to the user; callers report a null result.
//
// Results marked "static" live in a buffer of the function that its next call overwrites;
// results marked "owned" are taken with malloc and freed by the caller with free().

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/tempnam.h"

// A blank of a header or a command line: a space or a tab.
inline bool utIsBlank(char c) { return c == ' ' || c == '\t'; }

// The user's home directory: HOME when it is set and not empty, else the current user's entry
// in the password database; null when neither gives one.  Not owned.
const char* utHomeDirectory();

// `text` with its control characters made visible, for outside text (from the server or a
// file) on the way to a terminal: the C0 controls and DEL in caret form ("^[" for escape, "^?"
// for DEL), the C1 controls (a byte 0x80-0x9f, or the UTF-8 form of U+0080-U+009F) as "M-" and
// the caret form of the control 0x80 below ("M-^[" for 0x9b).  Other UTF-8 sequences and
// ISO 8859-1 letters stay.  With `keepLayout` newlines and tabs stay too (a message laid out
// over several lines).
std::string utVisible(std::string_view text, bool keepLayout = false);

// The group names of a Newsgroups value: split at commas and line breaks, each cut of the
// characters of `blanks` at both ends, the empty ones dropped.
std::vector<std::string> utGroupNames(std::string_view value, const char* blanks);

// `name` with a leading "~/" or "~user/" replaced by the home directory (utHomeDirectory; the
// password database for another user, whose name may have at most 31 characters).  A name
// without a leading "~" comes back unchanged.  Null for no name, an empty name, an unknown user
// or home, and a "~" or "~user" without a following "/".  Static.
const char* utTildeExpand(const char* name);

// `name` expanded for a user file: names beginning with "~" or "/" as utTildeExpand does; other
// names relative to the directory in DOTDIR when that is set and not empty, else unchanged
// (relative to the working directory).  Null for no name or an empty name.  Static (its own
// buffer, or utTildeExpand's).
const char* utNameExpand(const char* name);

// The per-server variant of a user file (.newsrc, lock file, cache file): `name` expanded as
// utNameExpand does, and, when a server name is known (nntpServer), the long name
// "<expanded>-<server>" when that is readable, or when the plain file is not readable and
// `mayUseServerName` is true.  Otherwise the plain expanded name.  `*chosen` (when given) tells
// whether the long name was returned.  Null for no name, an empty name or a failed expansion.
// Owned.
char* findServerFile(const char* name, bool mayUseServerName, bool* chosen);

// The news server's host name: the -nntpServer option, else the environment variable NNTPSERVER,
// else the nntpServer resource; null when none is set.  Not owned.
const char* nntpServer();

// Skips leading blanks (space, tab, newline) and cuts trailing ones off by overwriting them with
// NUL characters: a pointer to the first non-blank character of `string`, which is changed.
char* utTrimSpaces(char* string);

// Folds the ASCII letters A-Z of `string` to lower case in place; other bytes stay.
void utDowncase(char* string);

// 1 if `pattern` occurs in `string` (case-sensitive), else 0.  A null string or pattern counts
// as empty; an empty pattern always occurs.
int utSubstring(const char* string, const char* pattern);

// Compares at most the first 24 characters of two subjects (in a UTF-8 display characters, not
// bytes), ignoring the case of ASCII letters: negative, 0 or positive.  A string that ends first
// sorts first (-1 or 1); otherwise the difference of the first two differing folded characters.
int utSubjectCompare(const char* a, const char* b);

// Translates `string` in place from the Swedish 7-bit national character set to ISO 8859-1
// (utXlate: "[" to "Ä", "{" to "ä", ...) and back (utUnXlate).  Other bytes stay.
void utXlate(char* string);
void utUnXlate(char* string);

// The number of characters of `n` written in decimal, the sign included.
int utDigits(long n);

// Sets the permission bits of the file `name` to `mode` when a name is given (the stream is not
// used): 0, or -1 with errno set.
int do_chmod(FILE* stream, const char* name, mode_t mode);

// ---- Memory ----------------------------------------------------------------------------------
// malloc, calloc, realloc, strdup and strndup that never return null: when memory runs out the
// program ends through its fatal exit path with "out of memory".  The result is freed with
// free().  (A size of 0 still gives a block that can be freed.)
void* utMalloc(size_t size);
void* utCalloc(size_t count, size_t size);
void* utRealloc(void* block, size_t size);
char* utStrdup(const char* text);
char* utStrndup(const char* text, size_t length);
// Fresh zero-filled pages of `size` bytes (a power of two, at least a page) aligned to their
// size, mapped from the system rather than taken from malloc, so that they go back to it when
// released with utPagesRelease; never null, as above.
void* utPagesAligned(size_t size);
void utPagesRelease(void* pages, size_t size);
