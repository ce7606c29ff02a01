#pragma once

// The bookkeeping of two X services, kept apart from X so it can be tested alone: the table of
// text views whose redraws are batched, and the table of widgets that show the busy cursor.
// Widgets are opaque here; the X side applies what these functions answer.

#include <cstddef>

// ---- Batched redraws -----------------------------------------------------------------------------
// At most REDISPLAY_TABLE_SIZE views are batched at once; a further view is simply not batched
// (its changes are drawn at once).

constexpr int REDISPLAY_TABLE_SIZE = 10;

// TextDisableRedisplay: opens one batch level for the view.  Nothing is switched off yet.
void redisplayBatchBegin(const void* view);

// Called before every change of a view: true when the toolkit's redisplay must be switched off
// now (the view is batched and not yet disabled); the entry is then marked disabled.
bool redisplayBatchBeforeChange(const void* view);

// TextEnableRedisplay: closes one level; true when the toolkit's redisplay must be switched
// back on (the outermost level closed and the view was disabled).
bool redisplayBatchEnd(const void* view);

// TextDisplay: true when the redisplay must be switched on now (the view is disabled); the entry
// keeps its count, and a later change disables it again.
bool redisplayBatchDisplay(const void* view);

// TextDestroy: frees the view's entry whatever its count.
void redisplayBatchForget(const void* view);

// The open levels of the view (0 when it has no entry); for tests.
int redisplayBatchCount(const void* view);

// Empties the table; for tests.
void redisplayBatchReset();

// ---- Busy cursor ---------------------------------------------------------------------------------

// The entry of `widget`, or -1 when it is not recorded.  The search starts where the last hit
// ended, so the usual busy/unbusy pairs find their entries at once.
int cursorTableFind(const void* widget);

// Records `widget` with the cursor it had before; returns the entry (a freed one when there is
// one, else a new one).
int cursorTableInsert(const void* widget, unsigned long savedCursor);

// Frees the entry and returns the cursor saved in it.
unsigned long cursorTableRelease(int index);

// Widgets recorded now; for tests.
size_t cursorTableUsed();

// Empties the table; for tests.
void cursorTableReset();
