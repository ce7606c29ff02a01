#pragma once

// Pop-up dialogs: a general dialog with a question or prompt, an optional text field and a row
// of buttons, answered through callbacks; and three modal forms that wait for the answer (a
// choice among labelled buttons, a yes/no confirmation, a password prompt).
//
// Only one ChoiceBox and one PasswordBox may be open at a time (their answers pass through
// statics).  The modal forms run a nested event loop; the command guard (inCommand) keeps
// commands from starting inside it.

#include <X11/Intrinsic.h>

#include <cstdint>
#include <string>

#include "core/screen.h"

// One button of a dialog.
struct DialogButton {
  const char* label;
  XtCallbackProc handler;
  XtPointer data;
};

// A button's client data: its number in the dialog's list of buttons (from 0), and back.
inline XtPointer dialogButtonData(int number) {
  return reinterpret_cast<XtPointer>(static_cast<intptr_t>(number));
}
inline int dialogButtonNumber(XtPointer clientData) {
  return static_cast<int>(reinterpret_cast<intptr_t>(clientData));
}

// Creates a dialog on `parent` and returns its pop-up shell ("popup"), realized but not popped
// up.  `title` is the question or prompt (tabs shown as blanks), `value` the initial text of a
// text field, or null for none.  The last button is the default ("default", thickened; the key
// its accelerators name presses it from anywhere in the dialog); the others are "command".
// Every button's handler runs with the busy cursor shown.
// Escape presses the first button labelled "Abort", "Cancel" or "No" (isCancelLabel), if any.
Widget CreateDialog(Widget parent, const char* title, const char* value,
                    const DialogButton* buttons, int count);

// What Escape presses in a dialog made by CreateDialogEscape: the first button labelled as a
// cancel button, no button, or (from 0) the button of that number.
constexpr int DIALOG_ESCAPE_BY_LABEL = -1;
constexpr int DIALOG_ESCAPE_NONE = -2;

// CreateDialog with the button Escape presses chosen by the caller.
Widget CreateDialogEscape(Widget parent, const char* title, const char* value,
                          const DialogButton* buttons, int count, int escape);

// Asks for one line in a dialog on the top-level shell: `*box` gets the dialog of `prompt` and
// the text field starting at `value`, with the buttons "Abort" (number 0) and `doIt` (number
// 1, the default), both calling `handler`; then it pops up.
void askLine(Widget* box, const char* prompt, const char* value, XtCallbackProc handler,
             const char* doIt);

// The whole handler of an askLine dialog: under the answer guard (a press while a command runs
// is dropped), `act` gets the typed text when the dialog's button 1 was pressed; then the dialog
// closes.
void answerLine(XtPointer clientData, Widget* box, void (*act)(const std::string& typed));

// The same for a dialog whose answer may open the next one: the text is read and the dialog
// closed first; then, still under the guard, `answer` gets whether button 1 was pressed and the
// text.
void answerLineClosed(XtPointer clientData, Widget* box,
                      void (*answer)(bool doIt, const std::string& typed));

// A text field shows at least this many columns (a path, a group name, a pattern).
constexpr int DIALOG_VALUE_COLUMNS = 40;

// The dialog's text is offered to be continued rather than replaced: nothing selected, the
// insertion point at its end.
void DialogContinueValue(Widget shell);

// Centres the dialog over the pointer and pops it up with an exclusive grab.
void PopUpDialog(Widget shell);

// Pops the dialog down and destroys it.
void PopDownDialog(Widget shell);

// The same for the dialog *shell, which then becomes none.
void closeDialog(Widget* shell);

// The current text of the dialog's text field; empty when it has none.
std::string GetDialogValue(Widget shell);

// Replaces the question shown by the dialog.
void SetDialogTitle(Widget shell, const char* title);

// Modal: `message` with `count` buttons labelled by the following arguments (the last is the
// default).  Returns the 1-based number of the pressed button.
int ChoiceBox(Widget parent, const char* message, int count, ...);

// Modal yes/no question (labels null: "No" and "Yes"; the second is the default).  True when
// the first button was pressed and `firstConfirms` is set, or the second and it is not.  False
// without asking while the main window is not up.  Escape presses the button that does not
// confirm, unless `escape` is ConfirmEscape::Ignored.
bool ConfirmationBox(Widget parent, const char* message, const char* firstLabel,
                     const char* secondLabel, bool firstConfirms,
                     ConfirmEscape escape = ConfirmEscape::AnswersNo);

// Modal password prompt on the top-level shell; the typed characters are not shown.  True for
// "Do it", with the typed text (possibly empty) in *password; false for "Abort".  The first
// argument is not used.
bool PasswordBox(Widget widget, const char* prompt, std::string* password);

// Modal prompt for one line of text on the top-level shell, the field holding `value` (selected,
// so that typing replaces it).  True for "Do it", with the text in *answer; false for "Abort",
// and without asking while the main window is not up.  The first argument is not used.
bool TextBox(Widget widget, const char* prompt, const char* value, std::string* answer);

// Button callbacks of ChoiceBox and PasswordBox (TextBox too).
void cbHandler(Widget widget, XtPointer clientData, XtPointer callData);
void passwordHandler(Widget widget, XtPointer clientData, XtPointer callData);

// Marks a button as the default: its border width and highlight thickness grow by one.
void makeDefaultButton(Widget button);
