#pragma once

// Operations that newsgroup mode calls and that other parts of the program provide: entering
// groups, the rescan and prefetch, and the compositions.  Until those parts are built, the
// user-interface library carries least forms of them (pending.cpp, weak definitions that the
// real ones replace at link time without any change here): they do what lets newsgroup mode
// work and say on the info line what is not there yet.

// Enters the group `name` with the flags of the entry (0x01 set up for reading, 0x02 unread
// only, 0x04 unsubscribed allowed, 0x08 subscribe, 0x10 regular expression).  -1 unknown or
// refused, 3 unsubscribed without 0x04, 0 no articles, 1 entered with an unread current
// article, 2 entered with a read one.  Sets CurrentGroup on entry.
int enterNewsgroup(const char* name, int flags);

// Leaves the current group (CurrentGroup becomes none).
void exitNewsgroup();

// Writes the .newsrc and brings every group's numbers up to date (`full`: from the full group
// list).
void rescanServer(bool full);

// Starts prefetching the named group (or the next one with unread news); abandons any prefetch.
void prefetchGroup(const char* name);
void cancelPrefetch();

// Compositions: a gripe, a posting, a posting that is also mailed, a mail; whether one is open.
void gripe();
void post(bool ingroups);
void post_and_mail(bool ingroups);
void mail();
bool pendingCompositionP();
