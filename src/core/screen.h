#pragma once

// What the display-free logic may ask of the screen.  The X user interface defines these in
// src/app/screen_x.cpp; the logic tests link tests/fakes/screen_fake.cpp instead, which records
// each call and answers from queues the test fills.  Nothing here names an X type.

#include <cstddef>
#include <string>
#include <vector>

// Appends `text` to the Information window (the program's log), creating and popping the window
// up first when it does not exist; the view scrolls to the new end.
void screenInfoWindowAppend(const std::string& text);

// Brings the Information window to the front once the text appended so far is shown (errors).
void screenInfoWindowToFront();

// Characters in the Information window's text; 0 when the window does not exist or was cleared.
size_t screenInfoWindowLength();

// Shows `text` on the current top info line; `flush` makes it visible before returning.
void screenInfoLine(const std::string& text, bool flush);

// An identity of the current top info line (0: none), to tell when it was replaced.
long screenTopInfoLineId();

// Maps the main window (shows it again when iconified).
void screenMapMainWindow();

// The dialog of an error exit: `message` with the buttons "abort" and "exit".  Returns when the
// user pressed "abort"; "exit" ends the process at once with status 255.
void screenExitDialog(const std::string& message);

// The retry dialog: `message` with the buttons "exit" and "retry".  True for retry.  Escape
// presses neither: "exit" may end the program.
bool screenRetryDialog(const std::string& message);

// Shows the watch cursor on every window of the program (and the busy icon), and takes it away.
// There is no nesting: the first zafUnbusyCursor restores every cursor.
void zafBusyCursor();
void zafUnbusyCursor();

// The password prompt: `prompt` with a text field that does not show what is typed, and the
// buttons "Abort" and "Do it".  True for "Do it", with the typed text (possibly empty) in
// *password; false when aborted.  The caller overwrites the text after use.
bool screenPasswordBox(const std::string& prompt, std::string* password);

// A modal prompt for one line of text: `prompt` with a text field holding `initial`, and the
// buttons "Abort" and "Do it".  True for "Do it", with the typed text in *answer; false when
// aborted.  Before the main window exists the answer is false without asking.
bool screenTextBox(const std::string& prompt, const std::string& initial, std::string* answer);

// What Escape does in a confirmation box: press its no button (the one that does not confirm),
// or nothing, for a question whose "no" ends the program.
enum class ConfirmEscape { AnswersNo, Ignored };

// A modal yes/no question: `message` with the buttons `firstLabel` and `secondLabel` (null: "No"
// and "Yes"), the second being the default.  True when the first button was pressed and
// `firstConfirms` is set, or the second and it is not.  Before the main window exists the answer
// is false without asking.
bool screenConfirmationBox(const std::string& message, const char* firstLabel,
                           const char* secondLabel, bool firstConfirms,
                           ConfirmEscape escape = ConfirmEscape::AnswersNo);

// A modal choice: `message` with one button per label (one to three; the last is the default).
// The 1-based number of the pressed button.  Before the main window exists the answer is the
// last button without asking.
int screenChoiceBox(const std::string& message, const std::vector<std::string>& labels);

// Processes every pending event (so the Cancel button of a long operation can be pressed) and
// tells whether the user asked to abort.  Long loops call it between items.
bool abortP();

// The Cancel window of long operations: one "cancel" button, which requests the abort that
// abortP then reports.  abortClear forgets an earlier request (call it before cancelCreate);
// cancelCreate shows the window (named `name`) before returning; cancelDestroy takes it away if
// it is up.
void abortClear();
void cancelCreate(const char* name);
void cancelDestroy();
