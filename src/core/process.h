#pragma once

// Child processes: the editor, the mailer, printing and piping, MH refile, signature programs
// and the generic authenticator all start here.
//
// Most callers run a child to its end (processRun) or start it and wait for it (processStart,
// processWait).  A watched child (processStartWatched) runs while the program goes on: its end is
// learned from the event loop, through the child-status signal's wake-up pipe.
//
// A program is started from an argument vector, never through a shell; a command the user wrote
// as a shell command line runs as the vector of processShellCommand.  The child inherits its
// standard error, the standard input and output it is given (the null device, a pipe to or from
// the program, or the program's own) and the further descriptors named in ProcessOptions::keep;
// every other descriptor is closed to it.  Signals the program ignores or blocks are back to
// their defaults in the child.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"

// What a child's standard input or output is.  PROCESS_DESCRIPTOR is for the input only: the
// child reads ProcessOptions::inputFd (a copy of it; the caller's stays open and the caller's).
enum ProcessStream { PROCESS_NULL, PROCESS_PIPE, PROCESS_INHERIT, PROCESS_DESCRIPTOR };

struct ProcessOptions {
  ProcessStream input = PROCESS_NULL;
  ProcessStream output = PROCESS_INHERIT;
  int inputFd = -1;       // the child's standard input with PROCESS_DESCRIPTOR
  std::vector<int> keep;  // further descriptors the child inherits, under the same numbers
};

// How a child ended, or why it could not be started.
struct ProcessStatus {
  bool started = false;  // false: startError tells why (the program is missing, not executable...)
  int startError = 0;
  bool exited = false;   // ended by _exit/exit: exitCode holds its status
  int exitCode = -1;
  int signal = 0;        // ended by this signal
};

// A started child.  Move-only; going out of scope closes its pipes and waits for it.
struct ChildProcess {
  pid_t pid = -1;
  UniqueFd input;   // write end of the child's standard input (PROCESS_PIPE)
  UniqueFd output;  // read end of the child's standard output (PROCESS_PIPE)
  ChildProcess() = default;
  ChildProcess(ChildProcess&&) = default;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();
};

// The argument vector that runs `command` through "/bin/sh -c".
std::vector<std::string> processShellCommand(const std::string& command);

// `text` quoted as one word of a shell command line: in single quotes, a single quote as '\''.
// For putting a value (a file name, a display) into a command line the user wrote.
std::string processShellQuoted(const std::string& text);

// Starts argv[0] (looked up in PATH unless it holds a "/") with the arguments `argv`, as they
// are.  False when it could not be started: *status then says why and nothing is left running
// (EINVAL: PROCESS_DESCRIPTOR asked for the output; EBADF: no such input descriptor).
[[nodiscard]] bool processStart(const std::vector<std::string>& argv, const ProcessOptions& options,
                                ChildProcess* child, ProcessStatus* status);

// Closes the child's standard input (it sees end of file) and waits for its end.
ProcessStatus processWait(ChildProcess* child);

// Without waiting: true, with *status, once the child has ended.
bool processPoll(ChildProcess* child, ProcessStatus* status);

// Runs argv to its end: writes `input` to its standard input when given (else it reads the null
// device), collects its standard output into *output when given (else it is the program's), and
// waits.  A child that stops reading early is no error of the writer's.
ProcessStatus processRun(const std::vector<std::string>& argv, const std::string_view* input,
                         std::string* output, const std::vector<int>& keep = {});

// True when the child ran and exited with status 0.
bool processSucceeded(const ProcessStatus& status);

// The status for a message: "exited with status 3", "was killed by signal 9 (Killed)",
// "could not be started: No such file or directory".
std::string processStatusText(const ProcessStatus& status);

// ---- Children that run on -----------------------------------------------------------------------
//
// The child-status signal's handler only writes one byte to the wake-up descriptor for every
// child that ends.  The event loop watches the read end of that pipe and, woken, calls
// processReapWatched, which reaps the watched children that have ended (only them: the callers of
// the others wait for their own) and calls their end handlers, outside the signal handler.  A
// watched child is never waited for: one that still runs when the program ends runs on by itself,
// and its new parent reaps it.

// Installs the handler of the child-status signal (once; it reaps no child) and makes `wakeFd`
// the descriptor it writes to, made non-blocking; a later call replaces it, -1 for none.  The
// descriptor must stay open until it is replaced.
void processWatchChildren(int wakeFd);

// Told how a watched child ended, from processReapWatched.
using ProcessEndHandler = std::function<void(const ProcessStatus& status)>;

// Starts argv as processStart does and watches it: processReapWatched calls `onEnd` once it has
// ended.  Its standard input and output are PROCESS_NULL, PROCESS_INHERIT or (input only)
// PROCESS_DESCRIPTOR; pipes, which would need a writer or reader of their own, are refused
// (EINVAL).  False when it could not be started: *status says why, `onEnd` is never called.
[[nodiscard]] bool processStartWatched(const std::vector<std::string>& argv,
                                       const ProcessOptions& options, ProcessEndHandler onEnd,
                                       ProcessStatus* status);

// Reaps, without waiting, the watched children that have ended and calls their handlers in the
// order the children were started.  A handler may start further watched children; they are
// looked at by the next call.  The number of children reaped.
size_t processReapWatched();

// The number of watched children not reaped yet.
size_t processWatchedCount();

// Forgets every watched child without calling its handler: those that have ended are reaped, the
// others are left to run.  For test fixtures.
void processWatchedReset();
