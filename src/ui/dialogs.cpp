#include "ui/dialogs.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiSink.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Dialog.h>
#include <X11/Xaw/Text.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdarg>
#include <vector>

#include "core/screen.h"
#include "core/zaf.h"
#include "ui/Buttons.h"
#include "ui/Text.h"
#include "ui/busyCursor.h"
#include "ui/resources_x.h"
#include "ui/xthelper.h"
#include "uistate/modes.h"

namespace {

int retVal = -1;
int password_result = -1;
std::string dialog_password;

Widget nearestShell(Widget w) {
  while (w != nullptr && !XtIsShell(w)) w = XtParent(w);
  return w;
}

Widget dialogOf(Widget shell) { return XtNameToWidget(shell, "dialog"); }

Widget valueOf(Widget shell) {
  Widget dialog = dialogOf(shell);
  return dialog != nullptr ? XtNameToWidget(dialog, "value") : nullptr;
}

// Dispatches events of `context` until *answer is no longer -1.
void waitForAnswer(XtAppContext context, const int* answer) {
  AwaitingUser awaiting;
  while (*answer < 0) {
    XEvent event;
    XtAppNextEvent(context, &event);
    XtDispatchEvent(&event);
  }
}

// A remembered text is offered selected: the first key typed replaces it (a printable key) or
// deletes it (BackSpace, Delete), as in any other program's text field.
void typeOverSelection(Widget text, XtPointer, XEvent* event, Boolean* continueDispatch) {
  if (event->type != KeyPress) return;
  XawTextPosition left = 0, right = 0;
  XawTextGetSelectionPos(text, &left, &right);
  if (left == right) return;
  char buffer[8];
  KeySym keysym = NoSymbol;
  int length = XLookupString(&event->xkey, buffer, sizeof buffer, &keysym, nullptr);
  bool erase = keysym == XK_BackSpace || keysym == XK_Delete;
  bool printable = length > 0 && static_cast<unsigned char>(buffer[0]) >= 0x20 &&
                   static_cast<unsigned char>(buffer[0]) != 0x7f;
  if (!erase && !printable) return;
  XawTextBlock block;
  block.firstPos = 0;
  block.length = 0;
  block.ptr = const_cast<char*>("");
  block.format = XawFmt8Bit;
  XawTextUnsetSelection(text);
  XawTextReplace(text, left, right, &block);
  XawTextSetInsertionPoint(text, left);
  if (erase) *continueDispatch = False;
}

void offerSelected(Widget text) {
  XawTextPosition end = XawTextSourceScan(XawTextGetSource(text), 0, XawstAll, XawsdRight, 1, True);
  XawTextSetInsertionPoint(text, end);
  if (end > 0) XawTextSetSelection(text, 0, end);
}

Boolean refuseConversion(Widget, Atom*, Atom*, Atom*, XtPointer*, unsigned long*, int*) {
  return False;
}

// The text field keeps a copy of each selection it made (PRIMARY by the pointer, SECONDARY by
// the kill commands such as Control-k) until it loses that selection; destroyed while owning
// one, it never frees the copy.  So the field loses them first: the dialog's shell takes each
// one it owns (the field is told, and frees its copy) and gives it up.
void releaseSelections(Widget shell) {
  Widget text = valueOf(shell);
  if (text == nullptr || !XtIsRealized(text) || !XtIsRealized(shell)) return;
  Display* dpy = XtDisplay(text);
  Time time = XtLastTimestampProcessed(dpy);
  for (Atom selection : {XA_PRIMARY, XA_SECONDARY}) {
    if (XGetSelectionOwner(dpy, selection) != XtWindow(text)) continue;
    if (XtOwnSelection(shell, selection, time, refuseConversion, nullptr, nullptr))
      XtDisownSelection(shell, selection, time);
  }
}

// Escape when the button it presses is the default: that button keeps its own accelerators (the
// key the resources give it, typically Return), and Escape reaches it through this action of the
// widgets that would have had the accelerator.
void pressDefaultAction(Widget widget, XEvent*, String*, Cardinal*) {
  Widget shell = nearestShell(widget);
  Widget button = shell != nullptr ? XtNameToWidget(shell, "dialog.default") : nullptr;
  if (button != nullptr) XtCallCallbacks(button, XtNcallback, nullptr);
}

void escapePressesDefault(Widget widget) {
  static XtTranslations escape = nullptr;
  if (escape == nullptr) {
    static XtActionsRec actions[] = {{const_cast<char*>("zafDialogDefault"), pressDefaultAction}};
    XtAppAddActions(XtWidgetToApplicationContext(widget), actions, XtNumber(actions));
    escape = XtParseTranslationTable("<Key>Escape: zafDialogDefault()");
  }
  XtOverrideTranslations(widget, escape);
}

}  // namespace

