#pragma once

// Every way out of the program.  Each path runs the one shutdown step (once per process: start
// the pipes still waiting for their turn, release the news data, write the .newsrc where the path
// says so, remove the lock file, close the server connection, remove the private temporary
// directory) and ends with a defined status; commands that run (pipes, an editor) run on.  A
// second exit path that starts while the first still runs ends the process at once with status
// 255.

// Normal quit: shutdown, write the .newsrc (asking to retry while that fails), status 0.
[[noreturn]] void ehCleanExitZAF();

// Exit without writing the .newsrc, status 0.
[[noreturn]] void ehNoUpdateExitZAF();

// Fatal error: shutdown, write the .newsrc once, show `message` (null: say nothing), status 255.
[[noreturn]] void ehErrorExitZAF(const char* message);

// Shows `message` and asks "exit" or "retry".  Returns true for retry.  For exit: with
// `exitOnGiveUp` the program ends as ehErrorExitZAF(null) does; otherwise false is returned.
bool ehErrorRetryZAF(const char* message, bool exitOnGiveUp);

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

// Called first by every exit path when set: the composition code keeps an open composition's
// text (in the dead-letter file) before the temporary files go.
extern void (*ehCompositionRescue)();
