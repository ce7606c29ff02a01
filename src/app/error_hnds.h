#pragma once

// The exit paths that only the program's top starts: the signal handlers and the session
// manager's requests.  The exit paths every layer may take are core/error_hnds.h.

#include "core/error_hnds.h"

// As ehErrorExitZAF with a message, but returns to the caller after the message was answered.
void ehSignalExitZAF(const char* message);

// Installs the handlers of the caught signals (broken pipe is ignored; with the dumpCore
// resource the fatal signals keep their default action) and opens the self-pipe through which
// asynchronous signals reach the event loop.
void ehInstallSignalHandlers();

// Installs the X protocol, X I/O and toolkit error handlers (defined with the X interface).
void ehInstallErrorHandlers();

// The read end of the self-pipe, to be watched by the event loop; -1 before the handlers are
// installed.  When it is readable, call ehHandlePendingSignal.
int ehSignalPipeFd();

// Runs the exit path of an asynchronous signal that was recorded by the handler, if any: hang-up
// and interrupt quit cleanly, the others clean up, show the caught-signal message and end the
// process by the signal itself.  Returns when nothing was pending.
void ehHandlePendingSignal();

// The handler of the caught signals.
void sig_catcher(int signal);

// The session manager's requests: write the .newsrc (false when that failed), and die
// (`saveFailed`: the preceding save request failed).
bool ehSaveNewsrc();
[[noreturn]] void ehDie(bool saveFailed);
