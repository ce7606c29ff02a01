#pragma once

// The list cursor: each mode list (groups, subjects, all groups, new groups) is held as one
// string with one item per line, every line ended by "\n".  Character offsets into such a string
// are positions in the list; a line start is offset 0 or an offset right after a newline, and
// the end of the string is its length.  These functions move positions from line to line, cut
// lines, overwrite marks and read the group name, the subscription status or the article number
// of a line.  None of them needs a display.
//
// The walks go to the end of a line however long it is: group names from a server may be
// hundreds of characters long, and a line is never an error for its length.

#include <string>

struct Newsgroup;
struct FileCacheEntry;

// Moves *pos back to the start of its line.  A position at the end of the string stays.
void moveBeginning(const std::string& string, long* pos);

// Forward: to the next line start (the end of the string after the last line); false when *pos
// is already at the end.  Backward: to the start of the previous line, also from inside a line;
// false with *pos = 0 when there is no previous line.
bool moveCursor(bool forward, const std::string& string, long* pos);

// To the next line start, wrapping to 0 after the last line.  False only for an empty list.
bool moveUpWrap(const std::string& string, long* pos);

// Cuts the line containing *pos (its newline included) out of the string; *pos becomes that
// line's start, which now designates the following line.
void removeLine(std::string* string, long* pos);

// True when a character is at *pos.  At the end of the string: false for an empty string,
// otherwise *pos becomes 0 and the result is true.
bool setCursorCurrent(const std::string& string, long* pos);

// The group name of the line at `pos`, into *name.  In add mode and all-groups mode (the mode
// numbers of uistate/modes.h) the name starts at `pos`; in the other modes it starts 15 characters
// later (the two fixed fields of a newsgroup-mode line), and is empty when the string ends
// before that.  The name runs to the next blank or line end.
void currentGroup(int mode, const std::string& string, std::string* name, long pos);

// The group name and status of an all-groups line: *status 0 unsubscribed, 1 subscribed,
// 2 ignored.
void currentMode(const std::string& string, std::string* name, int* status, long pos);

// Marks the subject line at `pos` read ("+" for a blank in column 0) and returns its article
// number (written from column 2).
long markStringRead(std::string* string, long pos);

// The article number written from column 2 of the subject line at `pos`; 0 when there is none.
long lineArticleNumber(const std::string& string, long pos);

// Overwrites the last characters of the line at `pos` (before its newline) with `text`; null
// copies nothing.  A text longer than the line is cut to the line's length from its end.
void markAllString(std::string* string, long pos, const char* text);

// Sets the mark (column 0) of every subject line starting in [left, right) to `mark` and marks
// its article of the current group read ("+") or unread (any other mark).
void markArticles(std::string* string, long left, long right, char mark);

// A copy of the characters [left, right) of `string` (clipped to the string).
std::string buildString(long left, long right, const std::string& string);

// The end of the line at `pos`: the offset of its newline, or the end of the string.
long lineEnd(const std::string& string, long pos);

// The position after the line at `pos`: after its newline, or the end of the string.
long lineAfter(const std::string& string, long pos);

// A selection [s, e) widened to whole lines: *left is the start of the line holding s; e stays
// when it is a line start (a selection that ends at the start of a line does not take that
// line), otherwise it becomes the position after its line.  True when that range is not
// empty; then *left and *right are the range.  Otherwise both are *left (s for an empty
// selection) and the result is false.
bool widenToLines(const std::string& text, long s, long e, long* left, long* right);

// The decision of widenToLines, for a caller that scanned the text itself: `startOfS` is the
// start of the line holding s, `eIsLineStart` whether e is a line start and `afterE` the
// position after e's line.
bool widenSelection(long s, long e, long startOfS, bool eIsLineStart, long afterE, long* left,
                    long* right);

// The line of the insertion point `insert`: [start of its line, after its newline or the end of
// the text).  True when that line is not empty.
bool lineAtPosition(const std::string& text, long insert, long* left, long* right);

// What moving to an article gave.
enum class MoveToArticle {
  NoSuchArticle,  // the group has no such article
  NotRetrieved,   // it cannot be retrieved
  Current,        // it is the current article now
};

// Makes article `number` of `group` (the current group) its current article: its headers are
// fetched, then the article itself.  Current with *file (its display file's cell) and
// *question (its status line) as getArticle gives them.
MoveToArticle moveToArticle(Newsgroup* group, long number, FileCacheEntry*** file, const char** question);
