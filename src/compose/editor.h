#pragma once

// The parts of the composition window that need no display: the signature appended to a new
// composition, the external editor's private file and command line, and the watch over the
// editor process (the child-status signal wakes the event loop through a pipe, and editorEnded
// reaps the editor, only it).

#include <sys/types.h>
#include <time.h>

#include <string>

struct Header;

// ---- Signature ---------------------------------------------------------------------------------

// The signature for a composition of kind `mode` answering from `header.group` (none: no group
// files): the first of the group's signature files (signatureFile-group, shortened a component
// at a time; or with localSignatures the SIGNATURE files from the group's kill file directory up
// to the save directory), signatureFile.kind and signatureFile that exists.  An executable one
// (with executableSignatures) is run directly, with its name, the group's name (or "NIL"), the
// kind's word and the answered article's file (or "NIL") as its four arguments; its output is
// the signature.  At most 331 bytes; the text begins with "-- \n".  False when there is none
// (an unreadable or too large file is reported).
bool signatureFile(int mode, const struct Header& header, std::string* text);

// ---- The editor's file ---------------------------------------------------------------------------

// What tells whether the user changed the file: its modification time to the nanosecond and
// its size.
struct EditorFileState {
  struct timespec mtime {};
  off_t size = 0;
};
bool operator==(const EditorFileState& a, const EditorFileState& b);

// Writes `text` to a new temporary file of mode 0600 in the private temporary directory (a name
// beginning with "zaf").  *name is set also on failure (for the message), with errno in *error.
bool editorWriteFile(const std::string& text, std::string* name, EditorFileState* state,
                     int* error);

// The state of the file `name`.  False (errno in *error) when it cannot be read.
bool editorFileState(const char* name, EditorFileState* state, int* error);

// The shell command line of the editor: `format` (the editorCommand resource) with "%s" replaced
// by the file name and "%D" by the display's name, both shell-quoted, and "%%" by "%"; the rest is
// copied as written.  A format without "%s" gets the quoted file name after a blank at its end.
std::string editorCommandLine(const char* format, const std::string& file,
                              const std::string& display);


// ---- The editor process -------------------------------------------------------------------------

// Starts the shell command line `command` as the editor, with the program's standard input and
// output.  The child-status handler is installed first (processWatchChildren(wakeFd), so an
// editor that ends at once is still noticed): every child's end writes one byte to `wakeFd`.
// Only editorEnded reaps the editor (waitpid on its process number, without waiting), so the
// exit status of any other child still reaches the code that waits for it.  False with *error
// when it could not start.
bool editorStart(const std::string& command, int wakeFd, int* error);

// True once the editor started by editorStart has ended; reaps it, without waiting, the first
// time it finds so.
bool editorEnded();

// True while an editor runs.
bool editorRunning();
