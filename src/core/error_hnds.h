#pragma once

// Every way out of the program that any layer may take.  The program's top defines them
// (app/error_hnds.cpp, beside the signal and session paths of app/error_hnds.h), as the X side
// defines the screen requests of core/screen.h.  Each path runs the one shutdown step (once per
// process: start the pipes still waiting for their turn, release the news data, write the
// .newsrc where the path says so, remove the lock file, close the server connection, remove the
// private temporary directory) and ends with a defined status; commands that run (pipes, an
// editor) run on.  A second exit path that starts while the first still runs ends the process
// at once with status 255.

// Normal quit: shutdown, write the .newsrc (asking to retry while that fails), status 0.
[[noreturn]] void ehCleanExitZAF();

// Exit without writing the .newsrc, status 0.
[[noreturn]] void ehNoUpdateExitZAF();

// Fatal error: shutdown, write the .newsrc once, show `message` (null: say nothing), status 255.
[[noreturn]] void ehErrorExitZAF(const char* message);

// Shows `message` and asks "exit" or "retry".  Returns true for retry.  For exit: with
// `exitOnGiveUp` the program ends as ehErrorExitZAF(null) does; otherwise false is returned.
bool ehErrorRetryZAF(const char* message, bool exitOnGiveUp);

// Called first by every exit path when set: the composition code keeps an open composition's
// text (in the dead-letter file) before the temporary files go.
extern void (*ehCompositionRescue)();