Widget CreateDialog(Widget parent, const char* title, const char* value,
                    const DialogButton* buttons, int count) {
  return CreateDialogEscape(parent, title, value, buttons, count, DIALOG_ESCAPE_BY_LABEL);
}

void askLine(Widget* box, const char* prompt, const char* value, XtCallbackProc handler,
             const char* doIt) {
  const DialogButton buttons[] = {
      {"Abort", handler, dialogButtonData(0)},
      {doIt, handler, dialogButtonData(1)},
  };
  *box = CreateDialog(TopLevel, prompt, value, buttons, 2);
  PopUpDialog(*box);
}

void answerLine(XtPointer clientData, Widget* box, void (*act)(const std::string& typed)) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  if (dialogButtonNumber(clientData) == 1) act(GetDialogValue(*box));
  closeDialog(box);
}

void answerLineClosed(XtPointer clientData, Widget* box,
                      void (*answer)(bool doIt, const std::string& typed)) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  std::string typed = GetDialogValue(*box);
  closeDialog(box);
  answer(dialogButtonNumber(clientData) == 1, typed);
}

Widget CreateDialogEscape(Widget parent, const char* title, const char* value,
                          const DialogButton* buttons, int count, int escapeButton) {
  std::string label = dialogTitleText(title);
  Widget transientFor = nearestShell(parent);
  Arg args[5];
  Cardinal n = 0;
  XtSetArg(args[n], XtNallowShellResize, True), ++n;
  XtSetArg(args[n], XtNinput, True), ++n;
  if (transientFor != nullptr) XtSetArg(args[n], XtNtransientFor, transientFor), ++n;
  std::string windowTitle = dialogWindowTitle(title);
  XtSetArg(args[n], XtNtitle, windowTitle.c_str()), ++n;
  Widget shell = XtCreatePopupShell("popup", transientShellWidgetClass, parent, args, n);

  n = 0;
  XtSetArg(args[n], XtNlabel, label.c_str()), ++n;
  // The field starts empty and gets the value through the view functions: an international
  // field would convert a first value through Xlib, and the toolkit keeps that copy for ever.
  if (value != nullptr) XtSetArg(args[n], XtNvalue, ""), ++n;
  Widget dialog = XtCreateManagedWidget("dialog", dialogWidgetClass, shell, args, n);
  // The prompt as its font set can show it.
  std::string shown = TextForLabel(XtNameToWidget(dialog, "label"), label);
  if (shown != label) XtVaSetValues(dialog, XtNlabel, shown.c_str(), nullptr);

  // Escape presses the button that abandons the dialog, when it has one: wherever it stands,
  // also as the default ("no" of a question whose safe answer is the default).
  static XtAccelerators escape =
      XtParseAcceleratorTable("#override\n<Key>Escape: set() notify() unset()");
  Widget defaultButton = nullptr;
  Widget cancelButton = nullptr;
  for (int i = 0; i < count; ++i) {
    // Each button's handler runs between the busy and the unbusy callbacks.  The list is copied
    // by the toolkit when the widget is created.
    XtCallbackRec callbacks[4] = {
        {CBbusyCursor, nullptr},
        {buttons[i].handler, buttons[i].data},
        {CBunbusyCursor, nullptr},
        {nullptr, nullptr},
    };
    Arg bargs[2];
    XtSetArg(bargs[0], XtNlabel, buttons[i].label);
    XtSetArg(bargs[1], XtNcallback, callbacks);
    const char* name = i == count - 1 ? "default" : "command";
    defaultButton = XtCreateManagedWidget(name, commandWidgetClass, dialog, bargs, 2);
    bool escapes = escapeButton == DIALOG_ESCAPE_BY_LABEL
                       ? cancelButton == nullptr && isCancelLabel(buttons[i].label)
                       : escapeButton == i;
    if (escapes) {
      cancelButton = defaultButton;
      if (i < count - 1) XtVaSetValues(cancelButton, XtNaccelerators, escape, nullptr);
    }
  }

  Widget text = XtNameToWidget(dialog, "value");
  if (text != nullptr && value != nullptr && *value != '\0') TextPutValue(text, value);
  // The field starts as wide as the prompt, which leaves a path a few characters.
  if (text != nullptr && TextGetColumns(text) < DIALOG_VALUE_COLUMNS)
    TextSetColumns(text, DIALOG_VALUE_COLUMNS);
  if (text != nullptr) {
    XtSetKeyboardFocus(dialog, text);
    if (TopLevel != nullptr) XtSetKeyboardFocus(TopLevel, text);
  }
  if (defaultButton != nullptr) makeDefaultButton(defaultButton);
  XtRealizeWidget(shell);
  if (defaultButton != nullptr) {
    XtInstallAccelerators(dialog, defaultButton);
    XtInstallAccelerators(shell, defaultButton);
    if (text != nullptr) XtInstallAccelerators(text, defaultButton);
  }
  if (cancelButton != nullptr && cancelButton != defaultButton) {
    XtInstallAccelerators(dialog, cancelButton);
    XtInstallAccelerators(shell, cancelButton);
    if (text != nullptr) XtInstallAccelerators(text, cancelButton);
  } else if (cancelButton != nullptr) {
    escapePressesDefault(dialog);
    escapePressesDefault(shell);
    if (text != nullptr) escapePressesDefault(text);
  }
  if (text != nullptr && value != nullptr) {
    XtCallActionProc(text, "beginning-of-line", nullptr, nullptr, 0);
    offerSelected(text);
    XtInsertEventHandler(text, KeyPressMask, False, typeOverSelection, nullptr, XtListHead);
  }
  return shell;
}

