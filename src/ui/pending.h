#pragma once

// Operations that newsgroup mode calls and that other parts of the program provide: the rescan
// and prefetch, and the compositions.  Until those parts are built, the library zafpending
// carries least forms of them (pending.cpp: weak definitions, linked after everything else, so
// a real definition replaces them without any change here; the test
// gui.pending_forms_not_shadowing fails should one ever stand in for a real one).  They do what
// lets newsgroup mode work and say on the info line what is not there yet.  When the real
// operation exists, delete its least form here.

// Writes the .newsrc and brings every group's numbers up to date (`full`: from the full group
// list).
void rescanServer(bool full);

// Starts prefetching the named group (or the next one with unread news); abandons any prefetch.
void prefetchGroup(const char* name);
void cancelPrefetch();

// Compositions (ui/composeWindow.cpp): a gripe, a posting, a posting that is also mailed, a
// mail; whether one is open.
void gripe();
void post(bool ingroups);
void post_and_mail(bool ingroups);
void mail();
bool pendingCompositionP();
