#pragma once

// Child processes: the editor, the mailer, printing and piping, MH refile, signature programs
// and the generic authenticator all start here.
//
// A program is started from an argument vector, never through a shell; a command the user wrote
// as a shell command line runs as the vector of processShellCommand.  The child inherits its
// standard error, the standard input and output it is given (the null device, a pipe to or from
// the program, or the program's own) and the further descriptors named in ProcessOptions::keep;
// every other descriptor is closed to it.  Signals the program ignores or blocks are back to
// their defaults in the child.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"

// What a child's standard input or output is.
enum ProcessStream { PROCESS_NULL, PROCESS_PIPE, PROCESS_INHERIT };

struct ProcessOptions {
  ProcessStream input = PROCESS_NULL;
  ProcessStream output = PROCESS_INHERIT;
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
// are.  False when it could not be started: *status then says why and nothing is left running.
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