void DialogContinueValue(Widget shell) {
  Widget text = valueOf(shell);
  if (text == nullptr) return;
  XawTextUnsetSelection(text);
  XawTextSetInsertionPoint(
      text, XawTextSourceScan(XawTextGetSource(text), 0, XawstAll, XawsdRight, 1, True));
}

void PopUpDialog(Widget shell) {
  xthCenterWidgetOverCursor(shell);
  XtPopup(shell, XtGrabExclusive);
}

void PopDownDialog(Widget shell) {
  if (shell == nullptr) return;
  releaseSelections(shell);
  XtPopdown(shell);
  XtDestroyWidget(shell);
}

void closeDialog(Widget* shell) {
  PopDownDialog(*shell);
  *shell = nullptr;
}

std::string GetDialogValue(Widget shell) {
  Widget dialog = dialogOf(shell);
  if (dialog == nullptr || valueOf(shell) == nullptr) return std::string();
  const char* text = XawDialogGetValueString(dialog);
  return text != nullptr ? text : "";
}

void SetDialogTitle(Widget shell, const char* title) {
  Widget dialog = dialogOf(shell);
  if (dialog == nullptr) return;
  std::string label = TextForLabel(XtNameToWidget(dialog, "label"), dialogTitleText(title));
  Arg arg;
  XtSetArg(arg, XtNlabel, label.c_str());
  XtSetValues(dialog, &arg, 1);
  std::string windowTitle = dialogWindowTitle(title);
  XtSetArg(arg, XtNtitle, windowTitle.c_str());
  XtSetValues(shell, &arg, 1);
}

void cbHandler(Widget widget, XtPointer clientData, XtPointer callData) {
  (void)widget;
  (void)callData;
  retVal = static_cast<int>(reinterpret_cast<intptr_t>(clientData));
}

