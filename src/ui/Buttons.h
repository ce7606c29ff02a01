#pragma once

// The command framework.  Every user command has a name (ngQuit) and four members named after
// it: ngQuitFunction (its logic, in the mode's module), ngQuitAction (the toolkit action
// registered under the command's name, bound to keys by the resources), ngQuitButton (the
// button callback) and ngQuitCallbacks (the button's callback list).  Action and button run the
// function the same way, under the command guard: a command that would start while another runs
// is dropped, the automatic rescan timer is stopped and the busy cursor shown for its duration.
//
// Writing a command: declare it in the mode's header, write its function, which only checks its
// mode (the guard is held already), and define its members with one line:
//
//   ZAF_DECLARE_COMMAND(artFoo);                         // in the mode's header
//
//   void artFooFunction(Widget, XEvent*, String* params, Cardinal* count) {
//     if (CurrentMode != MODE_ARTICLE) return;
//     ...
//   }
//   ZAF_DEFINE_COMMAND(artFoo);
//
// Writing a dialog: its buttons call one handler with the button's number as client data
// (dialogButtonData, in the order of an enum of the dialog's buttons); the handler takes the
// guard itself, first of all, and closes the dialog:
//
//   enum FooButton { FOO_ABORT, FOO_DO_IT };
//   void fooHandler(Widget, XtPointer clientData, XtPointer) {
//     CommandGuard guard(COMMAND_ANSWER);
//     if (!guard.running) return;  // a command runs: the press is dropped
//     if (dialogButtonNumber(clientData) == FOO_DO_IT) doFoo(GetDialogValue(FooBox));
//     closeDialog(&FooBox);
//   }
//
// The button tables give each mode's buttons in their default order with their help texts;
// doButtons fills a box from a button-list resource or, without one, from the whole table.

#include <X11/Intrinsic.h>

#include <string>

// What holds the command guard.
enum CommandKind {
  COMMAND_MAIN,    // a command (its action or button): the rescan timer is stopped too
  COMMAND_SUB,     // the one sub-command, the cancel button of long operations, which runs while
                   // another command is in progress; dropped only when both a command and a
                   // sub-command run
  COMMAND_ANSWER,  // a dialog's button or the reading key: the rescan timer is left alone
};

// The command guard, held for the duration of a command.  Unless it must be dropped (`running`
// false: nothing is changed), it marks the command as running (inCommand, and inSubCommand for
// the sub-command), shows the busy cursor and, except for an answer, stops the rescan timer; its
// end restores the cursor, restarts the timer and clears the marks.
struct CommandGuard {
  const CommandKind kind;
  const bool running;
  explicit CommandGuard(CommandKind commandKind);
  ~CommandGuard();
  CommandGuard(const CommandGuard&) = delete;
  CommandGuard& operator=(const CommandGuard&) = delete;
};

// A command's logic: the toolkit's action arguments, or the button's widget and three nulls.
using CommandFunction = void (*)(Widget widget, XEvent* event, String* params, Cardinal* count);

// Run `function` as a command (the guard, the rescan timer, the busy cursor).
void runCommandAction(CommandFunction function, Widget widget, XEvent* event, String* params,
                      Cardinal* count);
void runCommandButton(CommandFunction function, Widget widget);

// Runs the one sub-command (the cancel button of long operations), which may run while another
// command is in progress; dropped only when both a command and a sub-command run.
void runSubCommandButton(CommandFunction function, Widget widget);

// Declares the members of a command whose function is declared before.
#define ZAF_DECLARE_COMMAND(name)                                                        \
  void name##Function(Widget widget, XEvent* event, String* params, Cardinal* count);   \
  void name##Action(Widget widget, XEvent* event, String* params, Cardinal* count);     \
  void name##Button(Widget widget, XtPointer clientData, XtPointer callData);           \
  extern XtCallbackRec name##Callbacks[]

