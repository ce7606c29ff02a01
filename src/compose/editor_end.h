#pragma once

// What the composition does once the external editor has ended: the check of the file it left
// and the question asked about the text, decided without a display.  The composition window
// only acts on the named results.

#include <string>
#include <vector>

#include "compose/editor.h"

// What the editor's file says when the editor has ended.
enum class EditorEnd {
  Changed,     // changed and read: the text is the composition now, the send question follows
  CannotOpen,  // cannot be opened or read (errno in *error): aborted, and the file stays where
               // it is, the text may still be in it
  CannotStat,  // its state cannot be read (errno in *error): aborted, the file removed
  Unchanged,   // as the program last wrote it: aborted, the file removed
  Empty,       // of zero size: aborted, the file removed
};

// Looks at the file `name` that the editor ended with, against `original`, its state when the
// program last wrote it.  Changed: its text is in *text; otherwise *text is unchanged but for
// CannotOpen after a failed read.
EditorEnd editorCheckEnd(const char* name, const EditorFileState& original, std::string* text,
                         int* error);

// Whether the composition keeps the editor's file after `end` (a file it could not read).
bool editorEndKeepsFile(EditorEnd end);

// One button of the send question: its label, and the kind of composition it switches to
// (-1: none, the button is Abort, Re-edit or Yes).
struct EditorChoice {
  const char* label;
  int mode;
};

// The question asked after the editor, for a composition of kind `mode`: Abort, Re-edit, the
// switches to the other kinds of answer the kind offers, then Yes (the default), in that order.
struct EditorQuestion {
  const char* question;
  std::vector<EditorChoice> choices;
};
EditorQuestion editorSendQuestion(int mode);

// What the answer to the send question asks for.
enum class EditorStep {
  Abort,     // the text goes to the dead-letter file and the composition closes
  ReEdit,    // the editor again on the same text
  SwitchTo,  // switch to the kind of the pressed button (*mode), then the editor again
  Send,      // post or send the text
};

// The step of the 1-based `answer` (the number of the pressed button of `question`); an answer
// out of range re-edits.  *mode is set for SwitchTo.
EditorStep editorAnswerStep(const EditorQuestion& question, int answer, int* mode);
