#pragma once

// Lists of regular expressions named by a setting (validNewsgroups, ignoreNewsgroups,
// watchUnread): GNU regular expressions in the library's default syntax.

#include <regex.h>

#include <vector>

// A list of compiled regular expressions (owned; freed by freeRegexpList).
using RegexpList = std::vector<re_pattern_buffer*>;
// Compiles each word of `text` (words end at commas, blanks, tabs and newlines) once, with the
// library's default syntax; a word that does not compile is reported as an entry of the list
// `listName` and left out.  No text gives an empty list.
RegexpList parseRegexpList(const char* text, const char* listName);
// True when one of the expressions finds a match in `text`.
bool regexpListMatches(const RegexpList& list, const char* text);
// Frees the expressions and empties the list.
void freeRegexpList(RegexpList* list);