namespace {

// The modal choice among `labels`; Escape as CreateDialogEscape takes it.
int choose(Widget parent, const char* message, const std::vector<const char*>& labels,
           int escape) {
  std::vector<DialogButton> buttons;
  for (size_t i = 0; i < labels.size(); ++i)
    buttons.push_back({labels[i], cbHandler, dialogButtonData(static_cast<int>(i) + 1)});
  retVal = -1;
  Widget shell = CreateDialogEscape(parent, message, nullptr, buttons.data(),
                                    static_cast<int>(buttons.size()), escape);
  PopUpDialog(shell);
  waitForAnswer(XtWidgetToApplicationContext(parent), &retVal);
  PopDownDialog(shell);
  return retVal;
}

}  // namespace

int ChoiceBox(Widget parent, const char* message, int count, ...) {
  std::vector<const char*> labels;
  va_list ap;
  va_start(ap, count);
  for (int i = 1; i <= count; ++i) labels.push_back(va_arg(ap, const char*));
  va_end(ap);
  return choose(parent, message, labels, DIALOG_ESCAPE_BY_LABEL);
}

bool ConfirmationBox(Widget parent, const char* message, const char* firstLabel,
                     const char* secondLabel, bool firstConfirms, ConfirmEscape escape) {
  if ((ZAFState & STATE_DISPLAY_UP) == 0) return false;
  // The "no" is the button that does not confirm, whatever its label.
  int no = firstConfirms ? 1 : 0;
  int answer = choose(parent, message,
                      {firstLabel != nullptr ? firstLabel : "No",
                       secondLabel != nullptr ? secondLabel : "Yes"},
                      escape == ConfirmEscape::AnswersNo ? no : DIALOG_ESCAPE_NONE);
  return (answer == 1 && firstConfirms) || (answer == 2 && !firstConfirms);
}

void passwordHandler(Widget widget, XtPointer clientData, XtPointer callData) {
  (void)callData;
  Widget shell = XtParent(XtParent(widget));
  password_result = static_cast<int>(reinterpret_cast<intptr_t>(clientData));
  if (password_result == 1) dialog_password = GetDialogValue(shell);
  releaseSelections(shell);
  XtPopdown(shell);
  XtDestroyWidget(shell);
}

bool PasswordBox(Widget widget, const char* prompt, std::string* password) {
  (void)widget;
  static const DialogButton buttons[] = {
      {"Abort", passwordHandler, reinterpret_cast<XtPointer>(0)},
      {"Do it", passwordHandler, reinterpret_cast<XtPointer>(1)},
  };
  password_result = -1;
  dialog_password.clear();
  Widget shell = CreateDialog(TopLevel, prompt, "", buttons, 2);
  Widget text = valueOf(shell);
  if (text != nullptr) {
    Arg arg;
    XtSetArg(arg, XtNecho, False);
    XtSetValues(text, &arg, 1);
  }
  PopUpDialog(shell);
  waitForAnswer(TopContext, &password_result);
  bool ok = password_result == 1;
  if (ok) password->swap(dialog_password);
  // The typed text is not kept here longer than needed.
  for (char& c : dialog_password) c = '\0';
  dialog_password.clear();
  return ok;
}

bool TextBox(Widget widget, const char* prompt, const char* value, std::string* answer) {
  (void)widget;
  if ((ZAFState & STATE_DISPLAY_UP) == 0) return false;
  static const DialogButton buttons[] = {
      {"Abort", passwordHandler, reinterpret_cast<XtPointer>(0)},
      {"Do it", passwordHandler, reinterpret_cast<XtPointer>(1)},
  };
  password_result = -1;
  dialog_password.clear();
  Widget shell = CreateDialog(TopLevel, prompt, value, buttons, 2);
  PopUpDialog(shell);
  waitForAnswer(TopContext, &password_result);
  bool ok = password_result == 1;
  if (ok) answer->swap(dialog_password);
  dialog_password.clear();
  return ok;
}

void makeDefaultButton(Widget button) {
  Dimension border = 0, highlight = 0;
  Arg args[2];
  XtSetArg(args[0], XtNborderWidth, &border);
  XtSetArg(args[1], XtNhighlightThickness, &highlight);
  XtGetValues(button, args, 2);
  XtSetArg(args[0], XtNborderWidth, border + 1);
  XtSetArg(args[1], XtNhighlightThickness, highlight + 1);
  XtSetValues(button, args, 2);
}