// Defines a command's action, button and callback list around its function.
#define ZAF_DEFINE_COMMAND(name)                                                          \
  void name##Action(Widget widget, XEvent* event, String* params, Cardinal* count) {     \
    runCommandAction(name##Function, widget, event, params, count);                      \
  }                                                                                      \
  void name##Button(Widget widget, XtPointer, XtPointer) {                               \
    runCommandButton(name##Function, widget);                                            \
  }                                                                                      \
  XtCallbackRec name##Callbacks[] = {{name##Button, nullptr}, {nullptr, nullptr}}

// Defines a command whose whole function is one statement run when `condition` holds (the
// mode's check), with its action, button and callback list: a one-line command.
#define ZAF_DEFINE_SIMPLE_COMMAND(name, condition, statement)                             \
  void name##Function(Widget, XEvent*, String*, Cardinal*) {                             \
    if (condition) statement;                                                            \
  }                                                                                      \
  ZAF_DEFINE_COMMAND(name)

// One entry of a mode's button table.
struct ButtonListEntry {
  const char* name;           // the command's name: the button widget's and the action's
  XtCallbackList callbacks;   // the command's callback list
  const char* helpText;       // shown on an info line while the pointer is over the button
  bool active;                // the button may be created
  XtActionProc action;        // the command's action, registered under `name`
};

// The entry of the command `name` (declared with ZAF_DECLARE_COMMAND) with its help text.
#define ZAF_BUTTON(name, helpText) {#name, name##Callbacks, helpText, true, name##Action}

extern ButtonListEntry NewsgroupButtonList[];
extern int NewsgroupButtonListCount;
extern ButtonListEntry AddButtonList[];
extern int AddButtonListCount;
extern ButtonListEntry AllButtonList[];
extern int AllButtonListCount;

// Registers the action tables of every mode with the application context.
void createButtons();

// Fills `box` from the button-list resource `list` (null: every active entry of the table in
// table order).  A word naming no entry is reported ("ZAF error: bad button name `%s'."); an
// inactive entry is skipped silently.  `kind` 0 shows help texts on the top info line, 1 on the
// bottom one.
void doButtons(const char* list, Widget box, ButtonListEntry* table, int count, int kind);

// Sets `active` of the entry named `name` (which must be in the table).
void setButtonActive(ButtonListEntry* table, const char* name, bool active);

// Sets the sensitivity of the button `name` of `box`; nothing when the box has no such button.
void setButtonSensitive(Widget box, const char* name, bool sensitive);

// Runs `action` at once, or after a "Yes" in a confirmation dialog when `flag` is one of the
// confirmFlags.  Nothing when the current mode is not `mode`.  A second confirmable command
// while the question is showing replaces both the question and the action, so "Yes" always
// runs what the dialog asks about.
void confirmBox(const char* question, int mode, int flag, void (*action)());

// The two buttons of the confirmation dialog (client data 0 "No", 1 "Yes").
void generalHandler(Widget widget, XtPointer clientData, XtPointer callData);

// The action "doTheRightThing": the current mode's reading command.
void doTheRightThing(Widget widget, XEvent* event, String* params, Cardinal* count);

// Iterates over the selected lines of the list view `textView` (or the line of its insertion
// point) whose text is `string`.  The start call (`start`) takes the range, clears the selection
// and tells whether there is anything; it stores the range start in *position when given.  Each
// following call stores the line's start in *position, gives the line's group name (`isGroup`,
// read as the current mode reads names) or article number in *item, and advances; with
// `remove` the line leaves the view and the string.  False when the range is done.
bool anyIterator(Widget textView, std::string* string, bool isGroup, bool start, bool remove,
                 long* position, std::string* item);

// The first step of a command that moves the group lines selected before, [first, last) of
// `string` (shown in `textView`), in front of the line the user points at now: the block's text
// in *block and the start of that line (anyIterator's start call) in *target.  False, with the
// message said, when nothing was selected or the line lies in the block or right after it.
bool moveBlockTarget(Widget textView, std::string* string, long first, long last,
                     std::string* block, long* target);
