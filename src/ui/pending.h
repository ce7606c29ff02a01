#pragma once

// Operations that newsgroup mode calls and that other parts of the program provide: the
// compositions.  Until those parts are built, the library zafpending
// carries least forms of them (pending.cpp: weak definitions, linked after everything else, so
// a real definition replaces them without any change here; the test
// gui.pending_forms_not_shadowing fails should one ever stand in for a real one).  They do what
// lets newsgroup mode work and say on the info line what is not there yet.  When the real
// operation exists, delete its least form here.

#include "reading/prefetch.h"  // the rescan and the prefetch

// Compositions (ui/composeWindow.cpp): a gripe, a posting, a posting that is also mailed, a
// mail; whether one is open.
void gripe();
void post(bool ingroups);
void post_and_mail(bool ingroups);
void mail();
bool pendingCompositionP();
